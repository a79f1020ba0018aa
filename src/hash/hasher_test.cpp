// One suite that every algorithm of the table passes: streaming in pieces,
// Sum leaving the state alone, Reset, and the sizes the table promises.
#include <gtest/gtest.h>

#include <map>

#include "hash/algorithm.h"
#include "hash/test_data.h"

namespace tallyvane::hash {
namespace {

// The reference digest: one Write of all the data on a fresh hasher. The other tests compare their
// piecewise results against it.
std::string OneShot(const Algorithm& a, std::span<const uint8_t> data) {
  auto h = NewHasher(a);
  h->Write(data);
  return formatHash(h->Sum());
}

// Instantiated once per algorithm name. Make gives a fresh hasher each time.
class HasherTest : public ::testing::TestWithParam<Algorithm> {
 protected:
  std::unique_ptr<Hasher> Make() const { return NewHasher(GetParam()); }
};

TEST_P(HasherTest, SizesMatchTheTable) {
  // at() throws for a name missing from this map, so an algorithm added to the table also needs a
  // block size here.
  static const std::map<Algorithm, size_t> kBlockSize = {
      {"md5", 64},         {"sha1", 64},       {"sha256", 64},          {"sha512", 128},
      {"blake3", 64},      {"sha3-256", 136},  {"sha3-512", 72},        {"blake2b", 128},
      {"keccak-256", 136}, {"ripemd-160", 64}, {"kangarootwelve", 168}, {"xxh64", 32},
      {"xxh3", 64},        {"xxh128", 64},
  };
  auto h = Make();
  // getHashLength must be twice Size, which means it counts two characters per digest byte.
  EXPECT_EQ(h->Size() * 2, static_cast<size_t>(getHashLength(GetParam())));
  EXPECT_EQ(h->Sum().size(), h->Size());
  EXPECT_EQ(h->BlockSize(), kBlockSize.at(GetParam()));
}

// Splits around block, lane-batch and chunk boundaries of every primitive.
TEST_P(HasherTest, WritingInPiecesEqualsWritingAtOnce) {
  // 3 * 8192 + 1001 = 25577 bytes, so even the largest split, 24577, leaves a nonempty tail.
  const auto data = RandomData(3 * 8192 + 1001, 7);
  const std::string want = OneShot(GetParam(), data);
  // Split 0 writes an empty span first. The other splits sit on either side of block, lane and
  // 8192-byte chunk boundaries.
  for (size_t split : {0,    1,    7,    31,   32,    63,    64,    65,    71,    72,   127,
                       128,  129,  135,  136,  137,   167,   168,   169,   1023,  1024, 1025,
                       4096, 8191, 8192, 8193, 16383, 16384, 16385, 24575, 24576, 24577}) {
    auto h = Make();
    h->Write(std::span(data).first(split));
    h->Write(std::span(data).subspan(split));
    EXPECT_EQ(formatHash(h->Sum()), want) << "split at " << split;
  }
}

TEST_P(HasherTest, OddSizedPiecesEqualWritingAtOnce) {
  const auto data = RandomData(5 * 8192 + 77, 11);
  const std::string want = OneShot(GetParam(), data);
  for (size_t piece : {1, 3, 13, 61, 167, 169, 1000, 4099, 8191, 8193, 12289}) {
    auto h = Make();
    for (size_t at = 0; at < data.size(); at += piece) {
      // min shortens the last piece to what remains.
      h->Write(std::span(data).subspan(at, std::min(piece, data.size() - at)));
    }
    EXPECT_EQ(formatHash(h->Sum()), want) << "pieces of " << piece;
  }
}

TEST_P(HasherTest, EmptyWritesChangeNothing) {
  const auto data = RandomData(300, 5);
  auto h = Make();
  h->Write(std::span<const uint8_t>());
  h->Write(data);
  h->Write(std::span<const uint8_t>());
  EXPECT_EQ(formatHash(h->Sum()), OneShot(GetParam(), data));
}

TEST_P(HasherTest, SumTwiceGivesTheSameDigest) {
  for (size_t n : {0, 100, 8192, 20000}) {
    auto h = Make();
    h->Write(RandomData(n, 3));
    auto first = h->Sum();
    // A second Sum must equal the first, so Sum must leave the state unchanged.
    EXPECT_EQ(h->Sum(), first) << n << " bytes";
  }
}

TEST_P(HasherTest, WritingAfterSumContinuesTheMessage) {
  const auto data = RandomData(2 * 8192 + 500, 13);
  // 8192 and 8193 fall around a chunk boundary. Writing after a Sum must continue the same
  // message.
  for (size_t split : {0, 1, 136, 8192, 8193, 10000}) {
    auto h = Make();
    h->Write(std::span(data).first(split));
    auto prefix_digest = h->Sum();
    EXPECT_EQ(formatHash(prefix_digest), OneShot(GetParam(), std::span(data).first(split)));
    h->Write(std::span(data).subspan(split));
    EXPECT_EQ(formatHash(h->Sum()), OneShot(GetParam(), data)) << "sum after " << split;
  }
}

TEST_P(HasherTest, ResetStartsAFreshMessage) {
  const auto data = RandomData(9000, 17);
  auto h = Make();
  h->Write(RandomData(12345, 19));
  (void)h->Sum();
  h->Reset();
  // After Reset, Sum must equal the digest of the empty string.
  EXPECT_EQ(formatHash(h->Sum()), HashString(GetParam(), ""));
  h->Write(data);
  EXPECT_EQ(formatHash(h->Sum()), OneShot(GetParam(), data));
}

TEST_P(HasherTest, DifferentInputsGiveDifferentDigests) {
  auto data = RandomData(10000, 23);
  const std::string original = OneShot(GetParam(), data);
  for (size_t at : {0, 4999, 9999}) {
    auto flipped = data;
    // Flips the lowest bit of the first, middle and last byte in turn.
    flipped[at] ^= 0x01;
    EXPECT_NE(OneShot(GetParam(), flipped), original) << "bit flipped at " << at;
  }
  data.push_back(0);
  // Appending a zero byte checks that the length, not just the content, changes the digest.
  EXPECT_NE(OneShot(GetParam(), data), original) << "one zero byte appended";
}

TEST_P(HasherTest, HashersAreIndependent) {
  const auto a = RandomData(5000, 29);
  const auto b = RandomData(7000, 31);
  auto ha = Make();
  auto hb = Make();
  // Interleaved writes on two hashers must not affect each other.
  ha->Write(std::span(a).first(2000));
  hb->Write(std::span(b).first(3000));
  ha->Write(std::span(a).subspan(2000));
  hb->Write(std::span(b).subspan(3000));
  EXPECT_EQ(formatHash(ha->Sum()), OneShot(GetParam(), a));
  EXPECT_EQ(formatHash(hb->Sum()), OneShot(GetParam(), b));
}

INSTANTIATE_TEST_SUITE_P(AllAlgorithms, HasherTest, ::testing::ValuesIn(Algorithms()),
                         [](const auto& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so
                           // "sha3-256" becomes "sha3_256".
                           for (char c : info.param) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace tallyvane::hash
