// The walk of one copy source: the folders and files to copy with their
// planned sizes and times, the entries left out and why, and the entries
// that could not be read. Also the test that an existing destination folder
// holds nothing but files of that source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/file_time.h"
#include "base/format.h"
#include "platform/files.h"
#include "transfer/request.h"

namespace tallyvane::transfer {

// What every item of one source shares, held once rather than in each of
// a card's many thousands of items.
struct sourceRoot {
  std::filesystem::path path;  // the source, absolute
  std::string topName;         // the name it is copied as; empty until the plan names it
};

// One folder or file to copy.
struct item {
  std::shared_ptr<const sourceRoot> root;  // the source this item belongs to
  std::string rel;  // path below the source with "/"; empty for the source itself
  int64_t size = 0;  // at walk time; 0 for folders
  base::FileTime modTime{};
  bool dir = false;
  uint32_t mode = 0;  // a folder's permission bits at walk time

  const std::filesystem::path& srcRoot() const { return root->path; }
  const std::string& topName() const { return root->topName; }
  // The entry's absolute path.
  std::filesystem::path abs() const;
  // Where the item lands below a destination root: a folder source in its
  // top folder, a file source directly in the root.
  std::filesystem::path destPath(const std::filesystem::path& root) const;
  // The path shown to people: the top name, then "/" and `rel`.
  std::string displayPath() const;
};

// What the walk of one source found.
struct sourceListing {
  std::filesystem::path src;
  std::shared_ptr<const sourceRoot> root;  // what its items share
  bool single = false;  // the source is one file
  std::vector<item> items;
  // Entries that could not be read; Path is relative to the source.
  std::vector<Issue> issues;
  // Entries left out: the relative path, a blank and the reason in parentheses.
  std::vector<std::string> skipped;
  int unreadable = 0;
  int files = 0;
  int64_t bytes = 0;

  // True when every file in `existing` (its "ascmhl" folder, partial files
  // and the program's other temporary files aside) is a file of this
  // listing with the same relative path and size. An empty folder matches.
  bool matches(const std::filesystem::path& existing) const;
};

// One entry of a folder as the directory listing reports it.
struct FolderEntry {
  std::string name;
  std::filesystem::file_type type = std::filesystem::file_type::unknown;
  // The entry's lstat taken with the listing, when the listing took one:
  // the walk then does not look the name up again.
  std::optional<platform::FileInfo> info;
};
// Lists a folder (platform::ListFolder); replaceable so tests can make a
// folder unreadable even when they run as root. Fails with "open PATH:
// reason", "readdir PATH: reason" or "lstat PATH/NAME: reason".
extern std::function<base::Result<std::vector<FolderEntry>>(const std::filesystem::path&)>
    readFolder;

// The names in a folder with their kinds as the listing gives them (looked
// up only where the file system does not say), without sizes or times: for
// searches that need nothing else, such as the one for stale partial files.
// Replaceable like readFolder; fails with "open PATH: reason",
// "readdir PATH: reason" or "lstat PATH/NAME: reason".
extern std::function<base::Result<std::vector<FolderEntry>>(const std::filesystem::path&)>
    readFolderKinds;

// readFolder's entries sorted by name in byte order, the order every walk
// of the copy engine follows.
[[nodiscard]] base::Result<std::vector<FolderEntry>> readFolderSorted(
    const std::filesystem::path& folder);

// True when the information shows a link: on Linux only symbolic links
// redirect a name.
bool isRedirect(const platform::FileInfo& info);

// Walks `src` (absolute). A source that cannot be looked up, that is neither
// a regular file nor a folder, or a cancelled context fails the walk; entries
// below the source that cannot be read become issues.
[[nodiscard]] base::Result<sourceListing> walkSource(const base::Context& ctx,
                                                     const std::filesystem::path& src);

}  // namespace tallyvane::transfer
