/*
 * Checks HashFanOut against hashers fed directly: inline and threaded runs at several piece sizes,
 * empty input, and a threaded fan-out destroyed with pieces pending. FanOutDigests follows the
 * call order a caller must keep: Next, fill, Commit, then Sums.
 */
#include "hash/fanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "hash/test_data.h"

namespace tallyvane::hash {
namespace {

// Three algorithms make the threaded runs really start threads; with only one, the fan-out hashes
// inline.
const std::vector<Algorithm> kThree = {"xxh128", "sha256", "md5"};

// Feeds `data` through a fan-out in pieces of at most `chunk` bytes.
std::vector<std::string> FanOutDigests(std::span<const Algorithm> algorithms,
                                       std::span<const uint8_t> data, size_t chunk,
                                       bool threaded) {
  HashFanOut fan(algorithms, chunk, threaded);
  for (size_t at = 0; at < data.size();) {
    std::span<uint8_t> buf = fan.Next();
    EXPECT_EQ(buf.size(), chunk);
    size_t n = std::min(chunk, data.size() - at);
    std::memcpy(buf.data(), data.data() + at, n);
    fan.Commit(n);
    at += n;
  }
  std::vector<std::string> out;
  for (const auto& sum : fan.Sums()) out.push_back(formatHash(sum));
  return out;
}

TEST(HashFanOutTest, ThreadedAndInlineGiveEachAlgorithmsOwnDigest) {
  // 300007 bytes leave a short last piece at every chunk size: 999 bytes after 73 full pieces at
  // 4096, and 7 bytes at 1000.
  const auto data = RandomData(300 * 1000 + 7, 3);
  std::vector<std::string> want;
  for (const Algorithm& a : kThree) {
    auto h = NewHasher(a);
    h->Write(data);
    want.push_back(formatHash(h->Sum()));
  }
  // At 1 << 20 the buffers are mapped with huge pages and one piece holds the whole input; the
  // smaller sizes use heap buffers.
  for (size_t chunk : {1000, 4096, 65536, 1 << 20}) {
    for (bool threaded : {false, true}) {
      EXPECT_EQ(FanOutDigests(kThree, data, chunk, threaded), want)
          << "chunk " << chunk << (threaded ? ", threaded" : ", inline");
    }
  }
}

TEST(HashFanOutTest, NothingCommittedGivesTheEmptyDigests) {
  for (bool threaded : {false, true}) {
    auto sums = FanOutDigests(kThree, {}, 4096, threaded);
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[1], HashString("sha256", ""));
    EXPECT_EQ(sums[2], HashString("md5", ""));
  }
}

// A read that fails or is cancelled leaves pieces unhashed; ending the
// fan-out then must neither hang nor touch freed buffers.
TEST(HashFanOutTest, EndingWithoutSumsDropsTheRest) {
  const auto data = RandomData(64 * 1024, 5);
  for (int round = 0; round < 20; ++round) {
    // Sixteen pieces go through four slots, then the destructor runs without Sums and drops
    // whatever the threads have not reached.
    HashFanOut fan(kThree, 4096, true);
    for (size_t at = 0; at < data.size(); at += 4096) {
      std::memcpy(fan.Next().data(), data.data() + at, 4096);
      fan.Commit(4096);
    }
  }
}

}  // namespace
}  // namespace tallyvane::hash
