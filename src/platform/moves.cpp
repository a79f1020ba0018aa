// Moving a file to a new name without ever replacing what is there, on
// file systems with and without renameat2 and hard links, and flushing the
// folders the move changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "platform/error_text.h"
#include "platform/files.h"

namespace tallyvane::platform {
namespace {

std::atomic<bool> force_no_renameat2{false};
std::atomic<bool> force_no_hard_links{false};

base::Status SyncFolders(const std::string& from, const std::string& to) {
  if (auto st = SyncFolderOf(to); !st) return st;
  auto a = std::filesystem::path(from).parent_path();
  auto b = std::filesystem::path(to).parent_path();
  if (a == b) return {};
  return SyncFolderOf(from);
}

}  // namespace

base::Status SyncFolderOf(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) parent = ".";
  auto dir = OpenFolder(parent);
  if (!dir) return std::unexpected(dir.error());
  return dir->Sync();
}

namespace {

// One end of a move: the folder it is named in (AT_FDCWD for a path) and the
// name, with the text errors show for it.
struct MoveEnd {
  int dirfd;
  const std::string& name;
  std::string shown;
};

base::Status LinkThenUnlink(const MoveEnd& from, const MoveEnd& to) {
  if (force_no_hard_links.load()) return LinkFail("rename", from.shown, to.shown, EPERM);
  if (linkat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(), 0) != 0) {
    return LinkFail("rename", from.shown, to.shown);
  }
  if (unlinkat(from.dirfd, from.name.c_str(), 0) != 0) {
    int err = errno;
    unlinkat(to.dirfd, to.name.c_str(), 0);  // leave things as they were
    return LinkFail("rename", from.shown, to.shown, err);
  }
  return {};
}

// The last resort where neither a no-replace rename nor a hard link exists:
// the new name must be absent just before the plain rename, and afterwards
// it must be the file that was moved. Only a name created in the instant
// between the check and the rename could be lost, and then the move reports
// failure instead of success.
base::Status CheckedRename(const MoveEnd& from, const MoveEnd& to) {
  struct stat moving {};
  if (fstatat(from.dirfd, from.name.c_str(), &moving, AT_SYMLINK_NOFOLLOW) != 0) {
    return LinkFail("rename", from.shown, to.shown);
  }
  struct stat there {};
  if (fstatat(to.dirfd, to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    return LinkFail("rename", from.shown, to.shown, EEXIST);
  }
  if (errno != ENOENT) return LinkFail("rename", from.shown, to.shown);
  if (renameat(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str()) != 0) {
    return LinkFail("rename", from.shown, to.shown);
  }
  struct stat moved {};
  if (fstatat(to.dirfd, to.name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
      moved.st_dev != moving.st_dev || moved.st_ino != moving.st_ino) {
    return LinkFail("rename", from.shown, to.shown, EEXIST);
  }
  return {};
}

bool NoHardLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

base::Status MoveNoReplace(const MoveEnd& from, const MoveEnd& to) {
  if (!force_no_renameat2.load()) {
    if (renameat2(from.dirfd, from.name.c_str(), to.dirfd, to.name.c_str(), RENAME_NOREPLACE) ==
        0) {
      return {};
    }
    if (errno != EINVAL && errno != ENOSYS) return LinkFail("rename", from.shown, to.shown);
  }
  auto linked = LinkThenUnlink(from, to);
  if (linked || !NoHardLinks(linked.error().Errno())) return linked;
  return CheckedRename(from, to);
}

}  // namespace

base::Status RenameNoReplaceUnsynced(const std::string& from, const std::string& to) {
  return MoveNoReplace(MoveEnd{AT_FDCWD, from, from}, MoveEnd{AT_FDCWD, to, to});
}

base::Status RenameNoReplaceAt(const File& dir, const std::string& from, const std::string& to) {
  return MoveNoReplace(MoveEnd{dir.fd(), from, Join(dir.name(), from)},
                       MoveEnd{dir.fd(), to, Join(dir.name(), to)});
}

base::Status RenameNoReplace(const std::string& from, const std::string& to) {
  if (auto st = RenameNoReplaceUnsynced(from, to); !st) return st;
  return SyncFolders(from, to);
}

base::Status RenameNoReplaceByLink(const std::string& from, const std::string& to) {
  if (auto st = LinkThenUnlink(MoveEnd{AT_FDCWD, from, from}, MoveEnd{AT_FDCWD, to, to}); !st) {
    return st;
  }
  return SyncFolders(from, to);
}

namespace testhooks {
void ForceNoRenameat2(bool on) { force_no_renameat2.store(on); }
void ForceNoHardLinks(bool on) { force_no_hard_links.store(on); }
}  // namespace testhooks

}  // namespace tallyvane::platform
