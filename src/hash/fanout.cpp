#include "hash/fanout.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace tallyvane::hash {
namespace {

// Pieces in flight: enough for the reader to stay ahead of uneven hashers.
constexpr size_t kThreadedSlots = 4;
// The size of a huge page on x86-64 and arm64.
constexpr size_t kHugePage = size_t{2} << 20;
// From this size on a buffer gets huge pages of its own.
constexpr size_t kMappedFrom = size_t{256} << 10;

// The last heap buffer a thread let go of, kept for its next file: a walk
// over thousands of small files then reads them all into the same pages,
// where a fresh buffer for each would land on pages the heap has not used
// yet (the walk's records keep growing it) and fault them in again.
struct Spare {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  Spare() = default;
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;
  ~Spare() { delete[] data; }
};
thread_local Spare spare;

}  // namespace

// A buffer of 256 KiB or more is mapped on its own, aligned to a huge page
// and marked for huge pages: the first read into a 4 MiB buffer then costs
// two page faults instead of 1024 (about 10 us each on a virtual machine),
// which is a tenth of the time a large file takes to hash from the page
// cache. Where huge pages are off, the mapping works as usual. Smaller
// buffers come from the heap, unfilled.
HashFanOut::Buffer::Buffer(size_t size) : size_(size) {
  if (size >= kMappedFrom) {
    const size_t whole = (size + kHugePage - 1) / kHugePage * kHugePage;
    const size_t length = whole + kHugePage;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      const auto start = reinterpret_cast<uintptr_t>(p);
      const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
      // Huge pages only speed reading up; without them it works the same.
      (void)madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
      mapped_ = p;
      mappedSize_ = length;
      data_ = reinterpret_cast<uint8_t*>(aligned);
      return;
    }
  }
  if (spare.data != nullptr && spare.capacity >= size) {
    data_ = std::exchange(spare.data, nullptr);
    capacity_ = std::exchange(spare.capacity, 0);
    return;
  }
  data_ = new uint8_t[size];
  capacity_ = size;
}

HashFanOut::Buffer::~Buffer() {
  if (mapped_ != nullptr) {
    munmap(mapped_, mappedSize_);
  } else if (data_ != nullptr && capacity_ > spare.capacity) {
    delete[] spare.data;
    spare.data = data_;
    spare.capacity = capacity_;
  } else {
    delete[] data_;
  }
}

HashFanOut::Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

HashFanOut::HashFanOut(std::span<const Algorithm> algorithms, size_t chunk, bool threaded) {
  for (const Algorithm& a : algorithms) hashers_.push_back(NewHasher(a));
  threaded = threaded && hashers_.size() > 1;
  const size_t slots = threaded ? kThreadedSlots : 1;
  slots_.reserve(slots);
  for (size_t i = 0; i < slots; ++i) slots_.emplace_back(chunk);
  lengths_.resize(slots_.size());
  if (!threaded) return;
  done_.resize(hashers_.size());
  for (size_t i = 0; i < hashers_.size(); ++i) threads_.emplace_back([this, i] { Run(i); });
}

HashFanOut::~HashFanOut() {
  {
    std::lock_guard lock(mu_);
    abandon_ = true;
  }
  Stop();
}

std::span<uint8_t> HashFanOut::Next() {
  if (threads_.empty()) return slots_[0].span();
  std::unique_lock lock(mu_);
  // The slot to fill was last used by piece committed_ - slots; every hasher
  // must be past it.
  space_.wait(lock, [&] {
    return committed_ - *std::min_element(done_.begin(), done_.end()) < slots_.size();
  });
  return slots_[committed_ % slots_.size()].span();
}

void HashFanOut::Commit(size_t n) {
  if (threads_.empty()) {
    std::span<const uint8_t> piece = slots_[0].span().first(n);
    for (auto& h : hashers_) h->Write(piece);
    return;
  }
  {
    std::lock_guard lock(mu_);
    lengths_[committed_ % slots_.size()] = n;
    ++committed_;
  }
  data_.notify_all();
}

std::vector<std::vector<uint8_t>> HashFanOut::Sums() {
  Stop();
  std::vector<std::vector<uint8_t>> out;
  for (const auto& h : hashers_) out.push_back(h->Sum());
  return out;
}

void HashFanOut::Run(size_t index) {
  Hasher& hasher = *hashers_[index];
  std::unique_lock lock(mu_);
  for (;;) {
    data_.wait(lock, [&] { return abandon_ || closing_ || done_[index] < committed_; });
    if (abandon_ || done_[index] == committed_) return;
    size_t slot = done_[index] % slots_.size();
    size_t n = lengths_[slot];
    lock.unlock();
    hasher.Write(slots_[slot].span().first(n));
    lock.lock();
    ++done_[index];
    space_.notify_one();
  }
}

void HashFanOut::Stop() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  data_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace tallyvane::hash
