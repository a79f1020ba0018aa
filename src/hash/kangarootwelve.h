// KangarooTwelve (KT128): the Keccak-p[1600, 12] tree hash with 8192-byte
// chunks, and the hasher adapter that gives it the common interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "hash/algorithm.h"
#include "hash/keccak.h"

namespace tallyvane::hash {

// The streaming state of one KangarooTwelve message. Copies are independent,
// so a copy can be squeezed while the original goes on absorbing.
class KangarooTwelveState {
 public:
  explicit KangarooTwelveState(std::string_view customization = {});

  void Write(std::span<const uint8_t> data);
  // Fills `out` with the output of the message written so far; the state is
  // unchanged.
  void Squeeze(std::span<uint8_t> out) const;

 private:
  static constexpr size_t kChunk = 8192;

  void WriteFirstChunk(std::span<const uint8_t>& data);
  void WriteLeaves(std::span<const uint8_t>& data);
  bool WriteWholeLeaves(std::span<const uint8_t>& data);
  void AddChainValue(std::span<const uint8_t> cv);
  void Finish(std::span<uint8_t> out);

  keccak::Sponge final_node_{168, 12};
  keccak::Sponge leaf_{168, 12};
  uint64_t written_ = 0;  // bytes of message and customization suffix so far
  uint64_t leaves_ = 0;   // completed chunks after the first
  std::string customization_;
};

// The hasher adapter: unkeyed, empty customization string, 32-byte output.
class KangarooTwelve final : public Hasher {
 public:
  using Hasher::Write;
  void Write(std::span<const uint8_t> data) override { state.Write(data); }
  std::vector<uint8_t> Sum() const override;
  void Reset() override { state = KangarooTwelveState(); }
  size_t Size() const override { return 32; }
  size_t BlockSize() const override { return 168; }

  KangarooTwelveState state;
};

std::unique_ptr<KangarooTwelve> NewKangarooTwelve();

}  // namespace tallyvane::hash
