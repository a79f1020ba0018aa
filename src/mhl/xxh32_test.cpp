/*
 * Checks the xxh32 hasher three ways: fixed digests for empty input and "abc", the same digest
 * however the data is split across writes, and agreement with the xxhsum command on a 1000-byte
 * file.
 */
#include "mhl/xxh32.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing.h"

namespace tallyvane::mhl {
namespace {

TEST(Xxh32, KnownAnswers) {
  EXPECT_EQ(xxh32().Sum32(), 46947589u);
  xxh32 h;
  h.Write(std::string_view("abc"));
  EXPECT_EQ(h.Sum32(), 852579327u);
  EXPECT_EQ(h.Sum32(), 852579327u);  // reading the sum leaves the state alone
}

TEST(Xxh32, PiecesOfAnySizeGiveTheOneShotValue) {
  std::string data;
  for (int i = 0; i < 200; ++i) data += static_cast<char>(i * 37 + 11);
  xxh32 whole;
  whole.Write(data);
  // Split runs from 0 to the full 200, so a write of empty input is covered both first and last.
  for (size_t split = 0; split <= data.size(); ++split) {
    xxh32 parts;
    parts.Write(std::string_view(data).substr(0, split));
    parts.Write(std::string_view(data).substr(split));
    ASSERT_EQ(parts.Sum32(), whole.Sum32()) << split;
  }
  xxh32 bytes;
  for (char c : data) bytes.Write(std::string_view(&c, 1));
  EXPECT_EQ(bytes.Sum32(), whole.Sum32());
}

TEST(Xxh32, AgreesWithXxhsum) {
  testing::TempDir dir;
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 7919) % 251);
  testing::WriteText(dir / "data", data);
  auto run = testing::Run({"/usr/bin/xxhsum", "-H32", (dir / "data").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  xxh32 h;
  h.Write(data);
  char want[9];
  // Eight zero-padded lowercase hex digits, the form xxhsum prints before the file name on its
  // output line.
  std::snprintf(want, sizeof want, "%08x", h.Sum32());
  EXPECT_EQ(run.out.substr(0, 8), want);
}

}  // namespace
}  // namespace tallyvane::mhl
