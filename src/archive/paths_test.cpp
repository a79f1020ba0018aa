/*
 * Tests path ordering and matching. Each comparison case runs both ways to show the order is
 * antisymmetric. Sorting a mixed list must give the walk order. Table cases cover cutComponent,
 * samePath and isUnder, including case-insensitive folders and prefixes that stop short of a '/'.
 */
#include "archive/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tallyvane::archive {
namespace {

// Only the sign of comparePaths is promised, so each result is reduced to -1, 0 or 1 before it is
// compared.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Paths, ComparePaths) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"a", "a/b", -1},
      {"a/b", "a b/c", -1},  // the component "a" sorts before "a b"
      {"x/y", "x.y", -1},
      {"a/b", "a/b", 0},
      {"B.txt", "a.txt", 1},
      {"a b/c.txt", "a.txt", -1},
      // Names that differ only in case are two files, side by side.
      {"A.txt", "a.txt", -1},
      {"A/B", "a/b", -1},
      {"a/B", "A/b", 1},
      {"A/z", "a/b", -1},
      {"É/x", "é/x", -1},
      {"ü", "Ü", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(comparePaths(c.a, c.b)), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, or std::sort would get an inconsistent order.
    EXPECT_EQ(Sign(comparePaths(c.b, c.a)), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(Paths, SortingGivesTheWalkOrder) {
  std::vector<std::string> paths = {"B.txt", "a.txt", "a b/c.txt", "x.y", "x/y", "a.TXT"};
  std::sort(paths.begin(), paths.end(),
            [](const auto& a, const auto& b) { return comparePaths(a, b) < 0; });
  // "a b" sorts before "a.txt" because space (0x20) is below '.'. "a.TXT" sorts before "a.txt" on
  // raw bytes. "x/y" sorts before "x.y" because its component "x" is a prefix of "x.y".
  EXPECT_EQ(paths, (std::vector<std::string>{"a b/c.txt", "a.TXT", "a.txt", "B.txt", "x/y",
                                             "x.y"}));
}

TEST(Paths, CutSameUnder) {
  auto [first, rest, more] = cutComponent("a/b/c");
  EXPECT_EQ(first, "a");
  EXPECT_EQ(rest, "b/c");
  EXPECT_TRUE(more);
  auto [whole, none, more2] = cutComponent("abc");
  EXPECT_EQ(whole, "abc");
  EXPECT_EQ(none, "");
  EXPECT_FALSE(more2);

  EXPECT_TRUE(samePath("Day1/A.mov", "day1/a.MOV"));
  EXPECT_FALSE(samePath("Day1/A.mov", "Day1/A.mp4"));

  struct Case {
    const char* path;
    const char* folder;
    bool want;
  } cases[] = {
      {"a/b", "a", true}, {"a", "a", false},   {"ab/c", "a", false}, {"x", "", true},
      {"", "", true},     {"A/b", "a", true},  {"a/b/c", "a/b", true}, {"a/bc", "a/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUnder(c.path, c.folder), c.want) << c.path;
}

}  // namespace
}  // namespace tallyvane::archive
