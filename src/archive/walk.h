// One walk of a watched folder, shared by builds and checks: depth-first in
// the archive's path order, every entry classified, exclusions applied, the
// store's own folder skipped, links never followed, and what cannot be read
// reported as an item rather than as a failure. The file-system operations
// are hooks so tests can stage listings, failures and vanished drives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/exclusions.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/files.h"
#include "platform/volumes.h"
#include "safeio/verify.h"

namespace tallyvane::archive {

// What an entry is.
enum entryKind : int {
  kindFile = 0,        // an ordinary file
  kindFolder = 1,
  kindLink = 2,        // a symbolic link (never followed)
  kindOnlineOnly = 3,  // a cloud placeholder (not met on Linux)
  kindThrough = 4,     // a file read through a placeholder (not met on Linux)
  kindSpecial = 5,     // a device, pipe or socket
};

// What the walk reports for one entry.
enum itemKind : int {
  itemFile = 0,
  itemOnlineOnly = 1,
  itemLink = 2,
  itemNotRegular = 3,
  itemUnreadable = 4,        // the entry's information cannot be read
  itemFolderUnreadable = 5,  // a folder below the root cannot be listed
  itemExcludedFile = 6,
  itemExcludedFolder = 7,
};

struct walkItem {
  std::string rel;  // relative to the walked root, "/" between components
  std::string abs;
  itemKind kind = itemFile;
  int entry = kindFile;
  platform::FileInfo info;
  std::optional<base::Error> err;
};

// One entry of a folder listing, with its information (links not followed)
// or the error of reading it.
struct dirEntry {
  std::string name;
  base::Result<platform::FileInfo> info;
};

// "file name is not valid UTF-8": such a name cannot be written faithfully
// into the store's JSON files, so the entry is reported unreadable.
const base::Error& ErrNameNotUTF8();

// An open file being hashed.
class fileReader {
 public:
  virtual ~fileReader() = default;
  [[nodiscard]] virtual base::Result<size_t> Read(std::span<uint8_t> buf) = 0;
  [[nodiscard]] virtual base::Result<platform::FileInfo> Stat() = 0;
  [[nodiscard]] virtual base::Status Close() = 0;
  // The cache-bypassing reader streams itself with its own buffers; others
  // return nullptr and are read through a buffer of the caller's.
  virtual safeio::VerifyFile* Streaming() { return nullptr; }
};

struct fileSystem {
  // The folder's entries in any order; an error when it cannot be listed.
  std::function<base::Result<std::vector<dirEntry>>(const std::string& folder)> readDir;
  // Information about a path, links followed.
  std::function<base::Result<platform::FileInfo>(const std::string& path)> stat;
  std::function<int(const std::string& path, const platform::FileInfo& info)> classify;
  std::function<base::Result<std::unique_ptr<fileReader>>(const std::string& path, int kind)> open;
  // The drive or network share that should hold a path (see platform).
  std::function<std::optional<platform::ExpectedVolume>(const std::string& path)> volumeOf;
  // How many files may be read at once while a folder is hashed; used only
  // with the system's own opener (see hashAhead).
  int hashWorkers = 1;

  // The operating system's.
  static fileSystem Defaults();

  // readDir sorted into walk order: lower-cased names byte by byte, names
  // equal so by their own bytes.
  [[nodiscard]] base::Result<std::vector<dirEntry>> readDirSorted(const std::string& folder) const;
  // "" when `root` is a reachable folder, else the sentence saying why not.
  std::string rootProblem(const std::string& root) const;
};

// The kind of an entry from its information.
int classifyInfo(const std::string& path, const platform::FileInfo& info);

// Opens a file for hashing: through the cache-bypassing reader for an
// ordinary file, through the cache for a file of kind 4.
[[nodiscard]] base::Result<std::unique_ptr<fileReader>> openForCheck(const std::string& path,
                                                                     int kind);

// A short lower-case text for a read error, for findings.
std::string describeReadError(const base::Error& err);

using walkFunc = std::function<base::Status(const walkItem& item)>;

// Visits the tree below `root` and calls `fn` per reported entry in walk
// order; an error from `fn` stops the walk and is returned. `storeDir` (the
// archive store's folder) is never reported or entered. Fails with the
// context's error, with ErrFolderGone() when the root goes away, or with the
// root's own listing error.
[[nodiscard]] base::Status walk(const base::Context& ctx, const fileSystem& fs,
                                const std::string& storeDir, const std::string& root,
                                const excluder& ex, const walkFunc& fn);

}  // namespace tallyvane::archive
