// Folders below one top folder opened by their relative paths, one name at a
// time beneath the folder above and never through a link, keeping the
// handles along the path last asked for. A walk that then opens each file
// beneath its own folder's handle pays one open per file instead of a look-up
// of the whole path, and holds no more handles than the tree is deep.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::platform {

class FolderChain {
 public:
  // The top folder is opened on first use (a link given as the top is
  // followed). The handles are look-up handles (O_PATH): a folder that grants
  // only search permission on the way works as it does for a path.
  explicit FolderChain(std::filesystem::path top) : topPath_(std::move(top)) {}

  // The handle of the folder `rel` ("/"-separated; "" or "." for the top).
  // A link, a missing name or a file on the way fails with the system error
  // of that open, naming the path below the top.
  [[nodiscard]] base::Result<const File*> Open(std::string_view rel);

 private:
  std::filesystem::path topPath_;
  std::optional<File> top_;
  std::vector<std::pair<std::string, File>> open_;  // names down from the top
  std::string last_;                                // the path last asked for, as given
  bool known_ = false;                              // whether open_ holds the handles of last_
};

// Splits "a/b/name" into the folder "a/b" ("" for none) and "name".
std::pair<std::string_view, std::string_view> SplitFolder(std::string_view rel);

}  // namespace tallyvane::platform
