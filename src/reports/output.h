// Where report writers put their bytes: a sink that takes text and returns
// the error of a failed write, with a buffered front that keeps the first
// error for the final flush, and sinks into a string or an open file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::reports {

// Takes the next bytes of the output; an error stops the writer.
using Sink = std::function<base::Status(std::string_view bytes)>;

// Appends to `out`; never fails.
Sink StringSink(std::string& out);
// Writes everything to `file`.
Sink FileSink(platform::File& file);

// Collects writes in a buffer of `capacity` bytes and hands them to the sink
// when it fills and at Flush. After the first failed write nothing more is
// written; Flush returns that error.
class bufferedSink {
 public:
  static constexpr size_t kCapacity = 64 * 1024;
  explicit bufferedSink(const Sink& sink, size_t capacity = kCapacity);

  void Write(std::string_view bytes);
  [[nodiscard]] base::Status Flush();

 private:
  const Sink& sink_;
  size_t capacity_;
  std::string buffer_;
  std::optional<base::Error> err_;
};

}  // namespace tallyvane::reports
