// XXH3's block loop on processors other than x86-64: the one xxHash picks
// for the build's target.
#include <new>

#include "hash/xxh3_update.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tallyvane::hash {
namespace {

void UpdatePortable(XXH3State& s, const uint8_t* p, size_t n) {
  XXH3_64bits_update(std::launder(reinterpret_cast<XXH3_state_t*>(s.bytes)), p, n);
}

}  // namespace

std::span<const XXH3Variant> XXH3Variants() {
  static const XXH3Variant variants[] = {{"portable", UpdatePortable}};
  return variants;
}

}  // namespace tallyvane::hash
