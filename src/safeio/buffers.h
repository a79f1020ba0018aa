// The pool of 4 MiB read-back buffers. Each starts on a 64 KiB boundary, so
// it satisfies the alignment of direct (page-cache-bypassing) reads on any
// sector size up to 64 KiB; pooling spares a copy of many files a 4 MiB
// allocation per file. Safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tallyvane::safeio {

inline constexpr size_t kVerifyBufferSize = size_t{4} << 20;
inline constexpr size_t kVerifyBufferAlignment = size_t{64} << 10;

// An owned buffer whose first byte lies on a 64 KiB boundary.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t size);
  std::span<uint8_t> span() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_;
};

// A pooled buffer, or a new one when the pool is empty.
std::unique_ptr<AlignedBuffer> GetVerifyBuffer();
// Returns a buffer for reuse; buffers of any other size are dropped, and the
// pool keeps only a few idle ones.
void PutVerifyBuffer(std::unique_ptr<AlignedBuffer> buffer);
// Idle buffers in the pool (for tests).
size_t IdleVerifyBuffers();

}  // namespace tallyvane::safeio
