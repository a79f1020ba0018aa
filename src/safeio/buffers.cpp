/*
 * Keeps one process-wide, mutex-guarded list of idle read-back buffers. GetVerifyBuffer hands out
 * the most recently returned one, or allocates a fresh kVerifyBufferSize buffer when the list is
 * empty. PutVerifyBuffer takes buffers back up to kMaxIdle.
 */
#include "safeio/buffers.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace tallyvane::safeio {
namespace {

// Enough for four destinations read back at once with one spare each.
constexpr size_t kMaxIdle = 8;

struct Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<AlignedBuffer>> idle;
};

Pool& ThePool() {
  // A function-local static is built on first use, and the language makes that first construction
  // thread-safe.
  static Pool pool;
  return pool;
}

}  // namespace

AlignedBuffer::AlignedBuffer(size_t size) : size_(size) {
  // aligned_alloc expects the size to be a multiple of the alignment. 4 MiB is 64 blocks of 64
  // KiB.
  void* p = std::aligned_alloc(kVerifyBufferAlignment, size);
  // Throwing here means an AlignedBuffer never holds a null pointer.
  if (p == nullptr) throw std::bad_alloc();
  data_.reset(static_cast<uint8_t*>(p));
}

// Memory from aligned_alloc is released with free.
void AlignedBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

std::unique_ptr<AlignedBuffer> GetVerifyBuffer() {
  {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mu);
    if (!pool.idle.empty()) {
      // The lock is released at the block's end, so a new allocation happens outside the mutex.
      auto b = std::move(pool.idle.back());
      pool.idle.pop_back();
      return b;
    }
  }
  return std::make_unique<AlignedBuffer>(kVerifyBufferSize);
}

void PutVerifyBuffer(std::unique_ptr<AlignedBuffer> buffer) {
  // A dropped buffer is freed when the parameter goes out of scope.
  if (!buffer || buffer->size() != kVerifyBufferSize) return;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mu);
  // Beyond the cap, the buffer is freed as well.
  if (pool.idle.size() < kMaxIdle) pool.idle.push_back(std::move(buffer));
}

size_t IdleVerifyBuffers() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mu);
  return pool.idle.size();
}

}  // namespace tallyvane::safeio
