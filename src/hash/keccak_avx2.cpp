// Four KangarooTwelve leaves at once in AVX2 registers. Built with -mavx2 and
// called only when the processor has AVX2; it includes no standard header
// with inline functions, so no AVX2 code can stand in for code used elsewhere.
#include <immintrin.h>

#include "hash/keccak_leaves_impl.h"

namespace tallyvane::hash::keccak {
namespace {

struct Avx2Ops {
  using V = __m256i;
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Xor5(V a, V b, V c, V d, V e) { return Xor(Xor(Xor(a, b), Xor(c, d)), e); }
  static V Chi(V a, V b, V c) { return Xor(a, _mm256_andnot_si256(b, c)); }
  template <int n>
  static V Rol(V a) {
    return _mm256_or_si256(_mm256_slli_epi64(a, n), _mm256_srli_epi64(a, 64 - n));
  }
  static V Broadcast(uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
  // Four words of each of the four leaves at once, transposed so that each
  // vector holds one word position of all four.
  template <size_t words>
  static void Absorb(V* a, const uint8_t* p) {
    for (size_t w = 0; w + 4 <= words; w += 4) {
      const V r0 = LoadU(p + 8 * w);
      const V r1 = LoadU(p + kLeafBytes + 8 * w);
      const V r2 = LoadU(p + 2 * kLeafBytes + 8 * w);
      const V r3 = LoadU(p + 3 * kLeafBytes + 8 * w);
      const V t0 = _mm256_unpacklo_epi64(r0, r1);  // words w, w+2 of leaves 0, 1
      const V t1 = _mm256_unpackhi_epi64(r0, r1);  // words w+1, w+3 of leaves 0, 1
      const V t2 = _mm256_unpacklo_epi64(r2, r3);
      const V t3 = _mm256_unpackhi_epi64(r2, r3);
      a[w] = Xor(a[w], _mm256_permute2x128_si256(t0, t2, 0x20));
      a[w + 1] = Xor(a[w + 1], _mm256_permute2x128_si256(t1, t3, 0x20));
      a[w + 2] = Xor(a[w + 2], _mm256_permute2x128_si256(t0, t2, 0x31));
      a[w + 3] = Xor(a[w + 3], _mm256_permute2x128_si256(t1, t3, 0x31));
    }
    if constexpr (words % 4 != 0) {
      for (size_t w = words / 4 * 4; w < words; ++w) {
        const uint8_t* q = p + 8 * w;
        a[w] = Xor(a[w], _mm256_set_epi64x(Word(q + 3 * kLeafBytes), Word(q + 2 * kLeafBytes),
                                           Word(q + kLeafBytes), Word(q)));
      }
    }
  }
  static V LoadU(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void StoreChainValues(const V* a, uint8_t* cvs) {
    // Lanes 0-3 of each state, transposed so each leaf's 32 bytes are together.
    V t0 = _mm256_unpacklo_epi64(a[0], a[1]);  // leaf 0 w0 w1 | leaf 2 w0 w1
    V t1 = _mm256_unpackhi_epi64(a[0], a[1]);  // leaf 1 w0 w1 | leaf 3 w0 w1
    V t2 = _mm256_unpacklo_epi64(a[2], a[3]);
    V t3 = _mm256_unpackhi_epi64(a[2], a[3]);
    auto* out = reinterpret_cast<__m256i*>(cvs);
    _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(t0, t2, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(t1, t3, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(t0, t2, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(t1, t3, 0x31));
  }
  static long long Word(const uint8_t* p) {
    long long w;
    __builtin_memcpy(&w, p, 8);
    return w;
  }
};

void ChainValuesAvx2(const uint8_t* leaves, uint8_t* cvs) { LeafChainValues<Avx2Ops>(leaves, cvs); }

}  // namespace

extern const LeafBackend kLeafBackendAvx2 = {"avx2", 4, ChainValuesAvx2};

}  // namespace tallyvane::hash::keccak
