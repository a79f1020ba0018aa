/*
 * Lists folders and looks up what each entry is. A helper walks a directory stream opened on a
 * duplicate of the caller's descriptor. The Read functions return names in file-system order. The
 * List functions first check a test hook, then sort byte by byte. ListFolder adds an lstat for
 * each name, taken beneath the open folder. The path overloads open the folder and delegate to the
 * handle overloads. A mutex-guarded name set through testhooks makes listings of exactly that
 * folder fail with EIO.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace tallyvane::platform {

namespace {

// Guards `failing` in both the test hook that writes it and the listings that read it, since
// listings may run on several threads.
std::mutex failingMu;
std::string failing;  // the folder whose listing fails, for tests

bool listingFails(const std::string& name) {
  std::lock_guard lock(failingMu);
  // An empty `failing` means the hook is off, so no folder name can match it.
  return !failing.empty() && name == failing;
}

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
    // readdir returns null both at the end and on an error; only a nonzero errno after the loop
    // marks an error.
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

namespace testhooks {
void FailListingOf(std::string path) {
  std::lock_guard lock(failingMu);
  failing = std::move(path);
}
}  // namespace testhooks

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
    // DT_REG sets regular without a look-up. For DT_UNKNOWN, both flags are overwritten by lstat.
    FolderEntry entry{e.d_name, e.d_type == DT_DIR, e.d_type == DT_REG};
    if (e.d_type == DT_UNKNOWN) {
      auto info = LstatAt(dir, entry.name);
      if (!info) return base::Fail(info.error());
      entry.folder = info->IsFolder();
      entry.regular = info->IsRegular();
    }
    entries.push_back(std::move(entry));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return entries;
}

base::Result<std::vector<FolderEntry>> ListFolderEntries(const File& dir) {
  // The hook is checked before any read and compares against the name the folder was opened under,
  // so a test must pass exactly that string.
  if (listingFails(dir.name())) return base::Fail(base::MakePathError("readdir", dir.name(), EIO));
  auto entries = ReadFolderEntries(dir);
  if (!entries) return base::Fail(entries.error());
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

base::Result<std::vector<std::string>> ListFolderNames(const File& dir) {
  if (listingFails(dir.name())) return base::Fail(base::MakePathError("readdir", dir.name(), EIO));
  auto names = ReadFolderNames(dir);
  if (!names) return base::Fail(names.error());
  // std::string compares its chars as unsigned bytes. For example, "B" (0x42) sorts before "b"
  // (0x62), and a name starting with 0xff sorts after every ASCII name.
  std::sort(names->begin(), names->end());
  return names;
}

base::Result<std::vector<std::string>> ListFolderNames(const std::filesystem::path& path) {
  auto dir = OpenFolder(path);
  if (!dir) return base::Fail(dir.error());
  return ListFolderNames(*dir);
}

base::Result<std::vector<ListedEntry>> ListFolder(const File& dir) {
  // Names are sorted before the lstat calls, so the entries come out in the same order. A name
  // that disappears before its lstat fails the whole listing instead of being skipped.
  auto names = ListFolderNames(dir);
  if (!names) return base::Fail(names.error());
  std::vector<ListedEntry> entries;
  entries.reserve(names->size());
  for (auto& name : *names) {
    auto info = LstatAt(dir, name);
    if (!info) return base::Fail(info.error());
    // The name is moved out of `names`, which is not used after this loop.
    entries.push_back(ListedEntry{std::move(name), *info});
  }
  return entries;
}

base::Result<std::vector<ListedEntry>> ListFolder(const std::filesystem::path& path) {
  auto dir = OpenFolder(path);
  if (!dir) return base::Fail(dir.error());
  return ListFolder(*dir);
}

}  // namespace tallyvane::platform
