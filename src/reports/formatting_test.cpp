/*
 * Table-driven checks of the formatting functions against fixed expected texts, chosen at the
 * edges where a unit, branch or rounding changes. utc builds instants from calendar fields. The
 * InZone tests first construct testing::localZone with a POSIX TZ rule and then pass no zone. That
 * way the local offsets and abbreviations come from that rule rather than from the machine running
 * the tests.
 */
#include "reports/formatting.h"

#include <gtest/gtest.h>

#include <limits>

#include "reports/test_support.h"

namespace tallyvane::reports {
namespace {

using namespace std::chrono_literals;
using testing::localZone;
using testing::utc;

// 999,999 shows the unit being chosen before rounding; the int64 maximum shows the six-step cap
// stopping at EB; -5 shows negatives staying in bytes.
TEST(FormatBytes, StepsOfAThousand) {
  const struct {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {999, "999 bytes"},
      {-5, "-5 bytes"},
      {1000, "1.00 KB (1,000 bytes)"},
      {1536000, "1.54 MB (1,536,000 bytes)"},
      {999999, "1000.00 KB (999,999 bytes)"},
      {2048, "2.05 KB (2,048 bytes)"},
      {std::numeric_limits<int64_t>::max(), "9.22 EB (9,223,372,036,854,775,807 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.n), c.want) << c.n;
}

// 59.96 stays in the seconds branch yet prints 60.0; 3599.5 rounds half up into a whole hour;
// 90061 shows hours are not wrapped into days.
TEST(FormatDuration, SecondsMinutesAndHours) {
  const struct {
    double x;
    const char* want;
  } cases[] = {
      {0, "0.0 s"},          {12.34, "12.3 s"},           {59.96, "60.0 s"},
      {60, "1 min 00 s"},    {187, "3 min 07 s"},         {3599.5, "1 h 00 min 00 s"},
      {3725, "1 h 02 min 05 s"}, {90061, "25 h 01 min 01 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.x), c.want) << c.x;
}

TEST(FormatCount, GroupsAndSigns) {
  EXPECT_EQ(formatCount(1234567), "1,234,567");
  EXPECT_EQ(formatCount(999), "999");
  EXPECT_EQ(formatCount(-1234), "-1,234");
  EXPECT_EQ(counted(1, "file", "files"), "1 file");
  EXPECT_EQ(counted(0, "file", "files"), "0 files");
  // The plural phrase is used whole, so it may hold several words.
  EXPECT_EQ(counted(1234, "warning needs", "warnings need"), "1,234 warnings need");
}

// The "-03" and "+0530" cases print only Offset, even where "-03" disagrees with -3:30, because
// zoneName never reads a numeric abbreviation.
TEST(ZoneName, AbbreviationAndOffset) {
  const base::SysTime t = utc(2024, 5, 1, 17, 7, 3);
  const struct {
    std::string abbrev;
    std::chrono::seconds offset;
    const char* want;
  } cases[] = {
      {"UTC", 0s, "UTC+00:00"},
      {"", 0s, "UTC+00:00"},
      {"CEST", 2h, "CEST (UTC+02:00)"},
      {"-03", -3h - 30min, "UTC-03:30"},
      {"+0530", 5h + 30min, "UTC+05:30"},
      {"NST", -3h - 30min, "NST (UTC-03:30)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zoneName(Time{t, c.offset, c.abbrev}), c.want) << c.abbrev;
  }
}

TEST(FormatTime, WallClockOfTheZone) {
  // The 900 ms fraction checks that seconds are truncated, not rounded, in formatTime.
  const base::SysTime t = utc(2024, 5, 1, 17, 7, 3, 900'000'000);
  EXPECT_EQ(formatTime(Time{t, 2h, "CEST"}), "2024-05-01 19:07:03 CEST (UTC+02:00)");
  // An empty abbreviation leaves only the offset text; -10 h moves the clock back without changing
  // the date.
  EXPECT_EQ(formatTime(Time{t, -10h, ""}), "2024-05-01 07:07:03 UTC-10:00");
  EXPECT_EQ(formatTime(InZone(t, Location{"UTC", 0s})), "2024-05-01 17:07:03 UTC+00:00");
}

TEST(InZone, LocalZoneFollowsDaylightSaving) {
  // A rule with a summer zone, so the July and January instants must get different offsets and
  // abbreviations.
  localZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  Time summer = InZone(utc(2024, 7, 1, 12, 0, 0), std::nullopt);
  Time winter = InZone(utc(2024, 1, 1, 12, 0, 0), std::nullopt);
  EXPECT_EQ(zoneName(summer), "CEST (UTC+02:00)");
  EXPECT_EQ(zoneName(winter), "CET (UTC+01:00)");
  EXPECT_EQ(formatTime(winter), "2024-01-01 13:00:00 CET (UTC+01:00)");
}

TEST(InZone, NumericAbbreviationShowsOnlyTheOffset) {
  // The angle-bracket form gives a numeric abbreviation, which zoneName must drop in favour of the
  // offset.
  localZone zone("<-03>3");
  EXPECT_EQ(zoneName(InZone(utc(2024, 7, 1, 12, 0, 0), std::nullopt)), "UTC-03:00");
}

// "XXH64" and " SHA256 " check case folding and trimming; " Whirlpool " checks that an unknown id
// comes back with its spaces kept.
TEST(AlgorithmName, DisplayNames) {
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"md5", "MD5"},
      {"sha1", "SHA-1"},
      {" SHA256 ", "SHA-256"},
      {"sha512", "SHA-512"},
      {"blake3", "BLAKE3"},
      {"sha3-256", "SHA3-256"},
      {"sha3-512", "SHA3-512"},
      {"blake2b", "BLAKE2b-256"},
      {"keccak-256", "Keccak-256"},
      {"ripemd-160", "RIPEMD-160"},
      {"kangarootwelve", "KangarooTwelve"},
      {"XXH64", "xxHash64"},
      {"xxh3", "XXH3"},
      {"xxh128", "XXH128"},
      {"c4", "C4"},
      {"xxhash32", "xxHash32"},
      {" Whirlpool ", " Whirlpool "},
  };
  for (const auto& c : cases) EXPECT_EQ(AlgorithmName(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace tallyvane::reports
