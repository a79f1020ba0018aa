/*
 * Adapts xxHash to the Hasher interface. xxh3Hasher builds an XXH3 streaming state by placement
 * new in its fixed byte buffer, sends input through the first entry of XXH3Variants, and reads
 * canonical big-endian digests. XXH64Hasher wraps XXH64's own state. Start creates and resets a
 * state and Digest reads one without changing it. XXH3DigestUsing runs one chosen variant on a
 * fresh local state, so every variant can be compared against the adapter.
 */
#include "hash/xxh3_hasher.h"

#include <new>

#include "hash/xxh3_update.h"

// xxHash built into this file (state handling, digests, XXH64); the block
// loop comes from the XXH3 variant chosen for this processor.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tallyvane::hash {
namespace {

// The build fails if the library's state outgrows the 576-byte, 64-aligned buffer that the header
// declares.
static_assert(sizeof(XXH3_state_t) <= sizeof(XXH3State));
static_assert(alignof(XXH3_state_t) <= alignof(XXH3State));

// The state object was created by placement new in raw bytes, so std::launder is what makes the
// cast pointer refer to that object.
const XXH3_state_t* State(const XXH3State& storage) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(storage.bytes));
}

template <class Canonical>
std::vector<uint8_t> Bytes(const Canonical& c) {
  return std::vector<uint8_t>(c.digest, c.digest + sizeof(c.digest));
}

void Start(XXH3State& storage, bool wide) {
  XXH3_state_t* s = new (storage.bytes) XXH3_state_t;
  // xxHash requires a state made outside its own create call to be marked this way before its
  // first reset.
  XXH3_INITSTATE(s);
  if (wide) {
    XXH3_128bits_reset(s);
  } else {
    XXH3_64bits_reset(s);
  }
}

// Digests leave the state as it is, so writing may go on.
std::vector<uint8_t> Digest(const XXH3State& storage, bool wide) {
  if (wide) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits_digest(State(storage)));
    return Bytes(c);
  }
  XXH64_canonical_t c;
  XXH64_canonicalFromHash(&c, XXH3_64bits_digest(State(storage)));
  return Bytes(c);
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
  // The digest is 8 bytes, and XXH64 consumes input in 32-byte stripes.
  size_t Size() const override { return 8; }
  size_t BlockSize() const override { return 32; }

 private:
  XXH64_state_t state_;
};

}  // namespace

xxh3Hasher::xxh3Hasher(bool wide_digest) : wide(wide_digest) { Start(h, wide); }

void xxh3Hasher::Write(std::span<const uint8_t> data) {
  // The variant is picked once, on the first Write in the process; front() is the fastest one this
  // processor runs.
  static const auto update = XXH3Variants().front().update;
  if (!data.empty()) update(h, data.data(), data.size());
}

std::vector<uint8_t> xxh3Hasher::Sum() const { return Digest(h, wide); }

void xxh3Hasher::Reset() { Start(h, wide); }

std::unique_ptr<xxh3Hasher> newXXH3Hasher(bool wide) { return std::make_unique<xxh3Hasher>(wide); }

std::unique_ptr<Hasher> NewXXH64() { return std::make_unique<XXH64Hasher>(); }

std::vector<uint8_t> XXH3DigestUsing(const XXH3Variant& variant, bool wide,
                                     std::span<const uint8_t> data) {
  XXH3State storage;
  Start(storage, wide);
  if (!data.empty()) variant.update(storage, data.data(), data.size());
  return Digest(storage, wide);
}

}  // namespace tallyvane::hash
