#include "platform/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tallyvane::platform {

base::Result<std::vector<std::string>> ReadFolderNames(const File& dir) {
  // fdopendir takes its descriptor over, so it gets a duplicate of ours.
  int fd = fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return base::Fail(base::MakePathError("readdir", dir.name(), errno));
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    int err = errno;
    close(fd);
    return base::Fail(base::MakePathError("readdir", dir.name(), err));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> owner(stream, closedir);
  // The duplicate shares the read position with `dir`.
  rewinddir(stream);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  if (errno != 0) return base::Fail(base::MakePathError("readdir", dir.name(), errno));
  return names;
}

}  // namespace tallyvane::platform
