// KangarooTwelve's leaves hashed several at a time: each backend runs
// Keccak-p[1600, 12] on as many independent states as its vectors hold lanes,
// and is offered only when the processor has its instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tallyvane::hash::keccak {

inline constexpr size_t kLeafBytes = 8192;
inline constexpr size_t kChainValueBytes = 32;

struct LeafBackend {
  const char* name;
  size_t lanes;
  // Chain values (TurboSHAKE128 with domain byte 0x0B, 32 bytes each) of
  // `lanes` whole leaves that lie one after another at `leaves`, written one
  // after another to `cvs`.
  void (*chain_values)(const uint8_t* leaves, uint8_t* cvs);
};

// The backends this processor can run, widest first; empty when only the
// one-state code applies.
std::span<const LeafBackend> LeafBackends();

}  // namespace tallyvane::hash::keccak
