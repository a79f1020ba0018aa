/*
 * Wraps xxHash's streaming XXH32 state, owned by a unique_ptr: the constructor allocates it and
 * resets it with seed 0, Write feeds bytes, and Sum32 reads the digest.
 */
#include "mhl/xxh32.h"

#include <cstdlib>

namespace tallyvane::mhl {

xxh32::xxh32() : state_(XXH32_createState()) {
  if (!state_) std::abort();  // out of memory
  XXH32_reset(state_.get(), 0);
}

void xxh32::Write(std::span<const uint8_t> data) {
  XXH32_update(state_.get(), data.data(), data.size());
}

void xxh32::Write(std::string_view data) { XXH32_update(state_.get(), data.data(), data.size()); }

uint32_t xxh32::Sum32() const { return XXH32_digest(state_.get()); }

}  // namespace tallyvane::mhl
