/*
 * Wraps the BLAKE3 C library's hasher in the common Hasher interface, and builds the BLAKE3Hasher
 * adapter around it with the AVX2 flag taken from the processor probe. GetOptimizations describes
 * the stored AVX2 flag and the current SSE4.2 probe.
 */
#include "hash/blake3_hasher.h"

#include <blake3.h>

#include "hash/cpu_features.h"

namespace tallyvane::hash {
namespace {

// The official C implementation; it picks its SSE2, SSE4.1, AVX2 or AVX-512
// code itself at run time.
class Blake3 final : public Hasher {
 public:
  Blake3() { blake3_hasher_init(&state_); }
  void Write(std::span<const uint8_t> data) override {
    blake3_hasher_update(&state_, data.data(), data.size());
  }
  // blake3_hasher_finalize reads the state without changing it, so Sum can be called again and
  // writing can go on afterwards.
  std::vector<uint8_t> Sum() const override {
    std::vector<uint8_t> out(BLAKE3_OUT_LEN);
    blake3_hasher_finalize(&state_, out.data(), out.size());
    return out;
  }
  void Reset() override { blake3_hasher_reset(&state_); }
  size_t Size() const override { return BLAKE3_OUT_LEN; }
  size_t BlockSize() const override { return BLAKE3_BLOCK_LEN; }

 private:
  blake3_hasher state_;
};

}  // namespace

std::string BLAKE3Hasher::GetOptimizations() const {
  std::string text = "BLAKE3 base implementation";
  // Uses the flag given at construction, not a fresh probe.
  if (useAVX2) text += " + AVX2 acceleration";
  if (Cpu().sse42) text += " + SSE4.2";
  return text;
}

std::unique_ptr<BLAKE3Hasher> NewOptimizedBLAKE3() {
  return std::make_unique<BLAKE3Hasher>(std::make_unique<Blake3>(), Cpu().avx2);
}

}  // namespace tallyvane::hash
