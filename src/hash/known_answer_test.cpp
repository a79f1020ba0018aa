// Published known answers for BLAKE3 and KangarooTwelve, and KangarooTwelve's
// streaming tree checked against a plain one-shot reading of its definition.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/testing.h"
#include "hash/algorithm.h"
#include "hash/kangarootwelve.h"
#include "hash/keccak.h"
#include "hash/test_data.h"

namespace tallyvane::hash {
namespace {

// Bytes 0, 1, ..., 250, 0, 1, ... as the published vectors use.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> out(n);
  // For example, out[251] is 0 and out[300] is 49.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i % 251);
  return out;
}

nlohmann::json LoadVectors(const char* name) {
  std::ifstream in(testing::TestdataDir() / name / (std::string(name) + ".json"));
  // The failure names the missing set before parse is handed the stream.
  EXPECT_TRUE(in) << name;
  return nlohmann::json::parse(in);
}

TEST(KnownAnswers, Blake3PublishedVectors) {
  const auto vectors = LoadVectors("blake3");
  // Without this, an empty case list would pass with nothing checked.
  ASSERT_FALSE(vectors["cases"].empty());
  for (const auto& c : vectors["cases"]) {
    size_t n = c["input_len"];
    // Keeps the first 64 hex digits, 32 bytes, of what may be a longer published output, since
    // formatHash(Sum()) is compared against exactly that.
    std::string want = c["hash"].get<std::string>().substr(0, 64);
    auto input = Pattern(n);
    auto h = NewHasher("blake3");
    h->Write(input);
    EXPECT_EQ(formatHash(h->Sum()), want) << n << " bytes";
  }
}

TEST(KnownAnswers, KangarooTwelvePublishedVectors) {
  const auto vectors = LoadVectors("kangarootwelve");
  ASSERT_FALSE(vectors["cases"].empty());
  for (const auto& c : vectors["cases"]) {
    std::vector<uint8_t> message = c.contains("message_ptn")
                                       ? Pattern(c["message_ptn"].get<size_t>())
                                       : std::vector<uint8_t>(c["message_ff"].get<size_t>(), 0xFF);
    auto custom = Pattern(c["custom_ptn"].get<size_t>());
    size_t out_len = c["output_len"];
    // The whole case as JSON, so a failure shows every input that produced it.
    std::string label = c.dump();

    KangarooTwelveState state(std::string(custom.begin(), custom.end()));
    state.Write(message);
    std::vector<uint8_t> out(out_len);
    state.Squeeze(out);
    // Cases with long outputs publish only their last 32 bytes, so only those are compared.
    if (c.contains("hex")) {
      EXPECT_EQ(formatHash(out), c["hex"].get<std::string>()) << label;
    } else {
      EXPECT_EQ(formatHash(std::span(out).last(32)), c["last32_hex"].get<std::string>()) << label;
    }
    // Only cases with no customization and a 32-byte output can also go through the generic
    // hasher, whose interface takes neither a customization nor an output length.
    if (custom.empty() && out_len == 32) {
      auto h = NewHasher("kangarootwelve");
      h->Write(message);
      EXPECT_EQ(formatHash(h->Sum()), c["hex"].get<std::string>()) << label;
    }
  }
}

TEST(KnownAnswers, Keccak256) {
  EXPECT_EQ(HashString("keccak-256", "abc"),
            "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
  EXPECT_EQ(HashString("keccak-256", "The quick brown fox jumps over the lazy dog"),
            "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15");
}

// TurboSHAKE128 over a whole message, straight from its definition.
std::vector<uint8_t> TurboShake128(std::span<const uint8_t> m, uint8_t domain, size_t n) {
  keccak::State a{};
  auto* bytes = reinterpret_cast<uint8_t*>(a.data());
  std::vector<uint8_t> padded(m.begin(), m.end());
  padded.push_back(domain);
  while (padded.size() % 168 != 0) padded.push_back(0);
  // If the domain byte falls on a block's last byte, the two marks share it. A 167-byte message
  // with domain 0x07 ends in 0x87.
  padded.back() ^= 0x80;
  for (size_t block = 0; block < padded.size(); block += 168) {
    for (size_t i = 0; i < 168; ++i) bytes[i] ^= padded[block + i];
    keccak::Permute(a, 12);
  }
  std::vector<uint8_t> out;
  while (out.size() < n) {
    out.insert(out.end(), bytes, bytes + std::min<size_t>(168, n - out.size()));
    // Permutes after every block it reads, so a 32-byte output reads one block and then permutes
    // once more.
    keccak::Permute(a, 12);
  }
  return out;
}

std::vector<uint8_t> ReferenceKT128(std::span<const uint8_t> m) {
  std::vector<uint8_t> s(m.begin(), m.end());
  s.push_back(0x00);  // empty customization and its length encoding
  // The appended 0x00 makes s one byte longer than m. So 8191 bytes is the longest message that
  // stays a single node, and 8192 bytes yields one leaf of a single byte.
  if (s.size() <= 8192) return TurboShake128(s, 0x07, 32);
  std::vector<uint8_t> node(s.begin(), s.begin() + 8192);
  node.insert(node.end(), {0x03, 0, 0, 0, 0, 0, 0, 0});
  size_t leaves = 0;
  // Every chunk after the first becomes a leaf, and the last may be short. For 40 * 8192 + 4097
  // bytes, s is 40 * 8192 + 4098 bytes long, giving 39 full leaves and one of 4098 bytes.
  for (size_t at = 8192; at < s.size(); at += 8192, ++leaves) {
    auto chunk = std::span(s).subspan(at, std::min<size_t>(8192, s.size() - at));
    auto cv = TurboShake128(chunk, 0x0B, 32);
    node.insert(node.end(), cv.begin(), cv.end());
  }
  std::vector<uint8_t> length;
  // The leaf count is written big-endian with no leading zero bytes, followed by its own length.
  // For example, 40 leaves give 0x28 0x01. The loop never runs for zero, but leaves is at least 1
  // here.
  for (size_t n = leaves; n != 0; n >>= 8) length.insert(length.begin(), uint8_t(n));
  length.push_back(static_cast<uint8_t>(length.size()));
  node.insert(node.end(), length.begin(), length.end());
  node.insert(node.end(), {0xFF, 0xFF});
  return TurboShake128(node, 0x06, 32);
}

TEST(KangarooTwelve, StreamingTreeMatchesOneShotDefinition) {
  // The sizes bracket one rate block (168 bytes) and the one-node limit of 8191 bytes. They also
  // cover one and two leaves and many leaves with a partial tail.
  for (size_t n : {0, 1, 167, 168, 8190, 8191, 8192, 8193, 16383, 16384, 16385, 5 * 8192 - 1,
                   9 * 8192 + 3, 40 * 8192 + 4097}) {
    const auto data = RandomData(n, static_cast<uint32_t>(n));
    auto h = NewKangarooTwelve();
    h->Write(data);
    EXPECT_EQ(formatHash(h->Sum()), formatHash(ReferenceKT128(data))) << n << " bytes";
  }
}

}  // namespace
}  // namespace tallyvane::hash
