/*
 * Tests parseManifest on text held in a StringSource, and ValidateManifestFileFromPath on files
 * written to a temporary folder. They cover reading back the writer's own output and tolerance of
 * byte order marks, carriage returns and blank lines. They also cover headerless lists, suffix
 * rules, case-sensitive paths, a table of refusals with their exact messages, the one-mebibyte
 * line limit, and the wrapping of read and open errors.
 */
#include "hash/manifest_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing.h"

namespace tallyvane::hash {
namespace {

// Digests of repeated letters, one for each length the reader knows: 64, 32, 40, 128 and 16
// digits.
const std::string kSha256Digest(64, 'a');
const std::string kMd5(32, 'b');
const std::string kSha1(40, 'c');
const std::string kSha512(128, 'd');
const std::string kXxh64(16, 'e');

base::Result<ParsedManifest> Parse(const std::string& text) {
  StringSource source(text);
  return parseManifest(source);
}

// The error text a list is refused with, or "" when it is accepted.
std::string Refusal(const std::string& text) {
  auto parsed = Parse(text);
  return parsed ? "" : parsed.error().Message();
}

std::string V2Header(const std::string& algorithms = "SHA256") {
  return "# Tallyvane manifest v2\n# Generated: 2026-12-14T13:30:00Z\n# Base path: Card\n"
         "# Algorithms: " +
         algorithms + "\n# Recursive: true\n\n";
}

TEST(ParseManifest, ReadsBackWhatTheWriterFormats) {
  std::vector<Algorithm> algorithms = {"sha256", "xxh64"};
  // The unreadable line is a "#" comment the reader skips. The path "-x  [y]" contains the suffix
  // opener, and reading back keeps it because only the last "  [" is taken as the suffix.
  std::string text = formatManifestHeader("2026-12-14T13:30:00Z", "Card 01", algorithms, false) +
                     formatManifestEntry(kSha256Digest, "dir/a b#c.mov", "sha256") +
                     formatManifestEntry(kXxh64, "dir/a b#c.mov", "xxh64") +
                     formatUnreadableLine("locked.mov", "not a regular file") +
                     formatManifestEntry(kSha256Digest, "-x  [y]", "sha256") +
                     formatManifestEntry(kXxh64, "-x  [y]", "xxh64");
  auto parsed = Parse(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  // Algorithms come back in canonical lower case, and the base name keeps its blank.
  EXPECT_EQ(parsed->header,
            (ManifestHeader{"v2", "2026-12-14T13:30:00Z", "Card 01", {"sha256", "xxh64"}, false}));
  std::vector<ManifestEntry> want = {{kSha256Digest, "dir/a b#c.mov", "sha256"},
                                     {kXxh64, "dir/a b#c.mov", "xxh64"},
                                     {kSha256Digest, "-x  [y]", "sha256"},
                                     {kXxh64, "-x  [y]", "xxh64"}};
  EXPECT_EQ(parsed->entries, want);
}

TEST(ParseManifest, ByteOrderMarkCarriageReturnsAndBlankLinesReadLikeThePlainList) {
  std::string plain = V2Header() + kSha256Digest + "  a.txt  [SHA256]\n" + kSha256Digest + "  b  [SHA256]";
  // The dressed form adds a byte order mark, a blank line of spaces and a tab, a doubled carriage
  // return before one line end, and a line end after the last entry, which the plain form lacks.
  std::string dressed = "\xEF\xBB\xBF" + V2Header() + "\r\n   \t\r\n" + kSha256Digest +
                        "  a.txt  [SHA256]\r\r\n\r\n" + kSha256Digest + "  b  [SHA256]\r\n";
  // Turns each remaining "\n\n", including the header's closing blank line, into "\r\n\r\n". The
  // search resumes at the replacement, which holds no "\n\n", so the loop ends.
  for (size_t at = 0; (at = dressed.find("\n\n", at)) != std::string::npos;) {
    dressed.replace(at, 2, "\r\n\r\n");
  }
  auto a = Parse(plain);
  auto b = Parse(dressed);
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  EXPECT_EQ(a->header, b->header);
  EXPECT_EQ(a->entries, b->entries);
  // The plain form's unterminated last line is still read whole.
  EXPECT_EQ(b->entries.back().Path, "b");
}

TEST(ParseManifest, HeaderlessListsTakeTheAlgorithmFromTheDigestLength) {
  // One entry for each separator form (two blanks, " *", one blank and a tab), plus a comment and
  // a backslash path.
  std::string text = kMd5 + "  movie.mov\n" + kSha1 + " *binary.mov\n" + kSha256Digest + " single\n" +
                     kSha512 + "\ttabbed\n" + "# comment\n" + kSha256Digest + "  dir\\sub\\x.wav\n";
  auto parsed = Parse(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  std::vector<ManifestEntry> want = {{kMd5, "movie.mov", "md5"},
                                     {kSha1, "binary.mov", "sha1"},
                                     {kSha256Digest, "single", "sha256"},
                                     {kSha512, "tabbed", "sha512"},
                                     {kSha256Digest, "dir/sub/x.wav", "sha256"}};
  EXPECT_EQ(parsed->entries, want);
  // No header line was given, so the header stays default.
  EXPECT_EQ(parsed->header, ManifestHeader{});
}

TEST(ParseManifest, HeaderlessEntriesMayCarryTheirOwnSuffix) {
  std::string upper(16, 'F');
  // Upper-case digits and a lower-case suffix: the digest is lowered, and the suffix chooses
  // xxh64, which no digest length would.
  auto parsed = Parse(upper + "  clip.mov  [xxh64]\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  EXPECT_EQ(parsed->entries[0], (ManifestEntry{std::string(16, 'f'), "clip.mov", "xxh64"}));
}

TEST(ParseManifest, VersionOneListMayOmitTheSuffixWithOneAlgorithm) {
  // Because the singular key declares one algorithm, a v1 entry needs no suffix.
  auto parsed = Parse("# Tallyvane manifest v1\n# Algorithm: md5\n" + kMd5 + "  a\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  EXPECT_EQ(parsed->header.Version, "v1");
  EXPECT_EQ(parsed->entries[0].Algorithm, "md5");
}

TEST(ParseManifest, NamesDifferingOnlyInLetterCaseAreTwoFiles) {
  // The duplicate check uses the exact path, so these two names do not collide.
  auto parsed =
      Parse(V2Header() + kSha256Digest + "  Clip.MOV  [SHA256]\n" + kSha256Digest + "  clip.mov  [SHA256]\n");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  ASSERT_EQ(parsed->entries.size(), 2u);
  EXPECT_EQ(parsed->entries[0].Path, "Clip.MOV");
  EXPECT_EQ(parsed->entries[1].Path, "clip.mov");
}

TEST(ParseManifest, RefusesMalformedListsWithTheFirstFault) {
  const std::string h = V2Header();
  const std::string two = V2Header("SHA256, XXH64");
  struct Case {
    std::string name, text, want;
  };
  const Case cases[] = {
      {"empty", "", "manifest contains no file entries"},
      {"only header and comments", h + "# UNREADABLE: \"x\" (gone)\n",
       "manifest contains no file entries"},
      {"unknown version", "# Tallyvane manifest v3\n" + kSha256Digest + "  a\n",
       R"(line 1: unsupported Tallyvane manifest version "v3")"},
      {"bad timestamp", "# Generated: yesterday\n", "line 1: invalid generated timestamp: "},
      {"empty base path", "# Base path:   \n", "line 1: invalid manifest base path"},
      {"unknown header algorithm", "# Algorithms: SHA256, MD6\n",
       R"(line 1: unsupported hash algorithm "MD6")"},
      {"repeated header algorithm", "# Algorithms: SHA256, sha256\n",
       R"(line 1: duplicate algorithm "sha256")"},
      {"bad recursive flag", "# Recursive: yes\n", R"(line 1: invalid recursive flag "yes")"},
      {"repeated key", h + "# Base path: other\n",
       "line 7: duplicate or misplaced manifest base header"},
      {"singular after plural", h + "# Algorithm: MD5\n",
       "line 7: duplicate or misplaced manifest algorithms header"},
      {"header after entry", "# Algorithm: SHA256\n" + kSha256Digest + "  a\n# Recursive: true\n",
       "line 3: duplicate or misplaced manifest recursive header"},
      {"digest only", h + kSha256Digest + "\n", "line 7: expected checksum followed by filename"},
      {"blank before hash sign", h + " # Algorithms: MD5\n",
       "line 7: expected checksum followed by filename"},
      {"not hexadecimal", h + std::string(63, 'a') + "g  a  [SHA256]\n",
       "line 7: invalid hexadecimal checksum"},
      {"odd digest length", h + std::string(63, 'a') + "  a  [SHA256]\n",
       "line 7: invalid hexadecimal checksum"},
      {"digest too short for algorithm", h + kSha1 + "  a  [SHA256]\n",
       "line 7: checksum length does not match sha256"},
      {"unknown suffix algorithm", h + kSha256Digest + "  a  [SHA257]\n",
       R"(line 7: unsupported hash algorithm "SHA257")"},
      {"truncated entry", h + kSha256Digest + "  dir/cli\n",
       "line 7: entry requires an explicit [ALGORITHM] suffix"},
      {"truncated suffix", h + kSha256Digest + "  dir/clip.mov  [SHA2\n",
       "line 7: entry requires an explicit [ALGORITHM] suffix"},
      {"two algorithms, no suffix", two + kSha256Digest + "  a\n",
       "line 7: entry requires an explicit [ALGORITHM] suffix"},
      {"sixteen digits without suffix", kXxh64 + "  a\n",
       "line 1: checksum length does not match "},
      {"algorithm not declared", two + kMd5 + "  a  [MD5]\n",
       "line 7: entry algorithm md5 is absent from the manifest header"},
      {"version one KangarooTwelve",
       "# Tallyvane manifest v1\n" + kSha256Digest + "  a  [KANGAROOTWELVE]\n",
       "line 2: Tallyvane v1 KangarooTwelve used a SHA3-256 substitute; regenerate a v2 manifest "
       "using genuine K12"},
      {"climbs out", h + kSha256Digest + "  ../etc/passwd  [SHA256]\n",
       R"(line 7: unsafe manifest path component in "../etc/passwd")"},
      {"climbs out with backslashes", h + kSha256Digest + "  a\\..\\..\\x  [SHA256]\n",
       R"(line 7: unsafe manifest path component in "a/../../x")"},
      {"absolute", h + kSha256Digest + "  /etc/passwd  [SHA256]\n",
       R"(line 7: unsafe or unrepresentable manifest filename "/etc/passwd")"},
      {"drive path", h + kSha256Digest + "  C:\\x  [SHA256]\n",
       R"(line 7: unsafe or unrepresentable manifest filename "C:/x")"},
      {"trailing full stop", h + kSha256Digest + "  clip.  [SHA256]\n",
       R"(line 7: unsafe manifest path component in "clip.")"},
      {"device name", h + kSha256Digest + "  dir/aux.mov  [SHA256]\n",
       R"(line 7: reserved device filename "aux.mov")"},
      {"same file and algorithm twice",
       h + kSha256Digest + "  a  [SHA256]\n" + kSha256Digest + "  a  [SHA256]\n",
       R"(line 8: duplicate file/algorithm or conflicting path spelling "a")"},
      {"declared digest missing", two + kSha256Digest + "  a  [SHA256]\n",
       R"(manifest lacks declared xxh64 digest for "a")"},
  };
  for (const Case& c : cases) {
    std::string got = Refusal(c.text);
    // The timestamp case compares only the prefix, since the rest comes from the wrapped
    // ParseRFC3339 error.
    if (c.name == "bad timestamp") {
      EXPECT_TRUE(got.starts_with(c.want)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(ParseManifest, LinesOverOneMebibyteAreRefused) {
  constexpr size_t kLimit = 1 << 20;
  // fits is 64 digits, two blanks, 1048509 letters and a newline, exactly 1048576 bytes, and is
  // accepted; over has one letter more and is refused.
  std::string prefix = kSha256Digest + "  ";
  std::string fits = prefix + std::string(kLimit - prefix.size() - 1, 'n') + "\n";
  ASSERT_EQ(fits.size(), kLimit);
  EXPECT_EQ(Refusal(fits), "");
  std::string over = prefix + std::string(kLimit - prefix.size(), 'n') + "\n";
  EXPECT_EQ(Refusal(over), "read manifest: line longer than 1 MiB");
  // With no newline at all, 1048577 bytes are refused by the unfinished-tail check rather than at
  // the end of input.
  EXPECT_EQ(Refusal(std::string(kLimit + 1, 'a')), "read manifest: line longer than 1 MiB");
}

// Fails every read, so the first Fill fails.
class FailingSource : public ByteSource {
 public:
  base::Result<size_t> Read(std::span<char>) override {
    return base::Fail("read list.txt: input/output error");
  }
};

TEST(ParseManifest, ReadErrorsAreWrapped) {
  FailingSource source;
  auto parsed = parseManifest(source);
  ASSERT_FALSE(parsed.has_value());
  // The source's message is kept after the "read manifest: " prefix.
  EXPECT_EQ(parsed.error().Message(), "read manifest: read list.txt: input/output error");
}

TEST(ValidateManifest, ReturnsTheHeaderOfAGoodListAndTheErrorOfABadOne) {
  testing::TempDir dir;
  // A good list gives back its header, here the base path and recursive flag from V2Header.
  testing::WriteText(dir / "list.txt", V2Header() + kSha256Digest + "  a  [SHA256]\n");
  auto header = ValidateManifestFileFromPath(dir / "list.txt");
  ASSERT_TRUE(header.has_value()) << header.error().Message();
  EXPECT_EQ(header->BasePath, "Card");
  EXPECT_TRUE(header->Recursive);

  // The same header with an unsuffixed entry: the entry error surfaces unchanged through the file
  // path.
  testing::WriteText(dir / "bad.txt", V2Header() + kSha256Digest + "  a\n");
  auto bad = ValidateManifestFileFromPath(dir / "bad.txt");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "line 7: entry requires an explicit [ALGORITHM] suffix");

  // A missing file fails at the open, and the error is wrapped with "open manifest: ".
  auto missing = ValidateManifestFileFromPath(dir / "none.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "open manifest: open " + (dir / "none.txt").string() + ": no such file or directory");
}

}  // namespace
}  // namespace tallyvane::hash
