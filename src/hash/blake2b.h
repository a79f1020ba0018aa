// BLAKE2b with a 32-byte digest set in its parameter block (not a shortened
// BLAKE2b-512) and no key. Our own code: the round function with its message
// schedule fixed at compile time runs as fast as the best vector code on one
// message, since BLAKE2b's rounds are one long dependency chain.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "hash/algorithm.h"

namespace tallyvane::hash {

class Blake2b256 final : public Hasher {
 public:
  static constexpr size_t kBlockBytes = 128;
  static constexpr size_t kDigestBytes = 32;

  Blake2b256() { Reset(); }

  using Hasher::Write;
  void Write(std::span<const uint8_t> data) override;
  std::vector<uint8_t> Sum() const override;
  void Reset() override;
  size_t Size() const override { return kDigestBytes; }
  size_t BlockSize() const override { return kBlockBytes; }

 private:
  std::array<uint64_t, 8> h_{};
  uint64_t counter_low_ = 0;  // bytes compressed so far (128 bits)
  uint64_t counter_high_ = 0;
  std::array<uint8_t, kBlockBytes> buf_{};
  // Bytes waiting in buf_. A full block stays here until more input comes,
  // because the last block is compressed differently.
  size_t buffered_ = 0;
};

std::unique_ptr<Hasher> NewBlake2b256();

}  // namespace tallyvane::hash
