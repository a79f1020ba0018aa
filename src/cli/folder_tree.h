// A recursive walk that keeps to folder handles: the tree is listed through
// the handle of each folder, and its files are later opened beneath the
// handle of their own folder, so hashing a file costs one open and no look-up
// of its path from the top.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::cli {

class FolderTree {
 public:
  struct File {
    size_t folder;     // index into the tree's folders; 0 is the top folder
    std::string name;  // the name inside that folder
    std::string path;  // the top folder's path as given, "/" and the names below, cleaned
  };

  // Lists every entry below `dir` (a link given as `dir` is followed) that is
  // not a folder, in lexical order of names, entering subfolders but never
  // links. The first folder that cannot be opened or listed ends the walk
  // with its error.
  [[nodiscard]] static base::Result<FolderTree> Walk(const std::string& dir);

  const std::vector<File>& files() const { return files_; }

  // The handle of a folder of the tree, opened beneath the top folder one
  // name at a time without following links. Handles are kept along one path
  // from the top, so visiting the files in walk order opens each folder once
  // and holds no more handles than the tree is deep.
  [[nodiscard]] base::Result<const platform::File*> Open(size_t folder);

 private:
  struct Folder {
    size_t parent;
    std::string name;
    std::string path;
  };

  [[nodiscard]] base::Status List(const platform::File& handle, size_t index);

  platform::File top_;
  std::vector<Folder> folders_;
  std::vector<File> files_;
  std::vector<std::pair<size_t, platform::File>> open_;  // a path down from the top
};

}  // namespace tallyvane::cli
