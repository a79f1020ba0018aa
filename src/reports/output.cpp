/*
 * Makes Sinks from a string or an open file and implements bufferedSink. bufferedSink batches
 * writes to a sink, skips all writes after the first failure and reports that failure from Flush.
 */
#include "reports/output.h"

namespace tallyvane::reports {

Sink StringSink(std::string& out) {
  // Captures `out` by reference, so the string must outlive the sink.
  return [&out](std::string_view bytes) -> base::Status {
    out.append(bytes);
    return {};
  };
}

Sink FileSink(platform::File& file) {
  return [&file](std::string_view bytes) { return file.WriteAll(bytes); };
}

bufferedSink::bufferedSink(const Sink& sink, size_t capacity) : sink_(sink), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

void bufferedSink::Write(std::string_view bytes) {
  if (err_) return;
  // Held bytes go out first so the order of writes is kept.
  if (buffer_.size() + bytes.size() > capacity_ && !buffer_.empty()) {
    if (auto st = sink_(buffer_); !st) {
      err_ = st.error();
      return;
    }
    buffer_.clear();
  }
  // A write as large as the buffer bypasses it.
  if (bytes.size() >= capacity_) {
    if (auto st = sink_(bytes); !st) err_ = st.error();
    return;
  }
  buffer_.append(bytes);
}

base::Status bufferedSink::Flush() {
  if (!err_ && !buffer_.empty()) {
    if (auto st = sink_(buffer_); !st) err_ = st.error();
    // Cleared even on failure.
    buffer_.clear();
  }
  if (err_) return std::unexpected(*err_);
  return {};
}

}  // namespace tallyvane::reports
