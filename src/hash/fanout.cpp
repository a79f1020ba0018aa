#include "hash/fanout.h"

#include <algorithm>

namespace tallyvane::hash {
namespace {

// Pieces in flight: enough for the reader to stay ahead of uneven hashers.
constexpr size_t kThreadedSlots = 4;

}  // namespace

HashFanOut::HashFanOut(std::span<const Algorithm> algorithms, size_t chunk, bool threaded) {
  for (const Algorithm& a : algorithms) hashers_.push_back(NewHasher(a));
  threaded = threaded && hashers_.size() > 1;
  slots_.resize(threaded ? kThreadedSlots : 1, std::vector<uint8_t>(chunk));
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
  if (threads_.empty()) return slots_[0];
  std::unique_lock lock(mu_);
  // The slot to fill was last used by piece committed_ - slots; every hasher
  // must be past it.
  space_.wait(lock, [&] {
    return committed_ - *std::min_element(done_.begin(), done_.end()) < slots_.size();
  });
  return slots_[committed_ % slots_.size()];
}

void HashFanOut::Commit(size_t n) {
  if (threads_.empty()) {
    std::span<const uint8_t> piece(slots_[0].data(), n);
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
    hasher.Write(std::span<const uint8_t>(slots_[slot].data(), n));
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
