#include "hash/xxh3_hasher.h"

namespace tallyvane::hash {
namespace {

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
  XXH3_INITSTATE(&h);
  Reset();
}

void xxh3Hasher::Write(std::span<const uint8_t> data) {
  if (wide) {
    XXH3_128bits_update(&h, data.data(), data.size());
  } else {
    XXH3_64bits_update(&h, data.data(), data.size());
  }
}

std::vector<uint8_t> xxh3Hasher::Sum() const {
  if (wide) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits_digest(&h));
    return Bytes(c);
  }
  XXH64_canonical_t c;
  XXH64_canonicalFromHash(&c, XXH3_64bits_digest(&h));
  return Bytes(c);
}

void xxh3Hasher::Reset() {
  if (wide) {
    XXH3_128bits_reset(&h);
  } else {
    XXH3_64bits_reset(&h);
  }
}

std::unique_ptr<xxh3Hasher> newXXH3Hasher(bool wide) { return std::make_unique<xxh3Hasher>(wide); }

std::unique_ptr<Hasher> NewXXH64() { return std::make_unique<XXH64Hasher>(); }

}  // namespace tallyvane::hash
