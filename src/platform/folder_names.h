// Listing a folder through a handle already held, so that a walk never looks
// names up again by full path.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::platform {

// The names in the folder open as `dir`, without "." and "..", in the order
// the file system gives them. Fails with "readdir NAME: reason".
[[nodiscard]] base::Result<std::vector<std::string>> ReadFolderNames(const File& dir);

// One name in a folder and whether it is a folder itself (a link to a folder
// is not).
struct FolderEntry {
  std::string name;
  bool folder = false;
};

// ReadFolderNames with each name's kind, taken from the listing where the
// file system gives it and looked up (lstat) where it does not. Fails with
// "readdir NAME: reason" or "lstat NAME/ENTRY: reason".
[[nodiscard]] base::Result<std::vector<FolderEntry>> ReadFolderEntries(const File& dir);

}  // namespace tallyvane::platform
