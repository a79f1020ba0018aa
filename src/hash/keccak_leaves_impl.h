// The leaf hashing shared by the vector backends, instantiated once per
// instruction set in a file built for it. `Ops` adds to the round operations
// Absorb<words>(a, p): XORs into a[w], for w below `words`, the vector whose
// lane i is the 64-bit word w at p in leaf i (leaves kLeafBytes apart); and
// StoreChainValues(a, cvs).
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
    Ops::template Absorb<kWords>(a, leaves + block * kLeafRate);
    Permute<Ops>(a, 12);
  }
  Ops::template Absorb<kTailWords>(a, leaves + kFullBlocks * kLeafRate);
  // Domain byte 0x0B right after the leaf, the final padding bit at the end
  // of the block.
  a[kTailWords] = Ops::Xor(a[kTailWords], Ops::Broadcast(0x0B));
  a[kWords - 1] = Ops::Xor(a[kWords - 1], Ops::Broadcast(0x8000000000000000));
  Permute<Ops>(a, 12);
  Ops::StoreChainValues(a, cvs);
}

}  // namespace tallyvane::hash::keccak
