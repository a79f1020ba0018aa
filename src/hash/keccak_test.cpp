/*
 * Checks each fast Keccak path against a slower or published reference. Every permutation variant
 * is compared with published Keccak-f[1600] output and with the last variant. A sponge fed in
 * pieces is compared with one fed at once. Each vector leaf backend is compared with a one-state
 * Sponge of rate 168, 12 rounds and domain byte 0x0B. KangarooTwelve fed with two uneven writes is
 * compared with the same data fed 1000 bytes at a time.
 */
#include "hash/keccak.h"

#include <gtest/gtest.h>

#include <random>

#include "hash/cpu_features.h"
#include "hash/kangarootwelve.h"
#include "hash/keccak_lanes.h"
#include "hash/test_data.h"

namespace tallyvane::hash::keccak {
namespace {

TEST(Permute, ZeroStateGivesThePublishedKeccakF1600Output) {
  // Keccak-f[1600] applied once to the all-zero state; first and last lanes.
  for (const PermuteVariant& variant : PermuteVariants()) {
    State a{};
    variant.permute(a.data(), 24);
    EXPECT_EQ(a[0], 0xF1258F7940E1DDE7u) << variant.name;
    EXPECT_EQ(a[24], 0xEAF1FF7B5CECA249u) << variant.name;
  }
}

TEST(Permute, EveryVariantAgreesOnRandomStates) {
  std::mt19937_64 rng(9);
  for (int rounds : {12, 24}) {
    State start;
    for (auto& lane : start) lane = rng();
    State want = start;
    // The last variant is the reference, and it is also compared with itself in the loop. Twelve
    // rounds runs only rounds 12 to 23, so a variant that gets the round-constant offset wrong
    // fails only at 12.
    PermuteVariants().back().permute(want.data(), rounds);
    for (const PermuteVariant& variant : PermuteVariants()) {
      State got = start;
      variant.permute(got.data(), rounds);
      EXPECT_EQ(got, want) << variant.name << ", " << rounds << " rounds";
    }
  }
}

TEST(Sponge, AbsorbingInPiecesEqualsAtOnce) {
  const auto data = RandomData(1000, 1);
  Sponge whole(136, 24);
  whole.Absorb(data);
  std::vector<uint8_t> want(200);
  whole.Finish(0x01, want);
  // The sizes sit around the rate of 136: one below, exactly one block, one above, and 500, which
  // spans several blocks. With 137 the last piece is 1000 - 7 * 137 = 41 bytes.
  for (size_t piece : {1, 7, 135, 136, 137, 500}) {
    Sponge s(136, 24);
    for (size_t at = 0; at < data.size(); at += piece) {
      s.Absorb(std::span(data).subspan(at, std::min(piece, data.size() - at)));
    }
    std::vector<uint8_t> got(200);
    s.Finish(0x01, got);
    EXPECT_EQ(got, want) << "pieces of " << piece;
  }
}

// Every vector backend this processor runs must give the one-state chain values.
TEST(LeafBackends, MatchOneLeafAtATime) {
  for (const LeafBackend& backend : LeafBackends()) {
    // The leaves lie back to back. With eight lanes that is 65536 bytes of input and 256 bytes of
    // chain values.
    const auto leaves = RandomData(backend.lanes * kLeafBytes, 3);
    std::vector<uint8_t> got(backend.lanes * kChainValueBytes);
    backend.chain_values(leaves.data(), got.data());
    for (size_t i = 0; i < backend.lanes; ++i) {
      // Rate 168 with 12 rounds and domain byte 0x0B gives the same TurboSHAKE128 chain value that
      // each backend computes for a whole leaf.
      Sponge leaf(168, 12);
      leaf.Absorb(std::span(leaves).subspan(i * kLeafBytes, kLeafBytes));
      std::vector<uint8_t> want(kChainValueBytes);
      leaf.Finish(0x0B, want);
      EXPECT_EQ(std::vector<uint8_t>(got.begin() + i * kChainValueBytes,
                                     got.begin() + (i + 1) * kChainValueBytes),
                want)
          << backend.name << " leaf " << i;
    }
  }
}

TEST(LeafBackends, OfferedWhenTheProcessorHasTheirInstructions) {
  std::vector<std::string> names;
  for (const LeafBackend& backend : LeafBackends()) names.emplace_back(backend.name);
  std::vector<std::string> want;
  // The order avx512 then avx2 matches the widest-first order LeafBackends keeps.
  if (Cpu().avx512f) want.emplace_back("avx512");
  if (Cpu().avx2) want.emplace_back("avx2");
  EXPECT_EQ(names, want);
}

// Large writes take the vector backends for runs of whole leaves; small ones
// never do. Both must agree wherever the leaves start in a write.
TEST(KangarooTwelve, LargeWritesAgreeWithSmallOnes) {
  // Twenty-nine whole leaves plus 555 bytes, so the tail is a partial leaf.
  const auto data = RandomData(29 * kLeafBytes + 555, 5);
  auto small = NewKangarooTwelve();
  for (size_t at = 0; at < data.size(); at += 1000) {
    small->Write(std::span(data).subspan(at, std::min<size_t>(1000, data.size() - at)));
  }
  const auto want = small->Sum();
  // The first write's length moves where the second write starts relative to 8192-byte spans: at
  // the start, one byte in, one byte short, exactly one span, one past, and 17 bytes into the
  // fourth.
  for (size_t first : {0, 1, 8191, 8192, 8193, 3 * 8192 + 17}) {
    auto large = NewKangarooTwelve();
    large->Write(std::span(data).first(first));
    large->Write(std::span(data).subspan(first));
    EXPECT_EQ(large->Sum(), want) << "first write of " << first;
  }
}

}  // namespace
}  // namespace tallyvane::hash::keccak
