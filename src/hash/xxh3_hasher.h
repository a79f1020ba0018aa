// The xxHash hashers: XXH64 and the XXH3 adapter (64 or 128 bits), seed 0,
// default secret, digests in canonical big-endian byte order. XXH3 absorbs
// with the widest vector code the processor has (AVX-512, AVX2 or SSE2).
#pragma once

#include <cstddef>
#include <memory>

#include "hash/algorithm.h"

namespace tallyvane::hash {

// Room for an XXH3 streaming state. xxHash is built inline in xxh3_hasher.cpp
// (so its vector code can be picked at run time), and only that file knows
// the state's layout; it checks that the state fits.
struct alignas(64) XXH3State {
  std::byte bytes[576];
};

class xxh3Hasher final : public Hasher {
 public:
  explicit xxh3Hasher(bool wide_digest);

  using Hasher::Write;
  void Write(std::span<const uint8_t> data) override;
  // 128 bits high half first when wide, else 64 bits; big-endian.
  std::vector<uint8_t> Sum() const override;
  void Reset() override;
  size_t Size() const override { return wide ? 16 : 8; }
  size_t BlockSize() const override { return 64; }

 private:
  XXH3State h;
  bool wide;
};

std::unique_ptr<xxh3Hasher> newXXH3Hasher(bool wide);

// XXH64 with seed 0.
std::unique_ptr<Hasher> NewXXH64();

}  // namespace tallyvane::hash
