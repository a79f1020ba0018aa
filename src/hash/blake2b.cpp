/*
 * Implements a streaming 32-byte hasher built on a 12-round compression of blocks of 16 eight-byte
 * words. Reset loads the state from kIV mixed with a parameter word. Write compresses whole blocks
 * but always holds the latest bytes back in buf_, and Sum compresses a copy of the state over
 * those bytes with the last-block flag set. A byte counter split into low and high words enters
 * every compression.
 */
#include "hash/blake2b.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace tallyvane::hash {
namespace {

constexpr uint64_t kIV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                             0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                             0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

// One row of message-word indices per round; Round<R> reads row R, so there must be one row for
// each of the 12 rounds.
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// Parameter block word 0: digest length 32, key length 0, fan-out 1,
// depth 1 (sequential mode); every other parameter word is zero.
constexpr uint64_t kParam0 = 0x01010000ULL | Blake2b256::kDigestBytes;

// Only called with n of 16, 24, 32 or 63, so neither shift is ever by 64.
inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// memcpy allows unaligned input, and the swap on big-endian hosts makes every host read the words
// as little-endian.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void G(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d, uint64_t x, uint64_t y) {
  a = a + b + x;
  d = Rotr(d ^ a, 32);
  c = c + d;
  b = Rotr(b ^ c, 24);
  a = a + b + y;
  d = Rotr(d ^ a, 16);
  c = c + d;
  b = Rotr(b ^ c, 63);
}

// One round with its schedule as constants, so every message word stays in
// a register instead of being looked up through the table.
template <int R>
inline void Round(uint64_t v[16], const uint64_t m[16]) {
  constexpr const uint8_t* s = kSigma[R];
  // The first four calls mix the columns of v seen as a 4x4 grid; the next four mix its diagonals.
  G(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  G(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  G(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  G(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  G(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  G(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  G(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  G(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

// The fold expands to Round<0> through Round<11>, giving each round its schedule as compile-time
// constants.
template <int... R>
inline void Rounds(uint64_t v[16], const uint64_t m[16], std::integer_sequence<int, R...>) {
  (Round<R>(v, m), ...);
}

void Compress(std::array<uint64_t, 8>& h, const uint8_t* block, uint64_t t0, uint64_t t1,
              bool last) {
  uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = Load64(block + 8 * i);
  uint64_t v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h[i];
    v[i + 8] = kIV[i];
  }
  // The byte count, including this block, enters the work vector, so identical blocks at different
  // offsets compress differently.
  v[12] ^= t0;
  v[13] ^= t1;
  // Inverting v[14] marks the final block, and only Sum sets it.
  if (last) v[14] = ~v[14];
  Rounds(v, m, std::make_integer_sequence<int, 12>());
  for (int i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
}

}  // namespace

void Blake2b256::Reset() {
  for (int i = 0; i < 8; ++i) h_[i] = kIV[i];
  h_[0] ^= kParam0;
  counter_low_ = counter_high_ = 0;
  buffered_ = 0;
}

void Blake2b256::Write(std::span<const uint8_t> data) {
  const uint8_t* in = data.data();
  size_t n = data.size();
  auto advance = [this] {
    counter_low_ += kBlockBytes;
    // Unsigned wrap-around of the low word carries into the high word.
    if (counter_low_ < kBlockBytes) ++counter_high_;
  };
  if (n == 0) return;
  // Example: writing 128 bytes to an empty hasher leaves them buffered. One more byte then
  // compresses them as an ordinary block with counter 128 and buffers the new byte.
  if (buffered_ > 0) {
    size_t take = std::min(n, kBlockBytes - buffered_);
    std::memcpy(buf_.data() + buffered_, in, take);
    buffered_ += take;
    in += take;
    n -= take;
    if (n == 0) return;  // a full block may be the last one
    advance();
    Compress(h_, buf_.data(), counter_low_, counter_high_, false);
    buffered_ = 0;
  }
  // Keep at least one byte back: the final block is compressed in Sum.
  while (n > kBlockBytes) {
    advance();
    Compress(h_, in, counter_low_, counter_high_, false);
    in += kBlockBytes;
    n -= kBlockBytes;
  }
  std::memcpy(buf_.data(), in, n);
  buffered_ = n;
}

std::vector<uint8_t> Blake2b256::Sum() const {
  std::array<uint64_t, 8> h = h_;
  // Works on local copies with the same carry rule, so Sum can be called repeatedly without
  // changing the hasher.
  uint64_t t0 = counter_low_ + buffered_;
  uint64_t t1 = counter_high_ + (t0 < counter_low_ ? 1 : 0);
  // Zero-filled so bytes past buffered_ pad the final block; with no input, Sum compresses a zero
  // block with count 0.
  std::array<uint8_t, kBlockBytes> last{};
  std::memcpy(last.data(), buf_.data(), buffered_);
  Compress(h, last.data(), t0, t1, true);
  std::vector<uint8_t> out(kDigestBytes);
  // Emits each state word least significant byte first and keeps only the first kDigestBytes
  // bytes.
  for (size_t i = 0; i < kDigestBytes; ++i) out[i] = static_cast<uint8_t>(h[i / 8] >> (8 * (i % 8)));
  return out;
}

std::unique_ptr<Hasher> NewBlake2b256() { return std::make_unique<Blake2b256>(); }

}  // namespace tallyvane::hash
