/*
 * Fills FileInfo from lstat or stat, keeping the device, inode, mode, size and a nanosecond
 * modification time; SameFile compares device and inode only.
 */
#include "platform/fileinfo.h"

#include <sys/stat.h>

#include <cerrno>

namespace tallyvane::platform {
namespace {

FileInfo FromStat(const struct stat& st) {
  FileInfo info;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.mode = st.st_mode;
  info.size = st.st_size;
  // Seconds and nanoseconds are added as durations, so the nanosecond part survives in the time
  // point.
  info.mod_time = base::SysTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                                std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return info;
}

}  // namespace

bool FileInfo::IsDir() const { return S_ISDIR(mode); }
bool FileInfo::IsRegular() const { return S_ISREG(mode); }
bool FileInfo::IsSymlink() const { return S_ISLNK(mode); }

base::Result<FileInfo> Lstat(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return base::Fail(base::MakePathError("lstat", path, errno));
  return FromStat(st);
}

base::Result<FileInfo> Stat(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::MakePathError("stat", path, errno));
  return FromStat(st);
}

// Two names are the same file when device and inode match, whatever their sizes or times.
bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace tallyvane::platform
