// Keccak-p[1600] and the sponge built on it: one permutation serves the
// legacy Keccak-256 hash (24 rounds) and KangarooTwelve (12 rounds).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hash/algorithm.h"

namespace tallyvane::hash::keccak {

// 25 lanes of 64 bits, lane (x, y) at index x + 5y, bytes in little-endian order.
using State = std::array<uint64_t, 25>;

// Keccak-p[1600, rounds]: the last `rounds` of the 24 rounds of Keccak-f[1600],
// with the fastest variant this processor runs.
void Permute(State& a, int rounds);

// The one-state variants this processor runs, the chosen one first.
struct PermuteVariant {
  const char* name;
  void (*permute)(uint64_t* lanes, int rounds);
};
std::span<const PermuteVariant> PermuteVariants();

// A sponge with a fixed rate (bytes, a multiple of 8) and round count. Copying
// a sponge copies its whole state, so a copy can be finished while the
// original keeps absorbing.
class Sponge {
 public:
  Sponge(size_t rate, int rounds) : rate_(rate), rounds_(rounds) {}

  void Absorb(std::span<const uint8_t> data);
  // Pads with `domain` (its first bit right after the message, the final bit
  // at the end of the block) and squeezes out.size() bytes. The sponge is
  // spent afterwards until Reset.
  void Finish(uint8_t domain, std::span<uint8_t> out);
  void Reset();

 private:
  void XorBytes(size_t offset, std::span<const uint8_t> data);

  State a_{};
  size_t rate_;
  int rounds_;
  size_t pos_ = 0;  // bytes absorbed into the current block
};

// The legacy Keccak-256 hash (rate 136, domain byte 0x01), not SHA3-256.
std::unique_ptr<Hasher> NewKeccak256();

}  // namespace tallyvane::hash::keccak
