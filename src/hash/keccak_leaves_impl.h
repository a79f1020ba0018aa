// The leaf hashing shared by the vector backends, instantiated once per
// instruction set in a file built for it. `Ops` adds to the round operations
// Load(leaves, offset): lane i holds the 64-bit word at offset in leaf i.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hash/keccak_lanes.h"
#include "hash/keccak_round.h"

namespace tallyvane::hash::keccak {

inline constexpr size_t kLeafRate = 168;  // TurboSHAKE128's rate in bytes

template <class Ops>
void LeafChainValues(const uint8_t* leaves, uint8_t* cvs) {
  using V = typename Ops::V;
  constexpr size_t kWords = kLeafRate / 8;
  constexpr size_t kFullBlocks = kLeafBytes / kLeafRate;       // 48
  constexpr size_t kTailWords = (kLeafBytes % kLeafRate) / 8;  // 16
  V a[25];
  for (V& lane : a) lane = Ops::Broadcast(0);
  for (size_t block = 0; block < kFullBlocks; ++block) {
    for (size_t w = 0; w < kWords; ++w) {
      a[w] = Ops::Xor(a[w], Ops::Load(leaves, block * kLeafRate + 8 * w));
    }
    Permute<Ops>(a, 12);
  }
  for (size_t w = 0; w < kTailWords; ++w) {
    a[w] = Ops::Xor(a[w], Ops::Load(leaves, kFullBlocks * kLeafRate + 8 * w));
  }
  // Domain byte 0x0B right after the leaf, the final padding bit at the end
  // of the block.
  a[kTailWords] = Ops::Xor(a[kTailWords], Ops::Broadcast(0x0B));
  a[kWords - 1] = Ops::Xor(a[kWords - 1], Ops::Broadcast(0x8000000000000000));
  Permute<Ops>(a, 12);
  Ops::StoreChainValues(a, cvs);
}

}  // namespace tallyvane::hash::keccak
