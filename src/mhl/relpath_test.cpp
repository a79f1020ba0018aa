/*
 * Tests the relative-path helpers: cleanRel's cleaned and refused inputs and its length limit, how
 * splitReference divides a path into folder and name, and JoinRel's handling of ".".
 */
#include "mhl/relpath.h"

#include <gtest/gtest.h>

namespace tallyvane::mhl {
namespace {

TEST(CleanRel, CleansOrRefuses) {
  // "a/.." collapses to "." while a bare "." or "./" is refused. Any ".." that climbs above the
  // start is refused, but "..\\x" is an ordinary name.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a/b"},        {"./a/b/", "a/b"},     {"a//b", "a/b"},     {"a/./b", "a/b"},
      {"./x", "x"},          {"a/../b", "b"},       {"a/..", "."},       {"C:/x", "C:/x"},
      {"/x", ""},            {"../x", ""},          {"a/../../b", ""},   {"", ""},
      // A backslash and surrounding blanks are part of a name.
      {"back\\slash.mov", "back\\slash.mov"}, {"..\\x", "..\\x"},  {".\\a", ".\\a"},
      {" lead.txt", " lead.txt"},             {"trail.txt ", "trail.txt "},
      {" a/./b ", " a/b "},
      // So is a colon: Linux has no drive letters.
      {"a:b.mov", "a:b.mov"},                 {"X:", "X:"},
      {".", ""},             {"./", ""},            {"..", ""},          {"sub/ascmhl/x.mhl", "sub/ascmhl/x.mhl"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(cleanRel(in), want) << in;
}

TEST(CleanRel, RefusesAPathLongerThanLinuxCanOpen) {
  // Exactly kMaxRelPath (4096) bytes is kept; one byte more is refused.
  std::string longest(kMaxRelPath, 'a');
  EXPECT_EQ(cleanRel(longest), longest);
  EXPECT_EQ(cleanRel(longest + "b"), "");
  std::string components;
  while (components.size() <= 40'000) components += "x/";
  // About 40,000 bytes of "x/" parts exceed the limit, so the path is refused by the length check
  // before it is split.
  EXPECT_EQ(cleanRel(components + "clip.mov"), "");
}

TEST(SplitReference, FindsTheNestedHistoryFolder) {
  // The "ascmhl" folder name matches in any letter case.
  auto r = splitReference("sub/ASCMHL/0002_sub_2025-01-01_120000Z.mhl");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->folder, "sub");
  EXPECT_EQ(r->name, "0002_sub_2025-01-01_120000Z.mhl");

  auto top = splitReference("ascmhl/0001_x.mhl");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->folder, ".");

  auto deep = splitReference("a/b/ascmhl/0001_x.mhl");
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->folder, "a/b");
  // A backslash is part of a name, not a separator.
  EXPECT_FALSE(splitReference("a\\b\\ascmhl\\0001_x.mhl").has_value());

  // Refused: a file not inside "ascmhl", a bare name, a climbing path, a rooted path, and an empty
  // path.
  for (const char* bad : {"sub/0001_x.mhl", "0001_x.mhl", "../ascmhl/0001_x.mhl", "/ascmhl/x.mhl", ""}) {
    EXPECT_FALSE(splitReference(bad).has_value()) << bad;
  }
}

TEST(JoinRel, TreatsDotAsTheFolderItself) {
  // A "." on either side stands for the folder itself.
  EXPECT_EQ(JoinRel(".", "a"), "a");
  EXPECT_EQ(JoinRel("sub", "a/b"), "sub/a/b");
  EXPECT_EQ(JoinRel("sub", "."), "sub");
  EXPECT_EQ(JoinRel(".", "."), ".");
}

}  // namespace
}  // namespace tallyvane::mhl
