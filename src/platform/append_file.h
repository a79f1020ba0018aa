// A file that several processes append to at once (the application log):
// every write lands at the current end, whole-file open-file-description
// locks let one process move the file aside while the others wait, and a
// writer can tell whether its open file is still the one at the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tallyvane::platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens (creating with `perm` when missing) for writing at the end only.
  [[nodiscard]] static base::Result<AppendFile> Open(const std::filesystem::path& path,
                                                     unsigned perm);

  bool IsOpen() const { return fd_ >= 0; }

  // Writes all bytes with one append (retrying the rest after a short write).
  [[nodiscard]] base::Status Write(std::string_view data);

  // fsync: the appended bytes reach the device.
  [[nodiscard]] base::Status Sync() const;
  // The last byte of the file (pread at size - 1); an error for an empty file.
  [[nodiscard]] base::Result<char> LastByte() const;

  // The open file's current size as the file system reports it.
  [[nodiscard]] base::Result<int64_t> Size() const;

  // True while `path` names this very open file (same device and inode);
  // false once it was renamed away, removed or replaced.
  bool IsAt(const std::filesystem::path& path) const;

  // Waits for a whole-file lock: shared for appending, exclusive for moving
  // the file aside. Locks belong to this open file, so two AppendFiles of
  // one process exclude each other as two processes do.
  [[nodiscard]] base::Status Lock(bool exclusive);
  void Unlock();

  // Closes the file; later calls see it closed.
  [[nodiscard]] base::Status Close();

 private:
  explicit AppendFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace tallyvane::platform
