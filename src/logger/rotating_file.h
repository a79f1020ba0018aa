// The log file: redacted lines appended at the end, moved aside to one
// ".old" generation when it would grow past its limit. Several processes may
// append and rotate the same file at once without losing a line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/error.h"
#include "platform/append_file.h"

namespace tallyvane::logger {

inline constexpr int64_t kDefaultMaxSize = 10 * 1024 * 1024;

class RotatingFile {
 public:
  // Creates the folder, moves an existing file of at least `max_size` bytes
  // aside and opens the file for appending. A limit of 0 or less means
  // 10 MiB. Errors: "failed to create log directory: ...", "failed to rotate
  // log: ..." or "failed to open log file: ...".
  [[nodiscard]] static base::Result<std::unique_ptr<RotatingFile>> Open(
      const std::filesystem::path& path, int64_t max_size);

  // Appends the redacted bytes, rotating first when they would take the file
  // past the limit. After the file could not be reopened, every later write
  // is dropped and reported as done.
  [[nodiscard]] base::Status Write(std::string_view data);

  [[nodiscard]] base::Status Close();
  const std::filesystem::path& Path() const { return path_; }

 private:
  RotatingFile(std::filesystem::path path, int64_t max_size)
      : path_(std::move(path)), max_size_(max_size) {}
  [[nodiscard]] base::Status Reopen();
  [[nodiscard]] base::Status RotateIf(int64_t incoming, bool at_open);

  std::mutex mu_;
  std::filesystem::path path_;
  int64_t max_size_;
  platform::AppendFile f_;
  int64_t size_ = 0;
};

// The path with ".old" appended.
std::filesystem::path OldPath(const std::filesystem::path& path);

}  // namespace tallyvane::logger
