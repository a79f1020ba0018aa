/*
 * Table-driven tests of the ignore pattern language. They check the glob-to-expression
 * translation, flag parsing and the dropping of unusable patterns, and the verdicts of matchers
 * built from default and recorded lists. They also check the linear cost on very deep paths, the
 * merging of lists, the recognition of the program's own work files and the rebasing of patterns
 * into a nested history. The last test checks that the direct name comparisons give the same
 * verdict as the compiled expressions.
 */
#include "mhl/ignore.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace tallyvane::mhl {
namespace {

using Patterns = std::vector<std::string>;

// Each body's translation is compared exactly, so the escaping and grouping of the output text are
// fixed here, not only what it matches.
TEST(GlobToRegexp, TranslatesTheGlobForms) {
  struct Case {
    std::string_view body, want;
  } cases[] = {
      {"*.mov", R"([^/]*\.mov)"},
      {"cache/**", "cache/.*"},
      {"**/tmp", "(?:.*/)?tmp"},
      {"a/**/b", "a/(?:.*/)?b"},
      {"**", ".*"},
      {"a***b", "a[^/]*b"},
      {"clip?.wav", R"(clip[^/]\.wav)"},
      {"[!ab]x", "[^/ab]x"},
      {R"([a\b])", R"([a\\b])"},
      {"[abc", R"(\[abc)"},
      {"a[/]b", R"(a\[/\]b)"},
      {R"(\*x)", R"(\*x)"},
      {"a\\", "a"},
      {"a//b", "a//b"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"(x)+", R"(\(x\)\+)"},
  };
  // The body is streamed on failure to show which case broke.
  for (const Case& c : cases) EXPECT_EQ(globToRegexp(c.body), c.want) << c.body;
}

TEST(ParseIgnoreRule, ReadsFlagsAndSkipsComments) {
  // A single pattern sets all three flags, and raw keeps the text with its "!" and slashes.
  auto rule = parseIgnoreRule("!/build/");
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->negate);
  EXPECT_TRUE(rule->dirOnly);
  EXPECT_TRUE(rule->anchored);
  EXPECT_EQ(rule->raw, "!/build/");

  // The line ending is stripped, and the leading star does not count as anchoring.
  rule = parseIgnoreRule("*.tmp\r\n");
  ASSERT_TRUE(rule);
  EXPECT_FALSE(rule->negate || rule->dirOnly || rule->anchored);

  // Blank, comment, slash-only and empty-class texts all yield no rule.
  for (std::string_view unusable : {"", "   ", "#notes", "/", "!", "!/", "[]", "[!]"}) {
    EXPECT_FALSE(parseIgnoreRule(unusable)) << unusable;
  }
}

// Defaults and recorded lists are kept apart so each case builds its matcher the way a loaded
// history does.
struct MatchCase {
  Patterns defaults;
  Patterns recorded;
  std::string path;
  bool isFolder;
  bool want;
};

TEST(IgnoreMatcher, DecidesPaths) {
  const Patterns& fresh = NewHistoryIgnorePatterns();
  const Patterns& read = ReadHistoryIgnorePatterns();
  MatchCase cases[] = {
      // Defaults.
      {fresh, {}, "clip.MOV.tallyvane-partial", false, true},
      {fresh, {}, "a/b/clip.MOV.tallyvane-partial", false, true},
      {fresh, {}, "ascmhl", true, true},
      {fresh, {}, "a/b/ascmhl", true, true},
      {fresh, {}, "a/ascmhl", false, true},
      {fresh, {}, "a/ascmhl/0001_x.mhl", false, true},
      {fresh, {}, "Thumbs.db", false, true},
      {read, {}, "Thumbs.db", false, false},
      {read, {}, "x/.DS_Store", false, true},
      {fresh, {}, "Thumbs.db", true, true},
      {fresh, {}, "clip.mov", false, false},
      // Folder-only patterns.
      {{}, {"cache/"}, "cache", true, true},
      {{}, {"cache/"}, "cache", false, false},
      {{}, {"cache/"}, "a/cache/file", false, true},
      // Case-sensitive, unanchored and anchored.
      {{}, {"*.mov"}, "clip.MOV", false, false},
      {{}, {"*.mov"}, "a/b/clip.mov", false, true},
      {{}, {"/clip.mov"}, "clip.mov", false, true},
      {{}, {"/clip.mov"}, "a/clip.mov", false, false},
      {{}, {"a/clip.mov"}, "a/clip.mov", false, true},
      {{}, {"a/clip.mov"}, "b/a/clip.mov", false, false},
      {{}, {"cache/**"}, "cache/x/y", false, true},
      {{}, {"**/tmp"}, "x/y/tmp", false, true},
      {{}, {"a/**/b"}, "a/b", false, true},
      {{}, {"a/**/b"}, "a/x/y/b", false, true},
      // No wildcard, negated class included, stands for a "/".
      {{}, {"x[!a]y"}, "x/y", false, false},
      {{}, {"x[!a]y"}, "d/xby", false, true},
      {{}, {"a/*"}, "a/b/c", false, true},
      {{}, {"a/*.mov"}, "a/b/c.mov", false, false},
      {{}, {"a/*/c.mov"}, "a/b/c.mov", false, true},
      {{}, {"**/b/"}, "a/b/c.mov", false, true},
      // Order of negations.
      {{}, {"*.tmp", "!keep.tmp"}, "keep.tmp", false, false},
      {{}, {"!keep.tmp", "*.tmp"}, "keep.tmp", false, true},
      {{}, {"*.tmp", "!keep.tmp"}, "other.tmp", false, true},
      // Nothing inside an ignored folder comes back.
      {{}, {"build/", "!build/keep.txt"}, "build/keep.txt", false, true},
      // Trailing blanks.
      {{}, {"name\\ "}, "name ", false, true},
      {{}, {"name\\ "}, "name", false, false},
      {{}, {"name "}, "name", false, true},
      {{}, {"name "}, "name ", false, false},
      // Escaped leading characters and comments.
      {{}, {"\\#notes"}, "#notes", false, true},
      {{}, {"#notes"}, "#notes", false, false},
      {{}, {"\\!important"}, "!important", false, true},
      // Unusable patterns ignore nothing.
      {{}, {"[]"}, "[]", false, false},
      // Partial copies win over negations.
      {{}, {"!x.tallyvane-partial"}, "x.tallyvane-partial", false, true},
      {{}, {}, ".TALLYVANE-PARTIAL", false, true},
      {{}, {}, "x.tallyvane-partial", true, false},
      // The root itself is never ignored.
      {{}, {"**"}, ".", true, false},
      {{}, {"**"}, "", true, false},
      {{}, {"**"}, "a", false, true},
  };
  for (const MatchCase& c : cases) {
    // A fresh matcher per case keeps rules from one case out of the next.
    ignoreMatcher m = buildIgnoreMatcher(c.defaults, c.recorded);
    EXPECT_EQ(m.match(c.path, c.isFolder), c.want)
        << "path " << c.path << " folder " << c.isFolder << " first pattern "
        << (c.recorded.empty() ? "(defaults)" : c.recorded.front());
  }
}

TEST(IgnoreMatcher, DecidesAPathOfThousandsOfFoldersLikeAShortOne) {
  std::string deep;
  // Builds a path of 2000 folders named "d", so every ancestor prefix is offered to the rules.
  for (int i = 0; i < 2000; ++i) deep += "d/";
  struct Case {
    Patterns recorded;
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {{"*.tmp"}, deep + "clip.mov", false},
      {{"*.tmp"}, deep + "clip.tmp", true},
      {{"d/d/d/"}, deep + "clip.mov", true},
      {{"/d/x/"}, deep + "clip.mov", false},
      {{"**/d/clip.mov"}, deep + "clip.mov", true},
      {{"d/**/y"}, deep + "clip.mov", false},
  };
  for (const Case& c : cases) {
    ignoreMatcher m = buildIgnoreMatcher(NewHistoryIgnorePatterns(), c.recorded);
    EXPECT_EQ(m.match(c.path, false), c.want) << c.recorded.front();
  }
}

TEST(IgnoreMatcher, MergesPatternListsKeepingUnusableTexts) {
  // "ascmhl" repeats a default and the second "*.tmp" repeats the first, so both are dropped, and
  // so is the empty text. "#comment" and "[]" remain in patterns but yield no rule, leaving four
  // rules.
  ignoreMatcher m = buildIgnoreMatcher(ReadHistoryIgnorePatterns(),
                                       Patterns{"ascmhl", "", "#comment", "[]", "*.tmp", "*.tmp"});
  EXPECT_EQ(m.patterns, (Patterns{".DS_Store", "ascmhl", "ascmhl/", "#comment", "[]", "*.tmp"}));
  EXPECT_EQ(m.rules.size(), 4u);
}

TEST(IsPartialCopy, LooksAtTheLastNameOfFiles) {
  // A trailing slash on a file path is stripped, while a suffix on a middle folder does not count.
  EXPECT_TRUE(isPartialCopy("a/b.Tallyvane-Partial", false));
  EXPECT_TRUE(isPartialCopy("a/b.tallyvane-partial/", false));
  EXPECT_TRUE(isPartialCopy(".tallyvane-partial", false));
  EXPECT_FALSE(isPartialCopy("a.tallyvane-partial/b", false));
  EXPECT_FALSE(isPartialCopy("b.tallyvane-partial", true));
  // Names beyond ASCII are lowered letter by letter, each to its simple
  // lower-case form.
  EXPECT_TRUE(isPartialCopy("\xC3\x89t\xC3\xA9/\xC3\x89.TALLYVANE-PARTIAL", false));  // Été/É.
  EXPECT_TRUE(isPartialCopy("b.TALLYVANE-PART\u0130AL", false));  // U+0130 lowers to "i"
  EXPECT_FALSE(isPartialCopy("b.tallyvane-parti\xC3\xA1l", false));
  // Without its leading dot the name does not end with the suffix.
  EXPECT_FALSE(isPartialCopy("tallyvane-partial", false));
}

// The program's own files in the exact forms their writers make are never
// recorded, whatever the patterns; names that only look like them are.
TEST(IsOwnWorkFile, TakesTheExactFormsOfTheProgramsOwnFilesOnly) {
  // Thirty-two lowercase hex digits. The cases below vary it by length, letter case or what
  // follows it to show that only the exact forms count.
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string rel;
    bool folder;
    bool own;
  } cases[] = {
      {"clip.mov.tallyvane-partial", false, true},
      {"A/CLIP.MOV.TALLYVANE-PARTIAL", false, true},
      {".tallyvane-manifest-" + hex + ".tmp", false, true},
      {"A/B/.tallyvane-" + hex + ".tmp", false, true},
      {"A/.tallyvane-preflight-" + hex + ".tmp", false, true},
      {".tallyvane-output-" + hex, false, true},
      {".tallyvane-evidence-" + hex + ".tmp", false, true},
      {".tallyvane-manifest-" + hex + ".tmp", true, false},
      {".tallyvane-manifest-" + hex + ".tmp/clip.mov", false, false},
      {".tallyvane-manifest-notHex.tmp", false, false},
      {".tallyvane-manifest-" + hex.substr(1) + ".tmp", false, false},
      {".tallyvane-manifest-0123456789ABCDEF0123456789abcdef.tmp", false, false},
      {".tallyvane-" + hex + ".tmp.bak", false, false},
      {".tallyvane-preflight-42.tmp", false, false},
      {".tallyvane-output-" + hex + ".tmp", false, false},
      {"tallyvane-" + hex + ".tmp", false, false},
  };
  // With no patterns at all, match must agree with isOwnWorkFile on every case.
  ignoreMatcher none = buildIgnoreMatcher({}, {});
  for (const auto& c : cases) {
    EXPECT_EQ(isOwnWorkFile(c.rel, c.folder), c.own) << c.rel;
    EXPECT_EQ(none.match(c.rel, c.folder), c.own) << c.rel;
  }
  // A negated pattern does not bring one back.
  const Patterns negated = {"!*.tmp"};
  // The negation matches the name, yet the work-file check runs first and keeps it ignored.
  EXPECT_TRUE(buildIgnoreMatcher({}, negated).match(".tallyvane-" + hex + ".tmp", false));
}

TEST(RebaseIgnorePatterns, CarriesPatternsIntoANestedHistory) {
  // The fourth pattern has surrounding blanks, which are trimmed before its prefix is tested.
  Patterns parent = {"/shoot/day1/*.wav", "*.wav",    "**/cache",      " !/shoot/day1/keep/ ",
                     "/shoot/day1/",      "/other/x", "shoot/day1/a/b"};
  // "/shoot/day1/" names the nested folder itself and "/other/x" lies outside it, so both are
  // dropped.
  EXPECT_EQ(rebaseIgnorePatterns(parent, "shoot/day1"),
            (Patterns{"/*.wav", "*.wav", "**/cache", "!/keep/", "/a/b"}));
  // With rel "other", only "/other/x" is rebased, to "/x"; every pattern under shoot is dropped.
  EXPECT_EQ(rebaseIgnorePatterns(parent, "other"), (Patterns{"*.wav", "**/cache", "/x"}));
}

// Plain names and name endings are compared without the expression; the
// verdict must be the expression's for every kind of name.
TEST(IgnoreMatcher, DirectComparisonsAgreeWithTheExpressions) {
  // The list covers plain names, endings, stacked stars, non-ASCII bodies, a pattern that stays an
  // expression and a negation.
  const Patterns patterns = {".DS_Store", "*.tallyvane-partial", "*.mov", "***.r3d", "clip\xc3\xa9",
                             "Thumbs.db", "*\xc3\xa9", "*.a?c", "*x", "!keep.mov"};
  // The names include non-UTF-8 bytes, a newline, a lone lead byte and the empty name, where the
  // direct comparison and the expression could differ.
  const std::vector<std::string> names = {
      ".DS_Store", "x.DS_Store", ".DS_Storex", "a.mov", ".mov", "mov", "a.MOV", "a\nb.mov",
      "\xff.mov", "caf\xc3\xa9.mov", "\xc3.mov", "a.r3d", "clip\xc3\xa9", "clip\xc3",
      "\xc3\xa9", "x\xc3\xa9", "\xff\xc3\xa9", "a.abc", "x", "\xffx", "keep.mov", "",
      "f.tallyvane-partial"};
  for (const std::string& pattern : patterns) {
    auto rule = parseIgnoreRule(pattern);
    ASSERT_TRUE(rule) << pattern;
    ignoreMatcher alone = buildIgnoreMatcher({}, Patterns{pattern});
    for (const std::string& name : names) {
      // The expression's own answer is the reference; a negated rule can only un-ignore, so alone
      // it never reports a match.
      bool expression = RE2::PartialMatch(name, *rule->re);
      EXPECT_EQ(alone.matchSelf(name, false), expression && !rule->negate)
          << pattern << " / " << name;
    }
  }
}

}  // namespace
}  // namespace tallyvane::mhl
