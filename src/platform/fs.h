// The one place the rest of the program lists folders and looks files up by
// name: a listing comes sorted byte by byte and reports every error it meets,
// so that an unreadable folder is never taken for an empty or absent one. The
// unsorted listings below read a folder through a handle already held, so
// that a walk never looks names up again by full path.
// Lstat, Stat, LstatAt and LstatBeneath (files.h) are the look-ups that go
// with it; this header brings them along.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::platform {

// One entry of a listed folder and what lstat says about it: a link is a
// link, never what it points at.
struct ListedEntry {
  std::string name;
  FileInfo info;
};

// The names in a folder without "." and "..", sorted byte by byte. The folder
// named by `path` is opened following a link the caller named. Fails with
// "open PATH: reason" or "readdir PATH: reason".
[[nodiscard]] base::Result<std::vector<std::string>> ListFolderNames(
    const std::filesystem::path& path);
[[nodiscard]] base::Result<std::vector<std::string>> ListFolderNames(const File& dir);

// ListFolderNames with each entry's lstat, taken beneath the open folder.
// Fails also with "lstat PATH/NAME: reason".
[[nodiscard]] base::Result<std::vector<ListedEntry>> ListFolder(const std::filesystem::path& path);
[[nodiscard]] base::Result<std::vector<ListedEntry>> ListFolder(const File& dir);

// The names in the folder open as `dir`, without "." and "..", in the order
// the file system gives them. Fails with "readdir NAME: reason".
[[nodiscard]] base::Result<std::vector<std::string>> ReadFolderNames(const File& dir);

// One name in a folder and whether it is a folder itself (a link to a folder
// is not) or a regular file.
struct FolderEntry {
  std::string name;
  bool folder = false;
  bool regular = false;
};

// ReadFolderNames with each name's kind, taken from the listing where the
// file system gives it and looked up (lstat) where it does not. Fails with
// "readdir NAME: reason" or "lstat NAME/ENTRY: reason".
[[nodiscard]] base::Result<std::vector<FolderEntry>> ReadFolderEntries(const File& dir);
// ReadFolderEntries sorted byte by byte by name, failing as ListFolderNames
// does: a walk that needs only the kinds pays no look-up per name.
[[nodiscard]] base::Result<std::vector<FolderEntry>> ListFolderEntries(const File& dir);

namespace testhooks {
// Makes every listing of the folder named `path` (as opened) fail with
// "readdir PATH: input/output error", as a damaged folder does; an empty
// path ends that. Tests run as root, where a folder without read permission
// still lists.
void FailListingOf(std::string path);
}  // namespace testhooks

}  // namespace tallyvane::platform
