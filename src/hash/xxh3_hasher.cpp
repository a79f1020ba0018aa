#include "hash/xxh3_hasher.h"

#include <immintrin.h>

#include <new>

#include "hash/cpu_features.h"

// xxHash built into this file with AVX2 and AVX-512 variants of its block
// loop, each compiled for its instruction set by a target attribute, so the
// rest of the file runs on any x86-64 processor.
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

using UpdateFunction = void (*)(XXH3_state_t*, const uint8_t*, size_t);

// The digests call the portable block loop for the last stripes; every
// variant produces the same accumulators, so the choice never changes a digest.
XXH_TARGET_AVX512 void UpdateAvx512(XXH3_state_t* s, const uint8_t* p, size_t n) {
  XXH3_update(s, p, n, XXH3_accumulate_512_avx512, XXH3_scrambleAcc_avx512);
}
XXH_TARGET_AVX2 void UpdateAvx2(XXH3_state_t* s, const uint8_t* p, size_t n) {
  XXH3_update(s, p, n, XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
}
void UpdateDefault(XXH3_state_t* s, const uint8_t* p, size_t n) {
  XXH3_update(s, p, n, XXH3_accumulate_512, XXH3_scrambleAcc);
}

UpdateFunction Update() {
  static const UpdateFunction chosen = Cpu().avx512f ? UpdateAvx512
                                       : Cpu().avx2  ? UpdateAvx2
                                                     : UpdateDefault;
  return chosen;
}

XXH3_state_t* State(XXH3State& storage) {
  return std::launder(reinterpret_cast<XXH3_state_t*>(storage.bytes));
}
const XXH3_state_t* State(const XXH3State& storage) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(storage.bytes));
}

template <class Canonical>
std::vector<uint8_t> Bytes(const Canonical& c) {
  return std::vector<uint8_t>(c.digest, c.digest + sizeof(c.digest));
}

class XXH64Hasher final : public Hasher {
 public:
  XXH64Hasher() { Reset(); }
  void Write(std::span<const uint8_t> data) override {
    XXH64_update(&state_, data.data(), data.size());
  }
  std::vector<uint8_t> Sum() const override {
    XXH64_canonical_t c;
    XXH64_canonicalFromHash(&c, XXH64_digest(&state_));
    return Bytes(c);
  }
  void Reset() override { XXH64_reset(&state_, 0); }
  size_t Size() const override { return 8; }
  size_t BlockSize() const override { return 32; }

 private:
  XXH64_state_t state_;
};

}  // namespace

xxh3Hasher::xxh3Hasher(bool wide_digest) : wide(wide_digest) {
  XXH3_state_t* s = new (h.bytes) XXH3_state_t;
  XXH3_INITSTATE(s);
  Reset();
}

void xxh3Hasher::Write(std::span<const uint8_t> data) {
  // 64- and 128-bit XXH3 share the streaming loop; they differ only in the digest.
  if (!data.empty()) Update()(State(h), data.data(), data.size());
}

std::vector<uint8_t> xxh3Hasher::Sum() const {
  if (wide) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits_digest(State(h)));
    return Bytes(c);
  }
  XXH64_canonical_t c;
  XXH64_canonicalFromHash(&c, XXH3_64bits_digest(State(h)));
  return Bytes(c);
}

void xxh3Hasher::Reset() {
  if (wide) {
    XXH3_128bits_reset(State(h));
  } else {
    XXH3_64bits_reset(State(h));
  }
}

std::unique_ptr<xxh3Hasher> newXXH3Hasher(bool wide) { return std::make_unique<xxh3Hasher>(wide); }

std::unique_ptr<Hasher> NewXXH64() { return std::make_unique<XXH64Hasher>(); }

}  // namespace tallyvane::hash
