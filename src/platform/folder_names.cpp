/*
 * Lists a folder through a handle already held. The helper makes a duplicate of the caller's
 * descriptor, opens a directory stream on it, rewinds the stream, and passes each entry except "."
 * and ".." to a callback. ReadFolderNames keeps only the names. ReadFolderEntries also records
 * whether each entry is a folder. A failing callback or a readdir error stops the walk, and that
 * error becomes the result.
 */
#include "platform/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace tallyvane::platform {

namespace {

// Calls visit(entry) for every entry but "." and "..".
template <typename Visit>
base::Status ForEachEntry(const File& dir, Visit visit) {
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
  for (;;) {
    // readdir returns null both at the end and on an error, so errno is cleared before each call;
    // otherwise an older errno could turn a clean end into a failure.
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (auto st = visit(*entry); !st) return st;
  }
  if (errno != 0) return base::Fail(base::MakePathError("readdir", dir.name(), errno));
  return {};
}

}  // namespace

base::Result<std::vector<std::string>> ReadFolderNames(const File& dir) {
  std::vector<std::string> names;
  auto st = ForEachEntry(dir, [&](const dirent& e) {
    names.emplace_back(e.d_name);
    return base::Status();
  });
  if (!st) return base::Fail(st.error());
  return names;
}

base::Result<std::vector<FolderEntry>> ReadFolderEntries(const File& dir) {
  std::vector<FolderEntry> entries;
  auto st = ForEachEntry(dir, [&](const dirent& e) -> base::Status {
    FolderEntry entry{e.d_name, e.d_type == DT_DIR};
    // Some file systems leave d_type as DT_UNKNOWN; lstat beneath `dir` then decides. A link is
    // reported as DT_LNK or as a link by lstat, so a link to a folder stays not a folder.
    if (e.d_type == DT_UNKNOWN) {
      auto info = LstatAt(dir, entry.name);
      if (!info) return base::Fail(info.error());
      entry.folder = info->IsFolder();
    }
    entries.push_back(std::move(entry));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return entries;
}

}  // namespace tallyvane::platform
