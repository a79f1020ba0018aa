/*
 * Tests the glob matcher on its own, then the validator, the excluder's normalising of patterns,
 * and its prefix-by-prefix checks.
 */
#include "archive/exclusions.h"

#include <gtest/gtest.h>

#include "archive/glob.h"

namespace tallyvane::archive {
namespace {

// "*" and "?" never cross "/", "?" takes "é" as one character, ranges work on non-ASCII letters,
// and the long row is a non-match that forces many star backtracks.
TEST(Glob, Matching) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool want;
  } cases[] = {
      {"*.tmp", "clip.tmp", true},    {"*.tmp", "a/clip.tmp", false}, {"?", "a", true},
      {"?", "/", false},              {"?", "é", true},               {"a*", "a", true},
      {"*", "", true},                {"", "", true},                 {"", "a", false},
      {"[a-c]x", "bx", true},         {"[a-c]x", "dx", false},        {"[^a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},       {"[ab]", "b", true},            {"\\*", "*", true},
      {"\\*", "a", false},            {"*/proxies", "day1/proxies", true},
      {"*/proxies", "a/b/proxies", false}, {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
      {"*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"[é-ü]", "ö", true},
  };
  for (const auto& c : cases) {
    auto m = globMatch(c.pattern, c.subject);
    // ASSERT rather than EXPECT ends the test before *m is read from an error.
    ASSERT_TRUE(m) << c.pattern;
    EXPECT_EQ(*m, c.want) << c.pattern << " ~ " << c.subject;
  }
}

TEST(Glob, MalformedPatternsAreRefusedWhateverTheSubject) {
  // Each of these is malformed: an unclosed or empty bracket set, a range missing one end, or a
  // trailing escape.
  for (const char* p : {"[a", "[", "[]", "[^]", "[a-]", "[-a]", "ab\\", "x*[", "[\\"}) {
    auto m = globMatch(p, "zzz");
    ASSERT_FALSE(m) << p;
    EXPECT_TRUE(m.error().Is(ErrBadPattern())) << p;
    EXPECT_FALSE(ValidatePattern(p)) << p;
  }
}

TEST(Exclusions, ValidatePattern) {
  // Backslashes are not turned into slashes here, so "\P" is a valid escape, while the trailing
  // "\" in the next case is refused.
  EXPECT_TRUE(ValidatePattern("Day1\\Proxies"));
  EXPECT_FALSE(ValidatePattern("Proxies\\"));
  EXPECT_FALSE(ValidatePattern("[a"));
  EXPECT_TRUE(ValidatePattern("  *.TMP  "));
  EXPECT_TRUE(ValidatePattern(""));
}

TEST(Exclusions, NamesAnchoredAndUnwatched) {
  excluder x = newExcluder({"*.tmp", " /Proxies/ ", "Day1\\Cache", "cache/*", "", "  ", "[bad"},
                           {"Day1/A001.mov", "Old"});
  // " /Proxies/ " loses its slashes and becomes a name pattern, "Day1\Cache" becomes the anchored
  // "day1/cache", the blank ones are dropped, and "[bad" stays.
  EXPECT_EQ(x.names, (std::vector<std::string>{"*.tmp", "proxies", "[bad"}));
  EXPECT_EQ(x.anchored, (std::vector<std::string>{"day1/cache", "cache/*"}));

  struct Case {
    const char* rel;
    bool want;
  } cases[] = {
      {"clip.TMP", true},       {"a/b/clip.tmp", true},  {"x/Proxies", true},
      {"proxies", true},        {"Day1/cache", true},    {"day2/cache", false},
      {"cache/x", true},        {"a/cache/x", false},    {"Day1/A001.mov", true},
      {"day1/a001.mov", false},  // unwatched paths are exact
      {"Day1/A002.mov", false}, {"Old", true},           {"[bad", false},
  };
  for (const auto& c : cases) {
    std::string rel = c.rel;
    // When there is no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string name = rel.substr(rel.rfind('/') + 1);
    EXPECT_EQ(x.excluded(rel, name), c.want) << rel;
  }
}

TEST(Exclusions, ExcludedEntryLooksAtEveryFolderAbove) {
  excluder x = newExcluder({"cache/*", "*.tmp"}, {"Day1"});
  EXPECT_TRUE(x.excludedEntry("Day1/A001.mov"));
  EXPECT_TRUE(x.excludedEntry("Day1/sub/deep.mov"));
  EXPECT_TRUE(x.excludedEntry("cache/x/y.mov"));
  // The folder name "b.tmp" matches "*.tmp", so everything below it is excluded too.
  EXPECT_TRUE(x.excludedEntry("a/b.tmp/c"));
  EXPECT_FALSE(x.excludedEntry("Day2/A001.mov"));
  EXPECT_FALSE(x.excludedEntry("a/cache/x"));
}

}  // namespace
}  // namespace tallyvane::archive
