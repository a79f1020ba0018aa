#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tallyvane::platform {

// A destructor cannot report; callers that care call Close.
AppendFile::~AppendFile() { (void)Close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    (void)Close();  // a move cannot report; callers that care call Close first
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// Opened for reading too, only because a shared lock needs a readable
// descriptor; nothing is ever read. A file we may only write is still
// appended to, then without shared locks.
base::Result<AppendFile> AppendFile::Open(const std::filesystem::path& path, unsigned perm) {
  // Never through a link: one planted at the log's name would make every
  // run append to whatever file it points at.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, perm);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return base::Fail(base::MakePathError("open", path.string(), errno));
  return AppendFile(fd, path.string());
}

base::Status AppendFile::Write(std::string_view data) {
  if (fd_ < 0) return base::Fail(base::MakePathError("write", path_, EBADF));
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::MakePathError("write", path_, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Result<int64_t> AppendFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    return base::Fail(base::MakePathError("stat", path_, fd_ < 0 ? EBADF : errno));
  }
  return static_cast<int64_t>(st.st_size);
}

base::Status AppendFile::Sync() const {
  if (fd_ < 0) return base::Fail(base::MakePathError("sync", path_, EBADF));
  if (::fsync(fd_) != 0) return base::Fail(base::MakePathError("sync", path_, errno));
  return {};
}

base::Result<char> AppendFile::LastByte() const {
  auto size = Size();
  if (!size) return std::unexpected(size.error());
  if (*size == 0) return base::Fail(base::MakePathError("read", path_, ENODATA));
  char c = 0;
  ssize_t n;
  do {
    n = ::pread(fd_, &c, 1, *size - 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return base::Fail(base::MakePathError("read", path_, n < 0 ? errno : ENODATA));
  return c;
}

bool AppendFile::IsAt(const std::filesystem::path& path) const {
  struct stat mine {
  }, named{};
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

base::Status AppendFile::Lock(bool exclusive) {
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) return base::Fail(base::MakePathError("lock", path_, errno));
  }
  return {};
}

void AppendFile::Unlock() {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  (void)::fcntl(fd_, F_OFD_SETLK, &fl);  // closing the file drops the lock as well
}

base::Status AppendFile::Close() {
  if (fd_ < 0) return {};
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return base::Fail(base::MakePathError("close", path_, errno));
  return {};
}

}  // namespace tallyvane::platform
