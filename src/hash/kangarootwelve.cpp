#include "hash/kangarootwelve.h"

#include <algorithm>
#include <array>

#include "hash/keccak_lanes.h"

namespace tallyvane::hash {
namespace {

// Domain bytes of the three kinds of TurboSHAKE128 call.
constexpr uint8_t kSingleNode = 0x07;
constexpr uint8_t kLeaf = 0x0B;
constexpr uint8_t kFinalNode = 0x06;
constexpr std::array<uint8_t, 8> kFirstChunkMarker = {0x03, 0, 0, 0, 0, 0, 0, 0};
constexpr size_t kChainValue = keccak::kChainValueBytes;
constexpr size_t kMaxLanes = 8;

// The big-endian bytes of n without leading zeros, then their count.
std::vector<uint8_t> LengthEncode(uint64_t n) {
  std::vector<uint8_t> out;
  for (; n != 0; n >>= 8) out.insert(out.begin(), static_cast<uint8_t>(n));
  out.push_back(static_cast<uint8_t>(out.size()));
  return out;
}

}  // namespace

KangarooTwelveState::KangarooTwelveState(std::string_view customization)
    : customization_(customization) {}

void KangarooTwelveState::Write(std::span<const uint8_t> data) {
  WriteFirstChunk(data);
  if (!data.empty()) WriteLeaves(data);
}

// The first chunk goes straight into the final node; only when a byte beyond
// it arrives is the message long enough for the tree.
void KangarooTwelveState::WriteFirstChunk(std::span<const uint8_t>& data) {
  if (written_ >= kChunk) return;
  size_t n = std::min<uint64_t>(kChunk - written_, data.size());
  final_node_.Absorb(data.first(n));
  written_ += n;
  data = data.subspan(n);
}

void KangarooTwelveState::WriteLeaves(std::span<const uint8_t>& data) {
  if (written_ == kChunk) final_node_.Absorb(kFirstChunkMarker);
  while (!data.empty()) {
    size_t filled = (written_ - kChunk) % kChunk;
    if (filled == 0 && WriteWholeLeaves(data)) continue;
    size_t n = std::min(kChunk - filled, data.size());
    leaf_.Absorb(data.first(n));
    written_ += n;
    data = data.subspan(n);
    if (filled + n == kChunk) {
      std::array<uint8_t, kChainValue> cv;
      leaf_.Finish(kLeaf, cv);
      leaf_.Reset();
      AddChainValue(cv);
    }
  }
}

// Hashes whole leaves straight from `data`, as many at once as the widest
// backend that has enough of them takes; false when none applies.
bool KangarooTwelveState::WriteWholeLeaves(std::span<const uint8_t>& data) {
  for (const keccak::LeafBackend& backend : keccak::LeafBackends()) {
    const size_t bytes = backend.lanes * kChunk;
    if (data.size() < bytes) continue;
    std::array<uint8_t, kMaxLanes * kChainValue> cvs;
    while (data.size() >= bytes) {
      backend.chain_values(data.data(), cvs.data());
      for (size_t i = 0; i < backend.lanes; ++i) {
        AddChainValue(std::span(cvs).subspan(i * kChainValue, kChainValue));
      }
      written_ += bytes;
      data = data.subspan(bytes);
    }
    return true;
  }
  return false;
}

void KangarooTwelveState::AddChainValue(std::span<const uint8_t> cv) {
  final_node_.Absorb(cv);
  ++leaves_;
}

void KangarooTwelveState::Squeeze(std::span<uint8_t> out) const {
  KangarooTwelveState copy = *this;
  auto custom =
      std::span(reinterpret_cast<const uint8_t*>(customization_.data()), customization_.size());
  copy.Write(custom);
  copy.Write(LengthEncode(custom.size()));
  copy.Finish(out);
}

void KangarooTwelveState::Finish(std::span<uint8_t> out) {
  if (written_ <= kChunk) {
    final_node_.Finish(kSingleNode, out);
    return;
  }
  if ((written_ - kChunk) % kChunk != 0) {
    std::array<uint8_t, kChainValue> cv;
    leaf_.Finish(kLeaf, cv);
    AddChainValue(cv);
  }
  final_node_.Absorb(LengthEncode(leaves_));
  final_node_.Absorb(std::array<uint8_t, 2>{0xFF, 0xFF});
  final_node_.Finish(kFinalNode, out);
}

std::vector<uint8_t> KangarooTwelve::Sum() const {
  std::vector<uint8_t> out(32);
  state.Squeeze(out);
  return out;
}

std::unique_ptr<KangarooTwelve> NewKangarooTwelve() { return std::make_unique<KangarooTwelve>(); }

}  // namespace tallyvane::hash
