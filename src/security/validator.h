// Validator: checks of user input before any file is opened. Every refusal is
// a coded error (errors::TallyvaneError) inside the returned base::Error.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace tallyvane::security {

inline constexpr size_t kMaxPathBytes = 4096;

class Validator {
 public:
  // `max_file_size` in bytes; 0 or less means no limit.
  explicit Validator(int64_t max_file_size = 0) : max_file_size_(max_file_size) {}

  // The path is not empty, not too long, free of NUL and control characters
  // (tab, line feed and carriage return allowed), exists and can be read;
  // a folder must be listable.
  [[nodiscard]] base::Status ValidateFilePath(std::string_view path) const;
  // One of the 16 accepted spellings, ignoring surrounding blanks and case.
  [[nodiscard]] base::Status ValidateAlgorithm(std::string_view name) const;
  // The path exists and a file is not larger than the maximum.
  [[nodiscard]] base::Status ValidateFileSize(std::string_view path) const;

 private:
  int64_t max_file_size_;
};

// The expected hash text has the algorithm's hexadecimal length and only
// hexadecimal digits.
[[nodiscard]] base::Status ValidateHashString(std::string_view hash, std::string_view algorithm);

// How a failure to read a path's information becomes a coded error; `err`
// is the errno of the failure, `directory` says whether it came from listing
// a folder. Exposed for tests: as root, permission failures cannot be made.
[[nodiscard]] base::Error AccessError(const base::Error& failure, int err, std::string_view path,
                                      bool directory);

}  // namespace tallyvane::security
