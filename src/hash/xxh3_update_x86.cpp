// XXH3's block loop for SSE2, AVX2 and AVX-512, each compiled for its
// instruction set by a target attribute, so the file runs on any x86-64
// processor and the widest loop the processor has is chosen at run time.
#include <immintrin.h>

#include <new>

#include "hash/cpu_features.h"
#include "hash/xxh3_update.h"

#define XXH_INLINE_ALL
#define XXH_ACC_ALIGN 64
#define XXH_DISPATCH_AVX2 1
#define XXH_DISPATCH_AVX512 1
#define XXH_TARGET_AVX2 __attribute__((__target__("avx2")))
#define XXH_TARGET_AVX512 __attribute__((__target__("avx512f")))
#include <xxhash.h>

namespace tallyvane::hash {
namespace {

static_assert(sizeof(XXH3_state_t) <= sizeof(XXH3State));
static_assert(alignof(XXH3_state_t) <= alignof(XXH3State));

XXH3_state_t* State(XXH3State& storage) {
  return std::launder(reinterpret_cast<XXH3_state_t*>(storage.bytes));
}

XXH_TARGET_AVX512 void UpdateAvx512(XXH3State& s, const uint8_t* p, size_t n) {
  XXH3_update(State(s), p, n, XXH3_accumulate_512_avx512, XXH3_scrambleAcc_avx512);
}
XXH_TARGET_AVX2 void UpdateAvx2(XXH3State& s, const uint8_t* p, size_t n) {
  XXH3_update(State(s), p, n, XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
}
void UpdateSse2(XXH3State& s, const uint8_t* p, size_t n) {
  XXH3_update(State(s), p, n, XXH3_accumulate_512_sse2, XXH3_scrambleAcc_sse2);
}

}  // namespace

std::span<const XXH3Variant> XXH3Variants() {
  static const std::vector<XXH3Variant> variants = [] {
    std::vector<XXH3Variant> out;
    if (Cpu().avx512f) out.push_back({"avx512", UpdateAvx512});
    if (Cpu().avx2) out.push_back({"avx2", UpdateAvx2});
    out.push_back({"sse2", UpdateSse2});
    return out;
  }();
  return variants;
}

}  // namespace tallyvane::hash
