/*
 * Pins each helper in format.h to concrete inputs and outputs. Quoting is checked case by case
 * against Go's strconv.Quote, name quoting and checksum lines against characters that can break a
 * line, and RFC 3339 both ways, including the refusal of years a nanosecond count cannot hold.
 * Case, trimming, count and UTF-8 helpers are covered too. The zone test sets TZ through ScopedEnv
 * and calls tzset so localtime_r reads it, then calls tzset again once that scope ends.
 */
#include "base/format.h"

#include <gtest/gtest.h>
#include <time.h>

#include "base/testing.h"

namespace tallyvane::base {
namespace {

TEST(Quote, MatchesGoStrconvQuote) {
  struct Case {
    std::string in, want;
  };
  // Expected texts are Go's strconv.Quote output.
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {std::string("\x00", 1), R"("\x00")"},
      {"\t", R"("\t")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\v", R"("\a\b\f\n\r\v")"},
      {"\x7f", R"("\x7f")"},
      {"é", "\"é\""},
      {"\u00a0", R"("\u00a0")"},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\u2028", R"("\u2028")"},
      {"\U000E0001", R"("\U000e0001")"},
      {"日本", "\"日本\""},
      {"😀", "\"😀\""},
  };
  // Streaming the expected text names the failing case, since inputs may hold bytes that print
  // badly.
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(PrintableName, QuotesOnlyNamesThatCouldSplitALineOrSteerTheTerminal) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"clip.mov", "clip.mov"},
      {"A001/C002 take \"2\".mov", "A001/C002 take \"2\".mov"},
      {"back\\slash", "back\\slash"},
      {"日本/😀 é", "日本/😀 é"},
      {"\u00a0nbsp", "\u00a0nbsp"},
      {"zz\n0000  clip.mov", R"("zz\n0000  clip.mov")"},
      {"x\r", R"("x\r")"},
      {"tab\there", R"("tab\there")"},
      {"\x1b[31mred", R"("\x1b[31mred")"},
      {"del\x7f", R"("del\x7f")"},
      {"c1\u009b", R"("c1\u009b")"},
      {"line\u2028sep", R"("line\u2028sep")"},
      {"rlo\u202etxt.exe", R"("rlo\u202etxt.exe")"},
      {"latin1-caf\xe9", R"("latin1-caf\xe9")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrintableName(c.in), c.want) << c.want;
    // NeedsQuoting must be true exactly when PrintableName changed the name, which ties the two
    // functions together.
    EXPECT_EQ(NeedsQuoting(c.in), c.in != c.want) << c.want;
  }
}

TEST(ChecksumLine, EscapesBackslashAndNewlineTheWayCoreutilsDoes) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"clip.mov", "abc  clip.mov"},
      {"dir/with space", "abc  dir/with space"},
      {"a\nb\\c", R"(\abc  a\nb\\c)"},
      {"only\\back", R"(\abc  only\\back)"},
      {"zz\n0000  clip.mov", R"(\abc  zz\n0000  clip.mov)"},
  };
  // "abc" stands in the digest slot, so only the name handling varies. The two-space separator
  // inside a name is left alone.
  for (const auto& c : cases) EXPECT_EQ(ChecksumLine("abc", c.name), c.want) << c.want;
}

TEST(FormatList, PrintsLikeGoSliceVerb) {
  std::vector<std::string> v{"md5", "sha1"};
  EXPECT_EQ(FormatList(v), "[md5 sha1]");
  // An empty list still prints its brackets.
  EXPECT_EQ(FormatList(std::vector<std::string>{}), "[]");
}

TEST(RFC3339, FormatsAndParses) {
  using namespace std::chrono;
  // t is 2024-03-05T07:08:09.12 UTC and is the reference instant for every check below.
  SysTime t = sys_days(year(2024) / 3 / 5) + hours(7) + minutes(8) + seconds(9) +
              nanoseconds(120000000);
  EXPECT_EQ(FormatRFC3339(t, true), "2024-03-05T07:08:09.12Z");
  EXPECT_EQ(FormatRFC3339(t, false), "2024-03-05T07:08:09Z");
  // One extra nanosecond forces all nine fraction digits to print.
  EXPECT_EQ(FormatRFC3339(t + nanoseconds(1), true), "2024-03-05T07:08:09.120000001Z");
  EXPECT_EQ(FormatRFC3339(floor<seconds>(t), true), "2024-03-05T07:08:09Z");
  EXPECT_EQ(FormatRFC3339Offset(t, hours(2), false), "2024-03-05T09:08:09+02:00");
  // -330 minutes moves 07:08 back to 01:38 and prints the offset as "-05:30".
  EXPECT_EQ(FormatRFC3339Offset(t, -minutes(330), false), "2024-03-05T01:38:09-05:30");

  // 09:08:09 at +02:00 is 07:08:09 UTC, the same instant as t.
  auto parsed = ParseRFC3339("2024-03-05T09:08:09.12+02:00");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, t);
  EXPECT_EQ(*ParseRFC3339("2024-03-05T07:08:09.12Z"), t);
  // In order, these are refused for being too short, having no zone, naming February 30, having a
  // dot with no digits, and having text after the zone.
  for (const char* bad : {"2024-03-05", "2024-03-05T07:08:09", "2024-02-30T00:00:00Z",
                          "2024-03-05T07:08:09.Z", "2024-03-05T07:08:09Zjunk"}) {
    EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
  }
  // Before 1970 too.
  SysTime old = sys_days(year(1969) / 12 / 31) + hours(23) + seconds(59) + milliseconds(500);
  EXPECT_EQ(FormatRFC3339(old, true), "1969-12-31T23:00:59.5Z");

  // Years a nanosecond count cannot hold are refused instead of wrapping.
  for (const char* far : {"0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2262-04-12T00:00:00Z"}) {
    auto r = ParseRFC3339(far);
    ASSERT_FALSE(r.has_value()) << far;
    EXPECT_EQ(r.error().Message(), "parsing time \"" + std::string(far) + "\": year out of range");
  }
  // Instants just inside either end of the range must still parse.
  EXPECT_TRUE(ParseRFC3339("2261-12-31T23:59:59Z").has_value());
  EXPECT_TRUE(ParseRFC3339("1678-01-01T00:00:00Z").has_value());
}

TEST(LowerText, LowersEveryLetterAndKeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(LowerText("README.TXT"), "readme.txt");
  EXPECT_EQ(LowerText("\xC3\x84RGER \xCE\xA3"), "\xC3\xA4rger \xCF\x83");  // ÄRGER Σ
  // The lone byte 0xFF is kept as it is while the letters around it are lowered.
  EXPECT_EQ(LowerText("A\xFF" "B"), "a\xFF" "b");
}

TEST(FormatCount, GroupsThousands) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
      {INT64_MIN, "-9,223,372,036,854,775,808"}, {INT64_MAX, "9,223,372,036,854,775,807"}};
  for (auto [n, want] : cases) EXPECT_EQ(FormatCount(n), want);
}

TEST(Utf8, AppendRuneEncodesWhatDecodeRuneReads) {
  // Covers one, two, three and four byte encodings, DEL, and the highest code point.
  for (char32_t r : {U'A', U'\u00e9', U'\u20ac', U'\U0001F3AC', U'\u007f', U'\U0010FFFF'}) {
    std::string s;
    AppendRune(s, r);
    EXPECT_TRUE(ValidUTF8(s));
    auto [decoded, n] = DecodeRune(s, 0);
    EXPECT_EQ(decoded, r);
    EXPECT_EQ(n, s.size());
  }
  std::string bad;
  AppendRune(bad, 0xD800);
  AppendRune(bad, 0x110000);
  // A surrogate and a value past U+10FFFF each become the three-byte replacement character.
  EXPECT_EQ(bad, "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(ValidUTF8("plain é \xEF\xBF\xBD"));
  EXPECT_FALSE(ValidUTF8("bad \xC3"));
  // A surrogate written out as bytes is refused by the decoder.
  EXPECT_FALSE(ValidUTF8("\xED\xA0\x80"));  // a surrogate
}

TEST(TrimSpace, TrimsAsciiWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\tname\n", "name"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
    EXPECT_EQ(TrimmedCopy(c.in), c.want) << Quote(c.in);
  }
}

TEST(TrimmedCopy, OutlivesATemporary) {
  // The concatenated temporary is gone at the end of the statement, so only a string of its own
  // keeps the text.
  std::string kept = TrimmedCopy(std::string(" report folder ") + " ");
  EXPECT_EQ(kept, "report folder");
}

TEST(Now, IsTheSystemClock) {
  const auto before = std::chrono::system_clock::now();
  const SysTime now = Now();
  const auto after = std::chrono::system_clock::now();
  // Bracketing Now between two direct clock reads shows it is the same clock, not an offset or
  // cached one.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(LocalZone, OffsetAndAbbreviationAtTheInstant) {
  using namespace std::chrono;
  {
    // A POSIX rule string: standard time five hours west of UTC, with daylight time from the
    // second Sunday of March to the first Sunday of November.
    testing::ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
    tzset();
    LocalZoneInfo summer = LocalZone(sys_days(2024y / July / 1));
    LocalZoneInfo winter = LocalZone(sys_days(2024y / January / 1));
    EXPECT_EQ(summer.offset, -4h);
    EXPECT_EQ(summer.abbrev, "EDT");
    EXPECT_EQ(winter.offset, -5h);
    EXPECT_EQ(winter.abbrev, "EST");
    EXPECT_EQ(LocalOffset(sys_days(2024y / January / 1)), -5h);
  }
  // Runs after ScopedEnv has gone, so the C library reads the zone from the environment as it then
  // stands.
  tzset();
}

}  // namespace
}  // namespace tallyvane::base
