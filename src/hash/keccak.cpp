/*
 * Picks one Keccak-p[1600] permutation per process from the processor's features, then builds a
 * byte-rate sponge on it. Absorb XORs the message into the leading lanes and permutes after each
 * full rate block. Finish pads once and squeezes out as many rate blocks as the output needs. The
 * legacy Keccak-256 hasher wraps a 24-round sponge and finishes a copy on every Sum.
 */
#include "hash/keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "hash/cpu_features.h"
#include "hash/keccak_round.h"

namespace tallyvane::hash::keccak {

void PermuteBmi(uint64_t* a, int rounds);

namespace {

// The whole-block path copies 8 bytes into a native word before XORing. That matches XorBytes'
// byte order only on little-endian machines.
static_assert(std::endian::native == std::endian::little,
              "lanes are absorbed as little-endian words");

struct PortableTag;

void PermutePortable(uint64_t* a, int rounds) { Permute<WordOps<PortableTag>>(a, rounds); }

class Keccak256 final : public Hasher {
 public:
  void Write(std::span<const uint8_t> data) override { sponge_.Absorb(data); }
  std::vector<uint8_t> Sum() const override {
    // Finishing a copy lets the original keep absorbing after Sum.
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

std::span<const PermuteVariant> PermuteVariants() {
  static const std::vector<PermuteVariant> variants = [] {
    std::vector<PermuteVariant> out;
    // The BMI variant is listed only when Cpu reports bmi2, and is listed first so Permute picks
    // it.
    if (Cpu().bmi2) out.push_back({"bmi", PermuteBmi});
    out.push_back({"portable", PermutePortable});
    return out;
  }();
  return variants;
}

void Permute(State& a, int rounds) {
  // Chosen once, on the first call, and reused from then on.
  static const auto chosen = PermuteVariants().front().permute;
  chosen(a.data(), rounds);
}

void Sponge::XorBytes(size_t offset, std::span<const uint8_t> data) {
  auto* bytes = reinterpret_cast<uint8_t*>(a_.data()) + offset;
  for (size_t i = 0; i < data.size(); ++i) bytes[i] ^= data[i];
}

void Sponge::Absorb(std::span<const uint8_t> data) {
  // A partly filled block is completed first. If the data runs out before the block is full,
  // Absorb returns without permuting.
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
  // The remainder is always shorter than the rate, which keeps pos_ below rate_ for Finish. For
  // example, at rate 136 and pos_ 0, absorbing 300 bytes permutes twice and leaves pos_ = 28.
  XorBytes(0, data);
  pos_ = data.size();
}

void Sponge::Finish(uint8_t domain, std::span<uint8_t> out) {
  auto* bytes = reinterpret_cast<uint8_t*>(a_.data());
  bytes[pos_] ^= domain;
  // When pos_ is rate_ - 1, both XORs land on the same byte.
  bytes[rate_ - 1] ^= 0x80;
  Permute(a_, rounds_);
  while (!out.empty()) {
    size_t n = std::min(rate_, out.size());
    std::memcpy(out.data(), bytes, n);
    out = out.subspan(n);
    // Permutes only between output blocks, never after the last one.
    if (!out.empty()) Permute(a_, rounds_);
  }
}

void Sponge::Reset() {
  a_.fill(0);
  pos_ = 0;
}

std::unique_ptr<Hasher> NewKeccak256() { return std::make_unique<Keccak256>(); }

}  // namespace tallyvane::hash::keccak
