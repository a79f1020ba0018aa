// File information the Linux way: lstat/stat results with the device and
// inode that make up a file's identity, and the modification time in
// nanoseconds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "base/format.h"

namespace tallyvane::platform {

struct FileInfo {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // type and permission bits
  int64_t size = 0;
  base::SysTime mod_time{};

  bool IsDir() const;
  bool IsRegular() const;
  bool IsSymlink() const;
};

// The entry itself, links not followed; fails with "lstat PATH: reason".
[[nodiscard]] base::Result<FileInfo> Lstat(const std::filesystem::path& path);
// Following links; fails with "stat PATH: reason".
[[nodiscard]] base::Result<FileInfo> Stat(const std::filesystem::path& path);

// True when both describe the same file system object (device and inode).
bool SameFile(const FileInfo& a, const FileInfo& b);

}  // namespace tallyvane::platform
