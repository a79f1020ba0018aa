/*
 * Exercises the manifest helpers in isolation: path validation, the exact text of header, entry
 * and unreadable lines, folder naming, recognition of the program's own temporary files, the
 * combined unreadable-entries error and the cancellable reader. Most tests feed literal inputs and
 * compare exact output strings, so any change to wording or escaping in these helpers must be
 * mirrored here. Temporary names are checked in two ways: against names the live generators
 * produce, and against hand-written forms and near misses.
 */
#include "hash/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "safeio/tempfile.h"

namespace tallyvane::hash {
namespace {

// The accepted names include ones that only resemble reserved devices (COM0, LPT10, CONSOLE.txt)
// and dot patterns that are never a whole "." or ".." component. They show that only the rules
// exercised in the next test refuse a path.
TEST(ManifestPath, AcceptsOrdinaryRelativeNames) {
  for (const char* ok :
       {"a.txt", "dir/sub/file.mov", "-leading dash", "with # hash", "Ünïcödé/名前.txt",
        "icon.d/file", "COM0", "LPT10", "a..b", ".hidden", "CONSOLE.txt", "x  [SHA256]"}) {
    EXPECT_TRUE(validateManifestPath(ok).has_value()) << ok;
  }
}

// Each case pairs a path with the exact message expected, and the message names the rule that
// fired. Reserved-device errors quote only the offending component, so "dir/nul.txt" reports
// "nul.txt", while component errors quote the whole path.
TEST(ManifestPath, RefusesUnsafeNamesWithTheRuleThatMatches) {
  struct Case {
    std::string path, want;
  };
  const Case cases[] = {
      {"", R"(unsafe or unrepresentable manifest filename "")"},
      {"/etc/passwd", R"(unsafe or unrepresentable manifest filename "/etc/passwd")"},
      {std::string("bad\xff"), R"(unsafe or unrepresentable manifest filename "bad\xff")"},
      {"C:/x", R"(unsafe or unrepresentable manifest filename "C:/x")"},
      {"a<b", R"(unsafe or unrepresentable manifest filename "a<b")"},
      {"a>b", R"(unsafe or unrepresentable manifest filename "a>b")"},
      {"a\"b", R"(unsafe or unrepresentable manifest filename "a\"b")"},
      {"a|b", R"(unsafe or unrepresentable manifest filename "a|b")"},
      {"a?b", R"(unsafe or unrepresentable manifest filename "a?b")"},
      {"a*b", R"(unsafe or unrepresentable manifest filename "a*b")"},
      {"tab\there", "manifest filename cannot contain control characters"},
      {"del\x7f", "manifest filename cannot contain control characters"},
      {"line\nbreak", "manifest filename cannot contain control characters"},
      {"../escape", R"(unsafe manifest path component in "../escape")"},
      {"a/../../b", R"(unsafe manifest path component in "a/../../b")"},
      {"./a", R"(unsafe manifest path component in "./a")"},
      {"a//b", R"(unsafe manifest path component in "a//b")"},
      {"a/", R"(unsafe manifest path component in "a/")"},
      {"trailing ", R"(unsafe manifest path component in "trailing ")"},
      {"dir./x", R"(unsafe manifest path component in "dir./x")"},
      {"CON", R"(reserved device filename "CON")"},
      {"dir/nul.txt", R"(reserved device filename "nul.txt")"},
      {"Com1.tar.gz", R"(reserved device filename "Com1.tar.gz")"},
      {"lpt9", R"(reserved device filename "lpt9")"},
      {"conin$", R"(reserved device filename "conin$")"},
      {"CONOUT$.log", R"(reserved device filename "CONOUT$.log")"},
  };
  for (const Case& c : cases) {
    auto st = validateManifestPath(c.path);
    // ASSERT rather than EXPECT, because reading error() from an accepted result would not be
    // valid.
    ASSERT_FALSE(st.has_value()) << c.path;
    EXPECT_EQ(st.error().Message(), c.want);
  }
}

// Algorithm names are upper-cased both in the header's comma-separated list and in each entry's
// bracketed tag. The header ends with a blank line.
TEST(ManifestFormat, WritesHeaderEntryAndUnreadableLines) {
  std::vector<Algorithm> algorithms = {"sha256", "xxh64", "sha3-256", "kangarootwelve"};
  EXPECT_EQ(formatManifestHeader("2026-12-14T13:30:00Z", "Card 01", algorithms, true),
            "# Tallyvane manifest v2\n"
            "# Generated: 2026-12-14T13:30:00Z\n"
            "# Base path: Card 01\n"
            "# Algorithms: SHA256, XXH64, SHA3-256, KANGAROOTWELVE\n"
            "# Recursive: true\n"
            "\n");
  EXPECT_EQ(formatManifestEntry("abcd", "a b/c.mov", "blake2b"), "abcd  a b/c.mov  [BLAKE2B]\n");
  // The path is quoted with its quote, tab and non-UTF-8 bytes escaped. In the reason, CR and LF
  // each become a space, so "denied\r\nnext" becomes "denied  next" with two spaces.
  EXPECT_EQ(formatUnreadableLine("dir/\"q\"\t\xff", "open x: denied\r\nnext\0"),
            "# UNREADABLE: \"dir/\\\"q\\\"\\t\\xff\" (open x: denied  next)\n");
  // The view is built with an explicit length of 3 so the embedded NUL reaches the function and is
  // blanked to a space. A valid non-ASCII path is quoted without escapes.
  EXPECT_EQ(formatUnreadableLine("ü", std::string_view("a\0b", 3)), "# UNREADABLE: \"ü\" (a b)\n");
}

// Trailing slashes are ignored before the last component is taken. The root, written with one or
// two slashes, stays "/".
TEST(ManifestFormat, FolderNameIsTheLastComponentOrSlash) {
  EXPECT_EQ(manifestFolderName("/mnt/card/A001"), "A001");
  EXPECT_EQ(manifestFolderName("/mnt/card/A001/"), "A001");
  EXPECT_EQ(manifestFolderName("/"), "/");
  EXPECT_EQ(manifestFolderName("//"), "/");
  EXPECT_EQ(manifestFolderName("/media/Über Card"), "Über Card");
}

TEST(ManifestFormat, OwnTemporaryNamesOfEveryKindAreRecognised) {
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  // What every writer names its files: fresh names, not copies of the form.
  std::vector<std::string> own;
  // One fresh name per writer pattern; a generator error fails the test at once.
  for (const safeio::TempPattern& p :
       {safeio::kOutputTemp, safeio::kManifestTemp, safeio::kEvidenceTemp, safeio::kProbeTemp,
        safeio::kHistoryTemp}) {
    auto name = safeio::NewTempName(p);
    ASSERT_TRUE(name) << name.error().Message();
    own.push_back(*name);
  }
  for (const std::string& name : own) EXPECT_TRUE(isOwnTemporaryName(name)) << name;
  struct Case {
    std::string name;
    bool own;
  } cases[] = {
      {".tallyvane-output-" + hex32, true},
      {".tallyvane-manifest-" + hex32 + ".tmp", true},
      {".tallyvane-evidence-" + hex32 + ".tmp", true},
      {".tallyvane-" + hex32 + ".tmp", true},
      {".tallyvane-preflight-" + hex32 + ".tmp", true},
      // A copy's partial file, which its clean-up removes in any letter case.
      {"clip.MOV.tallyvane-partial", true},
      {"CLIP.MOV.TALLYVANE-PARTIAL", true},
      {".tallyvane-partial", true},
      // Look-alikes: a user's files, listed like any other.
      {".tallyvane-1.tmp", false},
      {".tallyvane-manifest-ABC.tmp", false},
      {".tallyvane-manifest-" + std::string(32, 'A') + ".tmp", false},
      {".tallyvane-evidence-0123.tmp", false},
      {".tallyvane-preflight-3141592653.tmp", false},
      {".tallyvane-preflight-" + hex32, false},
      {".tallyvane-" + hex32 + "0.tmp", false},
      {".tallyvane-" + hex32 + ".TMP", false},
      {"x.tallyvane-partial.mov", false},
      {"clip.mov.tallyvane-partia", false},
      {".tallyvane-output-0123", false},
      {".tallyvane-output-" + std::string(32, 'A'), false},
      {".tallyvane-output-" + hex32 + ".tmp", false},
      {".tallyvane-manifest-.tmp", false},
      {".tallyvane-manifest-" + hex32, false},
      {".tallyvane-notes.tmp", false},
      {"tallyvane-" + hex32 + ".tmp", false},
      {".tallyvane-pending-generation.json", false},
  };
  // Accepted forms need exactly 32 lower-case hex digits, with the prefix and suffix that belong
  // to that kind. ".tmp" on an output name, a missing ".tmp" on a manifest or preflight name,
  // upper-case hex, or one digit too many are all refused. The partial suffix matches in any
  // letter case, but only at the very end of the name.
  for (const Case& c : cases) EXPECT_EQ(isOwnTemporaryName(c.name), c.own) << c.name;
}

TEST(ManifestFormat, OneLineBlanksLineBreaksAndNul) {
  // The explicit length of 7 keeps the NUL, which is blanked like CR and LF.
  EXPECT_EQ(oneLine(std::string_view("a\rb\nc\0d", 7)), "a b c d");
}

// The message names at most five entries and then counts the rest. For example, seven entries give
// f1 to f5 and "and 2 more", while the full list stays available through As.
TEST(UnreadableEntries, TextNamesFirstFiveAndCountsTheRest) {
  base::Error one = MakeUnreadableEntriesError({"a.mov: not a regular file"});
  EXPECT_EQ(one.Message(),
            "1 item(s) could not be read and are not in the manifest (a.mov: not a regular file)");
  std::vector<std::string> seven;
  for (int i = 1; i <= 7; ++i) seven.push_back("f" + std::to_string(i) + ": x");
  base::Error err = MakeUnreadableEntriesError(seven);
  EXPECT_EQ(err.Message(),
            "7 item(s) could not be read and are not in the manifest "
            "(f1: x; f2: x; f3: x; f4: x; f5: x; and 2 more)");
  EXPECT_TRUE(err.Is(ErrUnreadableEntries()));
  ASSERT_NE(err.As<UnreadableEntriesError>(), nullptr);
  EXPECT_EQ(err.As<UnreadableEntriesError>()->Entries, seven);
  // Matching goes by the error's kind, not its text: a plain error with the identical message does
  // not match. A Wrap around the real error still does.
  EXPECT_FALSE(base::Error("some files could not be read").Is(ErrUnreadableEntries()));
  EXPECT_EQ(ErrUnreadableEntries().Message(), "some files could not be read");
  base::Error wrapped = base::Error::Wrap("manifest contains no file entries", err);
  EXPECT_TRUE(wrapped.Is(ErrUnreadableEntries()));
}

// The first read passes "abc" through. After cancel, the next read fails before touching the
// source, so the source still yields the remaining three bytes "def".
TEST(ContextReader, StopsReadingOnceCancelled) {
  StringSource inner("abcdef");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  manifestContextReader reader(ctx, inner);
  char buf[3];
  auto n = reader.Read(buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 3u);
  cancel();
  auto after = reader.Read(buf);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().Message(), "context canceled");
  EXPECT_EQ(*inner.Read(buf), 3u);  // nothing more was taken from the source
}

}  // namespace
}  // namespace tallyvane::hash
