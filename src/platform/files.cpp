/*
 * Wraps Linux file descriptors for the rest of the program. File owns one descriptor and the name
 * its errors show; its reads, writes, stat, sync and time calls retry on EINTR and turn errno into
 * a path error through PathFail. The open functions build their flags with Flags, which adds
 * O_NONBLOCK so that a FIFO cannot hang the open, and clear it once the descriptor proves to be a
 * regular file. The ...At and ...Beneath functions work relative to an open folder handle and
 * refuse "..", absolute names and links. They use openat2 where the kernel has it and otherwise
 * walk one component at a time. Folder creation, path resolution and page cache hints complete the
 * set.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "base/format.h"
#include "platform/error_text.h"
#include "platform/fs_sync.h"

namespace tallyvane::platform {
namespace {

// Set only through testhooks::ForceNoOpenat2. When true, OpenBeneath skips openat2 and walks the
// components as it would on a kernel without it.
std::atomic<bool> force_no_openat2{false};

FileTime ToTime(const timespec& ts) { return FileTime{ts.tv_sec, ts.tv_nsec}; }

timespec ToTimespec(FileTime t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t.sec);
  ts.tv_nsec = t.nsec;
  return ts;
}

FileInfo ToInfo(const struct stat& st) {
  FileInfo info;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.size = st.st_size;
  info.mode = st.st_mode;
  info.mtime = ToTime(st.st_mtim);
  info.ctime = ToTime(st.st_ctim);
  info.links = st.st_nlink;
  info.uid = st.st_uid;
  return info;
}

int Flags(const OpenOptions& o) {
  // Opening a FIFO blocks until its other end is opened, which may be never;
  // with O_NONBLOCK the open returns at once (or fails with ENXIO for writing).
  int f = O_CLOEXEC | O_NONBLOCK;
  switch (o.access) {
    case OpenOptions::Access::kRead:
      f |= O_RDONLY;
      break;
    case OpenOptions::Access::kWrite:
      f |= O_WRONLY;
      break;
    case OpenOptions::Access::kReadWrite:
      f |= O_RDWR;
      break;
  }
  if (o.create) f |= O_CREAT;
  // Exclusive without create adds nothing.
  if (o.create && o.exclusive) f |= O_EXCL;
  if (o.truncate) f |= O_TRUNC;
  // Without follow_links, a link as the last component fails the open with ELOOP; links in earlier
  // components are still followed.
  if (!o.follow_links) f |= O_NOFOLLOW;
  if (o.direct) f |= O_DIRECT;
  return f;
}

// Regular files ignore O_NONBLOCK today; clearing it keeps reads and writes
// plainly blocking should a kernel ever give it a meaning for them.
// Clears O_NONBLOCK on a descriptor just opened with `flags`. F_SETFL sets
// only the status flags and ignores the rest, so the open's own flags
// without O_NONBLOCK do it in one call, without reading them first.
void ClearNonblock(int fd, int flags) { (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }

void ClearNonblockIfRegular(int fd, int flags) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  ClearNonblock(fd, flags);
}

// An open interrupted by a signal is retried. Any other failure returns -1 and leaves errno for
// the caller's PathFail.
int RetryOpenat(int dirfd, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(dirfd, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Walks `rel` one component at a time, refusing "..", absolute names and
// links, for kernels without openat2.
base::Result<File> OpenByComponents(const File& dir, const std::string& rel, int flags,
                                    mode_t mode) {
  std::string path = Join(dir.name(), rel);
  // An empty or absolute name is refused with EXDEV, the same errno that openat2 gives for an
  // escape from the folder.
  if (rel.empty() || rel.front() == '/') return PathFail("open", path, EXDEV);
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on '/' and drops empty parts and "." ones: "a//./b" gives {"a", "b"}, and any ".."
  // fails the whole open.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    if (part == "..") return PathFail("open", path, EXDEV);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  // A name made only of "." and slashes leaves nothing to open.
  if (parts.empty()) return PathFail("open", path, EINVAL);
  File cur;
  int curfd = dir.fd();
  // Every component but the last is opened as an O_PATH folder handle without following links. cur
  // keeps the previous handle open until the next one replaces it, because curfd is borrowed from
  // it.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int fd = RetryOpenat(curfd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return PathFail("open", path);
    cur = File(fd, path);
    curfd = fd;
  }
  // The last component is opened with the caller's flags plus O_NOFOLLOW, so a link there fails as
  // well.
  int fd = RetryOpenat(curfd, parts.back().c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) return PathFail("open", path);
  return File(fd, path);
}


}  // namespace

bool FileInfo::IsRegular() const { return S_ISREG(mode); }
bool FileInfo::IsFolder() const { return S_ISDIR(mode); }
bool FileInfo::IsLink() const { return S_ISLNK(mode); }

bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Treated as unchanged contents: the same identity, size, modification time and change time. Any
// write or attribute change moves the change time.
bool SameVersion(const FileInfo& a, const FileInfo& b) {
  return SameFile(a, b) && a.size == b.size && a.mtime == b.mtime && a.ctime == b.ctime;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from File gets fd -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed first; assigning a File to itself changes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
  }
  return *this;
}

base::Result<size_t> File::Read(std::span<uint8_t> buf) {
  if (fd_ < 0) return PathFail("read", name_, EBADF);
  ssize_t n;
  do {
    n = ::read(fd_, buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PathFail("read", name_);
  return static_cast<size_t>(n);
}

base::Result<size_t> File::ReadFullAt(std::span<uint8_t> buf, int64_t offset) const {
  if (fd_ < 0) return PathFail("read", name_, EBADF);
  size_t done = 0;
  while (done < buf.size()) {
    // pread at offset + done carries on after short reads and stops early only at end of file, so
    // a result below buf.size() means the file ended.
    ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PathFail("read", name_);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

base::Result<std::string> File::ReadAll() {
  // Read straight into the result, sized from the file where it tells (one
  // byte more, so the read that finds the end needs no growth): a small
  // settings file then costs no large scratch buffer.
  size_t room = 4096;
  // A 10-byte file gives room 11: the first read fills 10 bytes, and the second finds end of file
  // in the spare byte with no resize. A file whose size stat reports as 0 starts with 4096.
  if (auto info = Stat(); info && info->size > 0) room = static_cast<size_t>(info->size) + 1;
  std::string out;
  size_t used = 0;
  for (;;) {
    // When the buffer is full it at least doubles, so an unsized stream of n bytes costs about
    // log2(n) resizes.
    if (used == out.size()) out.resize(std::max(out.size() * 2, used + room));
    auto n = Read(std::span(reinterpret_cast<uint8_t*>(out.data()) + used, out.size() - used));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  out.resize(used);
  return out;
}

base::Result<size_t> File::Write(std::span<const uint8_t> data) {
  if (fd_ < 0) return PathFail("write", name_, EBADF);
  ssize_t n;
  do {
    n = ::write(fd_, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PathFail("write", name_);
  return static_cast<size_t>(n);
}

base::Status File::WriteAll(std::span<const uint8_t> data) {
  while (!data.empty()) {
    auto n = Write(data);
    if (!n) return std::unexpected(n.error());
    // A write that reports zero bytes would loop forever, so it ends as an error.
    if (*n == 0) return base::Fail("short write");
    data = data.subspan(*n);
  }
  return {};
}

base::Status File::WriteAll(std::string_view text) {
  return WriteAll(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

base::Result<size_t> File::WriteAt(std::span<const uint8_t> data, int64_t offset) {
  if (fd_ < 0) return PathFail("write", name_, EBADF);
  ssize_t n;
  do {
    n = ::pwrite(fd_, data.data(), data.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PathFail("write", name_);
  return static_cast<size_t>(n);
}

base::Result<FileInfo> File::Stat() const {
  struct stat st {};
  if (fd_ < 0) return PathFail("stat", name_, EBADF);
  if (fstat(fd_, &st) != 0) return PathFail("stat", name_);
  return ToInfo(st);
}

base::Status File::Sync() const {
  if (fd_ < 0) return PathFail("sync", name_, EBADF);
  if (fsync(fd_) != 0) return PathFail("sync", name_);
  return {};
}

base::Status SyncFileSystem(const File& file) {
  if (!file.is_open()) return PathFail("syncfs", file.name(), EBADF);
  if (syncfs(file.fd()) != 0) return PathFail("syncfs", file.name());
  return {};
}

namespace {

// Whether the running kernel is at least major.minor.
bool KernelAtLeast(int major, int minor) {
  static const std::pair<int, int> running = [] {
    utsname u{};
    int a = 0;
    int b = 0;
    // Parsed once per process. A release that does not start with two numbers counts as 0.0, which
    // is older than any version checked.
    if (uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &a, &b) != 2) return std::pair{0, 0};
    return std::pair{a, b};
  }();
  // Pairs compare the major number first, then the minor: 5.15 is at least 5.8, while 4.19 is not.
  return running >= std::pair{major, minor};
}

}  // namespace

bool FileSystemSyncCoversFiles(const File& file) {
  // Before 5.8 syncfs dropped the writeback errors it met.
  if (!file.is_open() || !KernelAtLeast(5, 8)) return false;
  struct statfs sf {};
  if (fstatfs(file.fd(), &sf) != 0) return false;
  constexpr unsigned long kExt4 = 0xEF53;
  constexpr unsigned long kXFS = 0x58465342;
  constexpr unsigned long kBtrfs = 0x9123683E;
  // Only ext4, XFS and Btrfs count; any other file system, or a failed fstatfs, answers false.
  const auto type = static_cast<unsigned long>(sf.f_type);
  return type == kExt4 || type == kXFS || type == kBtrfs;
}

base::Status File::Chmod(uint32_t mode) const {
  if (fd_ < 0) return PathFail("chmod", name_, EBADF);
  if (fchmod(fd_, mode) != 0) return PathFail("chmod", name_);
  return {};
}

base::Status MakeFolders(const std::filesystem::path& path, uint32_t mode) {
  std::filesystem::path built;
  // lexically_normal removes "." and folds "a/../b" before the walk. The skip covers the root and
  // any leading ".." that remain.
  for (const auto& part : path.lexically_normal()) {
    built /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (mkdir(built.c_str(), mode) == 0) {
      // mkdir narrows the mode by the umask, and chmod then sets exactly the mode asked for, but
      // only on folders made here.
      if (chmod(built.c_str(), mode) != 0) return PathFail("chmod", built.string());
      continue;
    }
    if (errno != EEXIST) return PathFail("mkdir", built.string());
    struct stat st {};
    if (stat(built.c_str(), &st) != 0) return PathFail("mkdir", built.string());
    // An existing name is accepted only when it is a folder or a link to one, since stat follows
    // links.
    if (!S_ISDIR(st.st_mode)) return PathFail("mkdir", built.string(), ENOTDIR);
  }
  return {};
}

base::Status RemoveAll(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return PathFail("remove", path.string(), ec.value());
  return {};
}

base::Result<std::filesystem::path> ResolvePath(const std::filesystem::path& path) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and keeps the rest as
  // written, so a path to a file not yet made still resolves.
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return PathFail("resolve", path.string(), ec.value());
  return resolved;
}

base::Status File::Truncate(int64_t size) const {
  if (fd_ < 0) return PathFail("truncate", name_, EBADF);
  int rc;
  do {
    rc = ftruncate(fd_, size);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return PathFail("truncate", name_);
  return {};
}

base::Status File::WriteAt(std::string_view data, int64_t offset) const {
  if (fd_ < 0) return PathFail("write", name_, EBADF);
  while (!data.empty()) {
    // pwrite at an advancing offset, so a short write continues from where it stopped.
    ssize_t n = pwrite(fd_, data.data(), data.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PathFail("write", name_);
    if (n == 0) return base::Fail(base::Error("write " + name_ + ": short write"));
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return {};
}

base::Result<size_t> File::ReadOnceAt(std::span<uint8_t> buf, int64_t offset) const {
  if (fd_ < 0) return PathFail("read", name_, EBADF);
  for (;;) {
    ssize_t n = pread(fd_, buf.data(), buf.size(), offset);
    // One pread, retried only on EINTR; a short count is returned as it is, unlike in ReadFullAt.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return PathFail("read", name_);
  }
}

base::Status File::SetTimes(FileTime atime, FileTime mtime) const {
  if (fd_ < 0) return PathFail("chtimes", name_, EBADF);
  // futimens takes the access time first, then the modification time.
  struct timespec ts[2] = {ToTimespec(atime), ToTimespec(mtime)};
  if (futimens(fd_, ts) != 0) return PathFail("chtimes", name_);
  return {};
}

base::Status File::Close() {
  if (fd_ < 0) return PathFail("close", name_, EBADF);
  int fd = fd_;
  // fd_ is cleared before close, so even a failed Close leaves the File owning nothing, and the
  // destructor cannot close a number that has since been reused.
  fd_ = -1;
  // Linux frees the descriptor even when close reports EINTR: never retry.
  if (::close(fd) != 0 && errno != EINTR) return PathFail("close", name_);
  return {};
}

base::Result<File> OpenFolder(const std::filesystem::path& path) {
  int fd = RetryOpenat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return PathFail("open", path.string());
  return File(fd, path.string());
}

base::Result<File> OpenFolderAt(const File& dir, const std::string& name) {
  std::string path = Join(dir.name(), name);
  // O_NOFOLLOW makes a link at name fail instead of opening its target.
  int fd = RetryOpenat(dir.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return PathFail("open", path);
  return File(fd, path);
}

uint32_t ProcessUmask() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (f != nullptr) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
      // Reading the Umask line learns the mask without changing it, so no other thread can create
      // a file under a wrong mask in the meantime.
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(f);
    if (found) return mask & 0777;
  }
  // Without /proc: set and restore at once (not safe against other threads
  // creating files in between, hence only the fallback).
  mode_t old = umask(022);
  umask(old);
  return old & 0777;
}

base::Result<File> OpenFolderPath(const std::filesystem::path& path) {
  // O_PATH opens a folder that may be searched but not read; the handle is good only as a base for
  // ...at calls.
  int fd = RetryOpenat(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return PathFail("open", path.string());
  return File(fd, path.string());
}

base::Result<File> OpenFolderPathAt(const File& dir, const std::string& name) {
  std::string path = Join(dir.name(), name);
  int fd = RetryOpenat(dir.fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return PathFail("open", path);
  return File(fd, path);
}

base::Status CreateFolders(const std::filesystem::path& path, uint32_t mode) {
  std::error_code ec;
  // The path is made absolute and normalized first, so the walk below starts at "/" and meets no
  // ".." parts.
  std::filesystem::path abs = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return PathFail("mkdir", path.string(), ec.value());
  // Links among folders that already exist are followed (they are the
  // user's own layout); a folder we create is entered without following.
  // Most calls find the whole chain made (the log folder at every start),
  // which one open tells without trying to make each folder again.
  if (int fd = RetryOpenat(AT_FDCWD, abs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0); fd >= 0) {
    ::close(fd);
    return {};
  }
  auto cur = OpenFolderPath("/");
  if (!cur) return std::unexpected(cur.error());
  std::filesystem::path walked = "/";
  for (const auto& part : abs.relative_path()) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    walked /= name;
    bool made = false;
    // EEXIST is not an error: the folder, or a link to one, is then opened below.
    if (mkdirat(cur->fd(), name.c_str(), mode) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      return PathFail("mkdir", path.string());
    }
    // A folder that already existed may be reached through a link. One made here is opened with
    // O_NOFOLLOW, so a link swapped in after mkdirat fails the open.
    int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0);
    int fd = RetryOpenat(cur->fd(), name.c_str(), flags, 0);
    if (fd < 0) return PathFail("mkdir", path.string());
    File next(fd, walked.string());
    // mkdir masks the mode with the umask; set exactly what was asked for.
    // Through the handle, so it is the folder just made that changes.
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (made && chmod(proc.c_str(), mode) != 0 &&
        (errno != ENOENT || fchmodat(cur->fd(), name.c_str(), mode, 0) != 0)) {
      return PathFail("chmod", walked.string());
    }
    // Moving next into cur closes the previous folder's handle; the new handle is the base for the
    // next mkdirat.
    cur = std::move(next);
  }
  return {};
}

base::Result<File> Open(const std::filesystem::path& path, const OpenOptions& opt) {
  int fd = RetryOpenat(AT_FDCWD, path.c_str(), Flags(opt), opt.mode);
  if (fd < 0) return PathFail("open", path.string());
  // Flags(opt) is computed again because F_SETFL needs the open's status flags without O_NONBLOCK.
  // A FIFO or a device keeps O_NONBLOCK.
  ClearNonblockIfRegular(fd, Flags(opt));
  return File(fd, path.string());
}

base::Error NotRegularError(const std::string& op, const std::string& path) {
  // The PathError carries errno 0, since no system call failed.
  return base::Error::Typed(op + " " + base::PrintableName(path) + ": not a regular file",
                           base::PathError{op, path, 0});
}

base::Result<File> OpenRegular(const std::filesystem::path& path, bool follow_links, bool direct) {
  OpenOptions opt;
  opt.follow_links = follow_links;
  opt.direct = direct;
  int fd = RetryOpenat(AT_FDCWD, path.c_str(), Flags(opt), 0);
  if (fd < 0) return PathFail("open", path.string());
  File f(fd, path.string());
  auto info = f.Stat();
  if (!info) return std::unexpected(info.error());
  // A folder gets EISDIR, and any other file that is not regular gets a not-regular-file error.
  // Because the open was non-blocking, a FIFO is refused instead of waited on.
  if (info->IsFolder()) return PathFail("open", path.string(), EISDIR);
  if (!info->IsRegular()) return base::Fail(NotRegularError("open", path.string()));
  ClearNonblock(fd, Flags(opt));
  return f;
}

base::Result<OpenedFile> OpenRegularWithInfo(const std::filesystem::path& path,
                                             bool follow_links) {
  OpenOptions opt;
  opt.follow_links = follow_links;
  int fd = RetryOpenat(AT_FDCWD, path.c_str(), Flags(opt), 0);
  if (fd < 0) return PathFail("open", path.string());
  OpenedFile opened{File(fd, path.string()), {}};
  auto info = opened.file.Stat();
  if (!info) return std::unexpected(info.error());
  if (info->IsFolder()) return PathFail("open", path.string(), EISDIR);
  if (!info->IsRegular()) return base::Fail(NotRegularError("open", path.string()));
  ClearNonblock(fd, Flags(opt));
  opened.info = *info;
  return opened;
}

base::Result<OpenedFile> OpenAt(const File& dir, const std::string& name, std::string display,
                                bool direct) {
  // name must be a single entry of dir: an empty name, a slash, "." or ".." is refused with EINVAL
  // before any open.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return PathFail("open", display, EINVAL);
  }
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (direct ? O_DIRECT : 0);
  int fd = RetryOpenat(dir.fd(), name.c_str(), flags | O_NONBLOCK, 0);
  if (fd < 0) return PathFail("open", display);
  OpenedFile opened{File(fd, std::move(display)), {}};
  auto info = opened.file.Stat();
  if (!info) return std::unexpected(info.error());
  // The only status flags asked for are O_NONBLOCK and O_DIRECT: one call
  // without reading them first clears the one.
  if (info->IsRegular() && fcntl(fd, F_SETFL, direct ? O_DIRECT : 0) != 0) {
    return PathFail("fcntl", opened.file.name());
  }
  opened.info = *info;
  return opened;
}

base::Result<OpenedFile> OpenRegularAt(const File& dir, const std::string& name,
                                        std::string display) {
  auto opened = OpenAt(dir, name, std::move(display));
  if (!opened) return opened;
  // OpenRegularAt asks for no O_DIRECT, and after the open it turns a folder or any other
  // non-regular entry into an error.
  if (opened->info.IsFolder()) return PathFail("open", opened->file.name(), EISDIR);
  if (!opened->info.IsRegular()) return base::Fail(NotRegularError("open", opened->file.name()));
  return opened;
}

base::Result<File> OpenBeneath(const File& dir, const std::string& rel, const OpenOptions& opt) {
  int flags = Flags(opt);
  // An exclusive create makes a new regular file or fails: it never opens
  // a FIFO, so it needs no non-blocking open, nor a call to undo one.
  const bool made = opt.create && opt.exclusive;
  if (made) flags &= ~O_NONBLOCK;
  mode_t mode = opt.create ? opt.mode : 0;
  File f;
  if (!force_no_openat2.load()) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = mode;
    // RESOLVE_BENEATH refuses any path that would leave dir by "..", by an absolute name or
    // through a link. RESOLVE_NO_SYMLINKS refuses links anywhere in the path, not only in the last
    // part.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    do {
      fd = syscall(SYS_openat2, dir.fd(), rel.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      f = File(static_cast<int>(fd), Join(dir.name(), rel));
    } else if (errno != ENOSYS) {
      return PathFail("open", Join(dir.name(), rel));
    }
  }
  if (!f.is_open()) {
    auto r = OpenByComponents(dir, rel, flags, mode);
    if (!r) return r;
    f = std::move(*r);
  }
  if (!made) ClearNonblockIfRegular(f.fd(), flags);
  return f;
}

namespace {

// The components of a relative path; ".." or an absolute path is refused.
base::Result<std::vector<std::string>> Components(const File& dir, const std::string& rel) {
  std::vector<std::string> parts;
  // Unlike OpenByComponents, this allows an empty name, which gives no parts; OpenFolderBeneath
  // then returns a copy of dir.
  if (!rel.empty() && rel.front() == '/') return PathFail("open", Join(dir.name(), rel), EXDEV);
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    if (part == "..") return PathFail("open", Join(dir.name(), rel), EXDEV);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

base::Error LinkMet(const std::string& path) {
  // ELOOP is set as the errno, so callers that test it see a link, while the text explains the
  // refusal.
  auto e = base::Error::Typed(path + " is a symbolic link; nothing is written through links",
                              base::PathError{"open", path, ELOOP});
  e.SetErrno(ELOOP);
  return e;
}

// Opens one folder by name, never following a link; a folder that may only
// be searched is opened as an O_PATH handle.
int OpenOneFolder(int dirfd, const std::string& name) {
  int fd = RetryOpenat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  // A folder without read permission gives EACCES and is retried as O_PATH, which needs only
  // search permission. That handle can still serve as the base of the next openat.
  if (fd < 0 && errno == EACCES) {
    fd = RetryOpenat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  }
  return fd;
}

}  // namespace

base::Result<File> OpenFolderBeneath(const File& dir, const std::string& rel, bool create,
                                     uint32_t mode) {
  auto parts = Components(dir, rel);
  if (!parts) return std::unexpected(parts.error());
  std::string path = dir.name();
  File cur;
  int curfd = dir.fd();
  for (const auto& name : *parts) {
    path = Join(path, name);
    int fd = OpenOneFolder(curfd, name);
    if (fd < 0 && errno == ENOENT && create) {
      if (mkdirat(curfd, name.c_str(), mode) == 0) {
        fd = OpenOneFolder(curfd, name);
        // fchmod through the handle sets the mode on the folder just opened; if it fails, the
        // folder keeps the mode narrowed by the umask.
        if (fd >= 0) (void)fchmod(fd, mode);  // the umask must not narrow it
      } else if (errno == EEXIST) {
        fd = OpenOneFolder(curfd, name);  // made by someone else meanwhile
      } else {
        return PathFail("mkdir", path);
      }
    }
    if (fd < 0) {
      // errno is saved before fstatat can change it. Looking at the name without following links
      // then tells a link or a non-folder apart from other failures, which report the open's
      // errno.
      int err = errno;
      struct stat st {};
      if (fstatat(curfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return base::Fail(LinkMet(path));
        if (!S_ISDIR(st.st_mode)) return PathFail("mkdir", path, ENOTDIR);
      }
      return PathFail("open", path, err);
    }
    cur = File(fd, path);
    curfd = fd;
  }
  if (!cur.is_open()) {
    // With no parts, rel named dir itself ("" or "."). A close-on-exec duplicate is returned, so
    // the caller owns a handle of its own.
    int fd = fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return PathFail("open", path);
    cur = File(fd, path);
  }
  return cur;
}

base::Result<FileInfo> LstatBeneath(const File& dir, const std::string& rel) {
  auto slash = rel.rfind('/');
  // A name without a slash is looked up directly in dir. Otherwise its folder is opened beneath
  // dir without creating anything, so no link on the way is followed.
  if (slash == std::string::npos) return LstatAt(dir, rel);
  auto folder = OpenFolderBeneath(dir, rel.substr(0, slash), false);
  if (!folder) return std::unexpected(folder.error());
  return LstatAt(*folder, rel.substr(slash + 1));
}

base::Result<File> Reopen(const File& file) {
  std::string proc = "/proc/self/fd/" + std::to_string(file.fd());
  // Opening /proc/self/fd/N makes a new read-only open file with its own read offset, even when
  // the original handle was O_PATH.
  int fd = RetryOpenat(AT_FDCWD, proc.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT) {
    // Without /proc, a duplicate of the descriptor is the same open file.
    fd = fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return PathFail("open", file.name());
  // F_SETFL ignores the access mode, so only O_NONBLOCK is dropped, and only for a regular file.
  ClearNonblockIfRegular(fd, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return File(fd, file.name());
}

base::Result<FileInfo> LstatAt(const File& dir, const std::string& name) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
  if (fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return PathFail("lstat", Join(dir.name(), name));
  }
  return ToInfo(st);
}

base::Result<FileInfo> Lstat(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return PathFail("lstat", path.string());
  return ToInfo(st);
}

base::Result<FileInfo> Stat(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return PathFail("stat", path.string());
  return ToInfo(st);
}

base::Status CheckOwnFolder(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return PathFail("lstat", path.string());
  const std::string shown = base::PrintableName(path.string());
  if (S_ISLNK(st.st_mode)) {
    return base::Fail(shown + " is a symbolic link; Tallyvane never follows a link in place of "
                              "a folder of its own");
  }
  if (!S_ISDIR(st.st_mode)) return PathFail("open", path.string(), ENOTDIR);
  // The folder must belong to the effective user and must not be writable by group or others (bits
  // 022): 0700 and 0755 pass, 0775 fails.
  if (st.st_uid != geteuid()) {
    return base::Fail(shown + " belongs to another user; Tallyvane keeps its state only in "
                              "folders of its own");
  }
  if ((st.st_mode & 022) != 0) {
    return base::Fail(shown + " may be changed by other users; Tallyvane keeps its state only "
                              "in folders no one else can write");
  }
  return {};
}

base::Status MkdirAt(const File& dir, const std::string& name, uint32_t mode) {
  if (mkdirat(dir.fd(), name.c_str(), mode) != 0) return PathFail("mkdir", Join(dir.name(), name));
  return {};
}

base::Status RenameAt(const File& dir, const std::string& from, const std::string& to) {
  // Both names are taken in the same folder, and the error names both paths.
  if (renameat(dir.fd(), from.c_str(), dir.fd(), to.c_str()) != 0) {
    return LinkFail("rename", Join(dir.name(), from), Join(dir.name(), to));
  }
  return {};
}

base::Status UnlinkAt(const File& dir, const std::string& name) {
  if (unlinkat(dir.fd(), name.c_str(), 0) != 0) return PathFail("remove", Join(dir.name(), name));
  return {};
}

base::Status SetTimes(const std::filesystem::path& path, FileTime atime, FileTime mtime) {
  struct timespec ts[2] = {ToTimespec(atime), ToTimespec(mtime)};
  // AT_SYMLINK_NOFOLLOW sets the times of a link itself instead of its target's.
  if (utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) {
    return PathFail("chtimes", path.string());
  }
  return {};
}

void StartWriteback(const File& file, int64_t offset, int64_t length) {
  // A hint to start writing early; the flush that counts comes later.
  (void)sync_file_range(file.fd(), offset, length, SYNC_FILE_RANGE_WRITE);
}

void FinishWriteback(const File& file, int64_t offset, int64_t length) {
  // Only eases the page cache; durability is the caller's own Sync.
  (void)sync_file_range(
      file.fd(), offset, length,
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  // A cache hint; nothing depends on it.
  (void)posix_fadvise(file.fd(), offset, length, POSIX_FADV_DONTNEED);
}

void Advise(const File& file, Advice advice) {
  // Any advice other than kSequential is sent as DONTNEED; an offset and length of 0 cover the
  // whole file.
  int a = advice == Advice::kSequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_DONTNEED;
  (void)posix_fadvise(file.fd(), 0, 0, a);  // a cache hint; nothing depends on it
}

namespace testhooks {
// Lets tests run the component walk on kernels that do have openat2.
void ForceNoOpenat2(bool on) { force_no_openat2.store(on); }
}  // namespace testhooks

}  // namespace tallyvane::platform
