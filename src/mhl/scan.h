// One walk of a folder tree for creating or verifying a generation: the
// files to hash, the folders with their children, what was skipped and why,
// and the histories nested below, loaded and linked to their parents.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/file_time.h"
#include "base/format.h"
#include "mhl/history.h"
#include "platform/folder_chain.h"

namespace tallyvane::mhl {

struct scannedFile {
  std::string Rel;
  std::string Abs;
  // Zero when the walk was asked not to look files up (see scanTree): the
  // caller takes them from the file it opens.
  int64_t Size = 0;
  base::FileTime ModTime;
  History* Owner = nullptr;
};

// A file or folder directly inside a scanned folder: its index in
// scan::Files or scan::Dirs.
struct scannedChild {
  bool Folder = false;
  size_t Index = 0;
};

struct scannedDir {
  std::string Rel;
  std::string Abs;
  base::FileTime ModTime;
  std::vector<scannedChild> Children;  // in name order
  History* Owner = nullptr;
};

struct scan {
  std::vector<scannedFile> Files;
  std::vector<scannedDir> Dirs;  // each after everything below it
  int64_t TotalBytes = 0;
  std::vector<std::string> Skipped;
  // Files and folders whose names no ASC MHL file can hold as they stand
  // (also in Skipped): the relative path and the reason.
  std::vector<std::pair<std::string, std::string>> Unrecordable;
  std::vector<std::string> Nested;
  std::vector<History*> Histories;  // the scanned folder's first
  std::map<std::string, History*> historyAt;
  // Files by relative path; built from Files when first asked for, since
  // creating a generation of a whole folder never asks.
  const std::map<std::string, size_t>& fileAt() const;
  std::map<std::string, size_t> dirAt;
  // Owns every history the scan refers to, the scanned folder's included.
  std::vector<std::unique_ptr<History>> owned;

  bool ignored(const std::string& rel, bool is_folder) const;
  // ignored() for an entry whose folders were each found not ignored, as a
  // walk finds them on its way down: only the entry itself is matched.
  bool ignoredEntry(std::string_view rel, bool is_folder) const;
  // The relative path of a child of a scanned folder.
  const std::string& relOf(const scannedChild& c) const {
    return c.Folder ? Dirs[c.Index].Rel : Files[c.Index].Rel;
  }
  // One problem text per bad reference from a generation to a nested one.
  std::vector<std::string> checkReferences() const;
  // Takes ownership of a history and makes it reachable under `rel`.
  History* adopt(std::unique_ptr<History> h);

 private:
  mutable std::map<std::string, size_t> fileAt_;
  mutable size_t indexed_ = 0;  // how many of Files fileAt_ holds
};

// Walks history->Root, each folder opened beneath the one above it, never
// through a link. `defaults` are the ignore patterns for a new history
// (creation) or empty (verification). Without `stat_files` the kinds come
// from the listings alone and no file is looked up: its size and
// modification time stay zero, for a caller that opens every file anyway.
[[nodiscard]] base::Result<scan> scanTree(const base::Context& ctx,
                                          std::unique_ptr<History> history,
                                          const std::vector<std::string>* defaults,
                                          bool stat_files = true);

// Builds the scan from listed paths alone (already cleaned, relative to the folder).
[[nodiscard]] base::Result<scan> scanFileList(const base::Context& ctx,
                                              std::unique_ptr<History> history,
                                              const std::set<std::string>& wanted);

// Links a nested history found at `rel` below `owner` into the scan.
void linkNested(scan& s, History* owner, std::unique_ptr<History> nested, const std::string& rel);

// Hashes one file once for every format; `on_bytes` receives bytes read
// since its previous call. The file `rel` is opened beneath the handle of
// its folder in `folders` (whose top is the scanned folder), never by its
// path; `abs` names it in errors. `opened`, when given, receives the file's
// status as it was opened, which the digests hold for.
[[nodiscard]] base::Result<std::map<Format, std::string>> hashFormats(
    const base::Context& ctx, platform::FolderChain& folders, const std::string& rel,
    const std::string& abs, const std::vector<Format>& formats,
    const std::function<void(int64_t)>& on_bytes, platform::FileInfo* opened = nullptr);

}  // namespace tallyvane::mhl
