#include "hash/keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tallyvane::hash::keccak {
namespace {

static_assert(std::endian::native == std::endian::little,
              "lanes are absorbed as little-endian words");

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

// The lanes visited by the combined rho and pi steps, starting from lane 1,
// and the rotation each one receives.
constexpr int kPiLane[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                             15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};
constexpr int kRho[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                          27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};

inline void Round(State& a, uint64_t rc) {
  uint64_t c[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) {
    uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
    for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
  }
  uint64_t carried = a[1];
#pragma GCC unroll 24
  for (int i = 0; i < 24; ++i) {
    uint64_t next = a[kPiLane[i]];
    a[kPiLane[i]] = std::rotl(carried, kRho[i]);
    carried = next;
  }
#pragma GCC unroll 5
  for (int y = 0; y < 25; y += 5) {
    uint64_t row[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) row[x] = a[y + x];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
  }
  a[0] ^= rc;
}

class Keccak256 final : public Hasher {
 public:
  void Write(std::span<const uint8_t> data) override { sponge_.Absorb(data); }
  std::vector<uint8_t> Sum() const override {
    Sponge copy = sponge_;
    std::vector<uint8_t> out(32);
    copy.Finish(0x01, out);
    return out;
  }
  void Reset() override { sponge_.Reset(); }
  size_t Size() const override { return 32; }
  size_t BlockSize() const override { return 136; }

 private:
  Sponge sponge_{136, 24};
};

}  // namespace

void Permute(State& a, int rounds) {
  for (int r = 24 - rounds; r < 24; ++r) Round(a, kRoundConstants[r]);
}

void Sponge::XorBytes(size_t offset, std::span<const uint8_t> data) {
  auto* bytes = reinterpret_cast<uint8_t*>(a_.data()) + offset;
  for (size_t i = 0; i < data.size(); ++i) bytes[i] ^= data[i];
}

void Sponge::Absorb(std::span<const uint8_t> data) {
  if (pos_ != 0) {
    size_t n = std::min(rate_ - pos_, data.size());
    XorBytes(pos_, data.first(n));
    pos_ += n;
    data = data.subspan(n);
    if (pos_ < rate_) return;
    Permute(a_, rounds_);
    pos_ = 0;
  }
  const size_t lanes = rate_ / 8;
  while (data.size() >= rate_) {
    for (size_t i = 0; i < lanes; ++i) {
      uint64_t lane;
      std::memcpy(&lane, data.data() + 8 * i, 8);
      a_[i] ^= lane;
    }
    Permute(a_, rounds_);
    data = data.subspan(rate_);
  }
  XorBytes(0, data);
  pos_ = data.size();
}

void Sponge::Finish(uint8_t domain, std::span<uint8_t> out) {
  auto* bytes = reinterpret_cast<uint8_t*>(a_.data());
  bytes[pos_] ^= domain;
  bytes[rate_ - 1] ^= 0x80;
  Permute(a_, rounds_);
  while (!out.empty()) {
    size_t n = std::min(rate_, out.size());
    std::memcpy(out.data(), bytes, n);
    out = out.subspan(n);
    if (!out.empty()) Permute(a_, rounds_);
  }
}

void Sponge::Reset() {
  a_.fill(0);
  pos_ = 0;
}

std::unique_ptr<Hasher> NewKeccak256() { return std::make_unique<Keccak256>(); }

}  // namespace tallyvane::hash::keccak
