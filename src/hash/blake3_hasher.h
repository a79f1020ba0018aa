// The BLAKE3 adapter: unkeyed BLAKE3 with a 32-byte output, behind the
// common hasher interface, remembering which vector paths the processor has.
#pragma once

#include <memory>
#include <string>

#include "hash/algorithm.h"

namespace tallyvane::hash {

class BLAKE3Hasher final : public Hasher {
 public:
  BLAKE3Hasher(std::unique_ptr<Hasher> primitive, bool use_avx2)
      : hasher(std::move(primitive)), useAVX2(use_avx2) {}

  using Hasher::Write;
  void Write(std::span<const uint8_t> data) override { hasher->Write(data); }
  std::vector<uint8_t> Sum() const override { return hasher->Sum(); }
  void Reset() override { hasher->Reset(); }
  size_t Size() const override { return hasher->Size(); }
  size_t BlockSize() const override { return hasher->BlockSize(); }

  bool HasAVX2() const { return useAVX2; }
  // "BLAKE3 base implementation", then " + AVX2 acceleration" and " + SSE4.2"
  // for what the processor offers.
  std::string GetOptimizations() const;

 private:
  std::unique_ptr<Hasher> hasher;
  bool useAVX2;
};

std::unique_ptr<BLAKE3Hasher> NewOptimizedBLAKE3();

}  // namespace tallyvane::hash
