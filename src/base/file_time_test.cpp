/*
 * Checks that FileTime keeps times outside the 1678 to 2261 span a nanosecond count can reach,
 * converts to and from SysTime with normalising and clamping, and writes dates the way gmtime_r
 * does. The first test sends each row through the constructor and FormatRFC3339. The second
 * compares FileTime's formatting with the SysTime formatter for the current instant. The third
 * samples 20,000 seconds over years 1 to 9999 from a fixed seed, so any mismatch repeats on every
 * run.
 */
#include "base/file_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace tallyvane::base {
namespace {

using namespace std::chrono;

TEST(FileTime, KeepsTimesANanosecondCountCannotHold) {
  struct row {
    int64_t sec;
    int32_t nsec;
    const char* text;
  };
  for (const row& r : {
           row{0, 0, "1970-01-01T00:00:00Z"},
           row{-1, 999'999'999, "1969-12-31T23:59:59.999999999Z"},
           row{10'413'792'000, 0, "2300-01-01T00:00:00Z"},        // past 2262
           row{-2'208'988'800, 500'000'000, "1900-01-01T00:00:00.5Z"},
           row{-11'676'096'000, 0, "1600-01-01T00:00:00Z"},       // before 1678
           row{15'032'385'535, 1, "2446-05-10T22:38:55.000000001Z"},  // ext4's last second
           row{253'402'300'799, 0, "9999-12-31T23:59:59Z"},
           row{253'402'300'800, 0, "10000-01-01T00:00:00Z"},
           row{-62'167'219'201, 0, "-0001-12-31T23:59:59Z"},
           row{-62'167'219'200, 0, "0000-01-01T00:00:00Z"},
       }) {
    // Every row already has nsec within 0 to 999,999,999, so the constructor's floor division
    // carries nothing and both fields must come back exactly as given.
    FileTime t{r.sec, r.nsec};
    EXPECT_EQ(t.sec, r.sec);
    EXPECT_EQ(t.nsec, r.nsec);
    EXPECT_EQ(FormatRFC3339(t, true), r.text);
  }
}

TEST(FileTime, ComesExactlyFromTheSystemClockAndGoesBackHeldToItsRange) {
  // -1,500,000,001 ns floors to -2 s, leaving -1,500,000,001 + 2,000,000,000 = 499,999,999 ns
  // counted forward.
  const SysTime before{nanoseconds(-1'500'000'001)};
  const FileTime t = before;
  EXPECT_EQ(t, (FileTime{-2, 499'999'999}));
  EXPECT_EQ(t.ToSysTime(), before);
  EXPECT_EQ(FileTime(seconds(7)), (FileTime{7, 0}));
  EXPECT_EQ(FileTime(nanoseconds(-1)), (FileTime{-1, 999'999'999}));
  // A negative nanosecond count borrows a whole second: 0 s and -1 ns become -1 s and 999,999,999
  // ns.
  EXPECT_EQ((FileTime{0, -1}), (FileTime{-1, 999'999'999}));
  // An overfull count carries: 2,000,000,001 ns gives FloorDiv 2, so the result is 2 s and 1 ns.
  EXPECT_EQ((FileTime{0, 2'000'000'001}), (FileTime{2, 1}));
  EXPECT_LT((FileTime{-1, 999'999'999}), (FileTime{0, 0}));
  EXPECT_LT((FileTime{5, 1}), (FileTime{5, 2}));
  // 10,413,792,000 s is above the 9,223,372,035-second bound in time_since_epoch, so it clamps to
  // the largest SysTime. The 1600 row below clamps to the smallest.
  EXPECT_EQ((FileTime{10'413'792'000, 0}).ToSysTime(), SysTime::max());
  EXPECT_EQ((FileTime{-11'676'096'000, 0}).ToSysTime(), SysTime::min());
  // Against the system clock's own formatting where both can hold the time.
  const SysTime now = time_point_cast<nanoseconds>(system_clock::now());
  // Picks the FileTime and SysTime overloads of FormatRFC3339 in turn, so the two formatters must
  // agree digit for digit.
  EXPECT_EQ(FormatRFC3339(FileTime(now), true), FormatRFC3339(now, true));
  EXPECT_EQ(FormatDateTimeUTC(FileTime(now).sec) + "Z", FormatRFC3339(now, false));
}

TEST(FileTime, DateTimeAgreesWithTheCLibrary) {
  std::mt19937_64 random(5);
  std::uniform_int_distribution<int64_t> seconds(-62'135'596'800, 253'402'300'799);  // years 1-9999
  for (int i = 0; i < 20000; ++i) {
    // The first three samples are fixed at 0, 86,399 and 172,798 seconds, which are day
    // boundaries, before the random ones start.
    const int64_t sec = i < 3 ? int64_t{i} * 86399 : seconds(random);
    const time_t t = static_cast<time_t>(sec);
    struct tm parts {};
    // ASSERT rather than EXPECT, because parts would be unfilled if gmtime_r returned null.
    ASSERT_NE(gmtime_r(&t, &parts), nullptr);
    char text[80];  // room for six ints of any value, so the compiler sees nothing cut
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    EXPECT_EQ(FormatDateTimeUTC(sec), text) << sec;
  }
}

}  // namespace
}  // namespace tallyvane::base
