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
// then chi and iota; lane (x, y) is a[x + 5y].
template <class Ops>
inline void Round(typename Ops::V* a, uint64_t rc) {
  using V = typename Ops::V;
  const V c0 = Ops::Xor5(a[0], a[5], a[10], a[15], a[20]);
  const V c1 = Ops::Xor5(a[1], a[6], a[11], a[16], a[21]);
  const V c2 = Ops::Xor5(a[2], a[7], a[12], a[17], a[22]);
  const V c3 = Ops::Xor5(a[3], a[8], a[13], a[18], a[23]);
  const V c4 = Ops::Xor5(a[4], a[9], a[14], a[19], a[24]);
  const V d0 = Ops::Xor(c4, Ops::template Rol<1>(c1));
  const V d1 = Ops::Xor(c0, Ops::template Rol<1>(c2));
  const V d2 = Ops::Xor(c1, Ops::template Rol<1>(c3));
  const V d3 = Ops::Xor(c2, Ops::template Rol<1>(c4));
  const V d4 = Ops::Xor(c3, Ops::template Rol<1>(c0));
  const V b0 = Ops::Xor(a[0], d0);
  const V b10 = Ops::template Rol<1>(Ops::Xor(a[1], d1));
  const V b20 = Ops::template Rol<62>(Ops::Xor(a[2], d2));
  const V b5 = Ops::template Rol<28>(Ops::Xor(a[3], d3));
  const V b15 = Ops::template Rol<27>(Ops::Xor(a[4], d4));
  const V b16 = Ops::template Rol<36>(Ops::Xor(a[5], d0));
  const V b1 = Ops::template Rol<44>(Ops::Xor(a[6], d1));
  const V b11 = Ops::template Rol<6>(Ops::Xor(a[7], d2));
  const V b21 = Ops::template Rol<55>(Ops::Xor(a[8], d3));
  const V b6 = Ops::template Rol<20>(Ops::Xor(a[9], d4));
  const V b7 = Ops::template Rol<3>(Ops::Xor(a[10], d0));
  const V b17 = Ops::template Rol<10>(Ops::Xor(a[11], d1));
  const V b2 = Ops::template Rol<43>(Ops::Xor(a[12], d2));
  const V b12 = Ops::template Rol<25>(Ops::Xor(a[13], d3));
  const V b22 = Ops::template Rol<39>(Ops::Xor(a[14], d4));
  const V b23 = Ops::template Rol<41>(Ops::Xor(a[15], d0));
  const V b8 = Ops::template Rol<45>(Ops::Xor(a[16], d1));
  const V b18 = Ops::template Rol<15>(Ops::Xor(a[17], d2));
  const V b3 = Ops::template Rol<21>(Ops::Xor(a[18], d3));
  const V b13 = Ops::template Rol<8>(Ops::Xor(a[19], d4));
  const V b14 = Ops::template Rol<18>(Ops::Xor(a[20], d0));
  const V b24 = Ops::template Rol<2>(Ops::Xor(a[21], d1));
  const V b9 = Ops::template Rol<61>(Ops::Xor(a[22], d2));
  const V b19 = Ops::template Rol<56>(Ops::Xor(a[23], d3));
  const V b4 = Ops::template Rol<14>(Ops::Xor(a[24], d4));
  a[0] = Ops::Chi(b0, b1, b2);
  a[1] = Ops::Chi(b1, b2, b3);
  a[2] = Ops::Chi(b2, b3, b4);
  a[3] = Ops::Chi(b3, b4, b0);
  a[4] = Ops::Chi(b4, b0, b1);
  a[5] = Ops::Chi(b5, b6, b7);
  a[6] = Ops::Chi(b6, b7, b8);
  a[7] = Ops::Chi(b7, b8, b9);
  a[8] = Ops::Chi(b8, b9, b5);
  a[9] = Ops::Chi(b9, b5, b6);
  a[10] = Ops::Chi(b10, b11, b12);
  a[11] = Ops::Chi(b11, b12, b13);
  a[12] = Ops::Chi(b12, b13, b14);
  a[13] = Ops::Chi(b13, b14, b10);
  a[14] = Ops::Chi(b14, b10, b11);
  a[15] = Ops::Chi(b15, b16, b17);
  a[16] = Ops::Chi(b16, b17, b18);
  a[17] = Ops::Chi(b17, b18, b19);
  a[18] = Ops::Chi(b18, b19, b15);
  a[19] = Ops::Chi(b19, b15, b16);
  a[20] = Ops::Chi(b20, b21, b22);
  a[21] = Ops::Chi(b21, b22, b23);
  a[22] = Ops::Chi(b22, b23, b24);
  a[23] = Ops::Chi(b23, b24, b20);
  a[24] = Ops::Chi(b24, b20, b21);
  a[0] = Ops::Xor(a[0], Ops::Broadcast(rc));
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

// The last `rounds` rounds of the 24.
template <class Ops>
inline void Permute(typename Ops::V* a, int rounds) {
  for (int r = 24 - rounds; r < 24; ++r) Round<Ops>(a, kRoundConstants[r]);
}

}  // namespace tallyvane::hash::keccak
