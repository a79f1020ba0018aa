// Eight KangarooTwelve leaves at once in AVX-512 registers, with the rotate
// and three-input logic instructions. Built with -mavx512f and called only
// when the processor has AVX-512F; it includes no standard header with inline
// functions, so no AVX-512 code can stand in for code used elsewhere.
#include <immintrin.h>

#include "hash/keccak_leaves_impl.h"

namespace tallyvane::hash::keccak {
namespace {

struct Avx512Ops {
  using V = __m512i;
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Xor5(V a, V b, V c, V d, V e) {
    return _mm512_ternarylogic_epi64(_mm512_ternarylogic_epi64(a, b, c, 0x96), d, e, 0x96);
  }
  static V Chi(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0xD2); }
  template <int n>
  static V Rol(V a) {
    return _mm512_rol_epi64(a, n);
  }
  static V Broadcast(uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }
  // Word w of all eight leaves gathered into one vector.
  template <size_t words>
  static void Absorb(V* a, const uint8_t* p) {
    const __m512i index =
        _mm512_set_epi64(7 * kLeafBytes, 6 * kLeafBytes, 5 * kLeafBytes, 4 * kLeafBytes,
                         3 * kLeafBytes, 2 * kLeafBytes, kLeafBytes, 0);
    for (size_t w = 0; w < words; ++w) {
      a[w] = Xor(a[w], _mm512_i64gather_epi64(index, p + 8 * w, 1));
    }
  }
  static void StoreChainValues(const V* a, uint8_t* cvs) {
    const __m512i index = _mm512_set_epi64(7 * 4, 6 * 4, 5 * 4, 4 * 4, 3 * 4, 2 * 4, 4, 0);
    for (int w = 0; w < 4; ++w) {
      _mm512_i64scatter_epi64(cvs + 8 * w, index, a[w], 8);
    }
  }
};

void ChainValuesAvx512(const uint8_t* leaves, uint8_t* cvs) {
  LeafChainValues<Avx512Ops>(leaves, cvs);
}

}  // namespace

extern const LeafBackend kLeafBackendAvx512 = {"avx512", 8, ChainValuesAvx512};

}  // namespace tallyvane::hash::keccak
