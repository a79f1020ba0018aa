// XXH3's streaming block loop in one variant per vector instruction set.
// xxHash is built inline in the files that use these (its header with
// XXH_INLINE_ALL), so its state type is theirs; here it is XXH3State.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hash/xxh3_hasher.h"

namespace tallyvane::hash {

struct XXH3Variant {
  const char* name;
  // Absorbs the bytes into the XXH3 state held in `state`; 64- and 128-bit
  // XXH3 share this loop.
  void (*update)(XXH3State& state, const uint8_t* data, size_t size);
};

// The variants this processor runs, the fastest first. Every variant leaves
// the same state behind, so the choice never changes a digest.
std::span<const XXH3Variant> XXH3Variants();

// The canonical digest of `data` absorbed through `variant` (for tests).
std::vector<uint8_t> XXH3DigestUsing(const XXH3Variant& variant, bool wide,
                                     std::span<const uint8_t> data);

}  // namespace tallyvane::hash
