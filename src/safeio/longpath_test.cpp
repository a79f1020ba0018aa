/*
 * Checks the 247-byte boundary, the UNC form, byte-based rather than character-based counting, and
 * already-prefixed or short paths.
 */
#include "safeio/longpath.h"

#include <gtest/gtest.h>

namespace tallyvane::safeio {
namespace {

TEST(LongPath, PrefixesOnlyPathsLongerThan247Bytes) {
  std::string p247 = "C:\\" + std::string(244, 'a');
  std::string p248 = p247 + "b";
  // The prefix "\\server\share\" is 15 bytes, so 285 x's make 300.
  std::string unc300 = "\\\\server\\share\\" + std::string(300 - 15, 'x');
  // 122 two-byte letters: 248 bytes, but only 126 characters.
  std::string utf8 = "C:\\x";
  while (utf8.size() < 248) utf8 += "\xc3\xa9";  // é
  // "C:\x" is 4 bytes plus 122 two-byte letters.
  ASSERT_EQ(utf8.size(), 248u);
  std::string already = "\\\\?\\C:\\" + std::string(300, 'a');
  struct Case {
    std::string in, want;
  } cases[] = {
      {p247, p247},
      {p248, "\\\\?\\" + p248},
      {unc300, "\\\\?\\UNC\\" + unc300.substr(2)},
      {utf8, "\\\\?\\" + utf8},
      {already, already},
      {"", ""},
      {"/short/linux/path", "/short/linux/path"},
  };
  // On a failure the input's byte length is printed.
  for (const auto& c : cases) EXPECT_EQ(LongPath(c.in), c.want) << c.in.size();
  ASSERT_EQ(unc300.size(), 300u);
  EXPECT_TRUE(LongPath(unc300).starts_with("\\\\?\\UNC\\server\\share\\"));
}

}  // namespace
}  // namespace tallyvane::safeio
