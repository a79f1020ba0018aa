// One round of Keccak-f[1600] written once for any lane type: a 64-bit word
// for one state, or a vector holding the same lane of several independent
// states. `Ops` gives Xor, Xor5, Chi (a ^ (~b & c)), Rol<n> and Broadcast.
// Included only by the files that instantiate it, each built for its own
// instruction set; it includes no standard header with inline functions.
#pragma once

#include <cstdint>

namespace tallyvane::hash::keccak {

inline constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008};

// Theta, then rho and pi together (lane (x, y) rotated into (y, 2x + 3y)),
// then chi and iota, from `in` to `out`; lane (x, y) is at index x + 5y. Each
// output row is finished before the next starts, which keeps few values live
// at once.
template <class Ops>
inline void Round(const typename Ops::V* in, typename Ops::V* out, uint64_t rc) {
  using V = typename Ops::V;
  const V c0 = Ops::Xor5(in[0], in[5], in[10], in[15], in[20]);
  const V c1 = Ops::Xor5(in[1], in[6], in[11], in[16], in[21]);
  const V c2 = Ops::Xor5(in[2], in[7], in[12], in[17], in[22]);
  const V c3 = Ops::Xor5(in[3], in[8], in[13], in[18], in[23]);
  const V c4 = Ops::Xor5(in[4], in[9], in[14], in[19], in[24]);
  const V d0 = Ops::Xor(c4, Ops::template Rol<1>(c1));
  const V d1 = Ops::Xor(c0, Ops::template Rol<1>(c2));
  const V d2 = Ops::Xor(c1, Ops::template Rol<1>(c3));
  const V d3 = Ops::Xor(c2, Ops::template Rol<1>(c4));
  const V d4 = Ops::Xor(c3, Ops::template Rol<1>(c0));
  {
    const V b0 = Ops::Xor(in[0], d0);
    const V b1 = Ops::template Rol<44>(Ops::Xor(in[6], d1));
    const V b2 = Ops::template Rol<43>(Ops::Xor(in[12], d2));
    const V b3 = Ops::template Rol<21>(Ops::Xor(in[18], d3));
    const V b4 = Ops::template Rol<14>(Ops::Xor(in[24], d4));
    out[0] = Ops::Chi(b0, b1, b2);
    out[1] = Ops::Chi(b1, b2, b3);
    out[2] = Ops::Chi(b2, b3, b4);
    out[3] = Ops::Chi(b3, b4, b0);
    out[4] = Ops::Chi(b4, b0, b1);
  }
  {
    const V b0 = Ops::template Rol<28>(Ops::Xor(in[3], d3));
    const V b1 = Ops::template Rol<20>(Ops::Xor(in[9], d4));
    const V b2 = Ops::template Rol<3>(Ops::Xor(in[10], d0));
    const V b3 = Ops::template Rol<45>(Ops::Xor(in[16], d1));
    const V b4 = Ops::template Rol<61>(Ops::Xor(in[22], d2));
    out[5] = Ops::Chi(b0, b1, b2);
    out[6] = Ops::Chi(b1, b2, b3);
    out[7] = Ops::Chi(b2, b3, b4);
    out[8] = Ops::Chi(b3, b4, b0);
    out[9] = Ops::Chi(b4, b0, b1);
  }
  {
    const V b0 = Ops::template Rol<1>(Ops::Xor(in[1], d1));
    const V b1 = Ops::template Rol<6>(Ops::Xor(in[7], d2));
    const V b2 = Ops::template Rol<25>(Ops::Xor(in[13], d3));
    const V b3 = Ops::template Rol<8>(Ops::Xor(in[19], d4));
    const V b4 = Ops::template Rol<18>(Ops::Xor(in[20], d0));
    out[10] = Ops::Chi(b0, b1, b2);
    out[11] = Ops::Chi(b1, b2, b3);
    out[12] = Ops::Chi(b2, b3, b4);
    out[13] = Ops::Chi(b3, b4, b0);
    out[14] = Ops::Chi(b4, b0, b1);
  }
  {
    const V b0 = Ops::template Rol<27>(Ops::Xor(in[4], d4));
    const V b1 = Ops::template Rol<36>(Ops::Xor(in[5], d0));
    const V b2 = Ops::template Rol<10>(Ops::Xor(in[11], d1));
    const V b3 = Ops::template Rol<15>(Ops::Xor(in[17], d2));
    const V b4 = Ops::template Rol<56>(Ops::Xor(in[23], d3));
    out[15] = Ops::Chi(b0, b1, b2);
    out[16] = Ops::Chi(b1, b2, b3);
    out[17] = Ops::Chi(b2, b3, b4);
    out[18] = Ops::Chi(b3, b4, b0);
    out[19] = Ops::Chi(b4, b0, b1);
  }
  {
    const V b0 = Ops::template Rol<62>(Ops::Xor(in[2], d2));
    const V b1 = Ops::template Rol<55>(Ops::Xor(in[8], d3));
    const V b2 = Ops::template Rol<39>(Ops::Xor(in[14], d4));
    const V b3 = Ops::template Rol<41>(Ops::Xor(in[15], d0));
    const V b4 = Ops::template Rol<2>(Ops::Xor(in[21], d1));
    out[20] = Ops::Chi(b0, b1, b2);
    out[21] = Ops::Chi(b1, b2, b3);
    out[22] = Ops::Chi(b2, b3, b4);
    out[23] = Ops::Chi(b3, b4, b0);
    out[24] = Ops::Chi(b4, b0, b1);
  }
  out[0] = Ops::Xor(out[0], Ops::Broadcast(rc));
}

// Lane operations on one state's 64-bit words. Each file that instantiates it
// passes a tag of its own (declared in its anonymous namespace), so the
// functions stay local to that file and its instruction set.
template <class Tag>
struct WordOps {
  using V = uint64_t;
  static V Xor(V a, V b) { return a ^ b; }
  static V Xor5(V a, V b, V c, V d, V e) { return a ^ b ^ c ^ d ^ e; }
  static V Chi(V a, V b, V c) { return a ^ (~b & c); }
  template <int n>
  static V Rol(V a) {
    return (a << n) | (a >> (64 - n));
  }
  static V Broadcast(uint64_t v) { return v; }
};

// The last `rounds` rounds of the 24 (an even number), in place.
template <class Ops>
inline void Permute(typename Ops::V* a, int rounds) {
  typename Ops::V t[25];
  for (int r = 24 - rounds; r < 24; r += 2) {
    Round<Ops>(a, t, kRoundConstants[r]);
    Round<Ops>(t, a, kRoundConstants[r + 1]);
  }
}

}  // namespace tallyvane::hash::keccak
