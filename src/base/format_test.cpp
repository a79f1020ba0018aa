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
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(FormatList, PrintsLikeGoSliceVerb) {
  std::vector<std::string> v{"md5", "sha1"};
  EXPECT_EQ(FormatList(v), "[md5 sha1]");
  EXPECT_EQ(FormatList(std::vector<std::string>{}), "[]");
}

TEST(RFC3339, FormatsAndParses) {
  using namespace std::chrono;
  SysTime t = sys_days(year(2024) / 3 / 5) + hours(7) + minutes(8) + seconds(9) +
              nanoseconds(120000000);
  EXPECT_EQ(FormatRFC3339(t, true), "2024-03-05T07:08:09.12Z");
  EXPECT_EQ(FormatRFC3339(t, false), "2024-03-05T07:08:09Z");
  EXPECT_EQ(FormatRFC3339(t + nanoseconds(1), true), "2024-03-05T07:08:09.120000001Z");
  EXPECT_EQ(FormatRFC3339(floor<seconds>(t), true), "2024-03-05T07:08:09Z");
  EXPECT_EQ(FormatRFC3339Offset(t, hours(2), false), "2024-03-05T09:08:09+02:00");
  EXPECT_EQ(FormatRFC3339Offset(t, -minutes(330), false), "2024-03-05T01:38:09-05:30");

  auto parsed = ParseRFC3339("2024-03-05T09:08:09.12+02:00");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, t);
  EXPECT_EQ(*ParseRFC3339("2024-03-05T07:08:09.12Z"), t);
  for (const char* bad : {"2024-03-05", "2024-03-05T07:08:09", "2024-02-30T00:00:00Z",
                          "2024-03-05T07:08:09.Z", "2024-03-05T07:08:09Zjunk"}) {
    EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
  }
  // Before 1970 too.
  SysTime old = sys_days(year(1969) / 12 / 31) + hours(23) + seconds(59) + milliseconds(500);
  EXPECT_EQ(FormatRFC3339(old, true), "1969-12-31T23:00:59.5Z");
}

TEST(FormatCount, GroupsThousands) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
      {INT64_MIN, "-9,223,372,036,854,775,808"}, {INT64_MAX, "9,223,372,036,854,775,807"}};
  for (auto [n, want] : cases) EXPECT_EQ(FormatCount(n), want);
}

TEST(Utf8, AppendRuneEncodesWhatDecodeRuneReads) {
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
  EXPECT_EQ(bad, "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(ValidUTF8("plain é \xEF\xBF\xBD"));
  EXPECT_FALSE(ValidUTF8("bad \xC3"));
  EXPECT_FALSE(ValidUTF8("\xED\xA0\x80"));  // a surrogate
}

TEST(LocalZone, OffsetAndAbbreviationAtTheInstant) {
  using namespace std::chrono;
  {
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
  tzset();
}

}  // namespace
}  // namespace tallyvane::base
