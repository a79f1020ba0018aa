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

}  // namespace tallyvane::platform
