/*
 * Checks the Schedule rules: which field values pass Validate and with what message, the sentence
 * Describe gives, how Previous and Next find occurrences around an instant and across clock
 * changes, when Due reports a run as owed, and the JSON form. Tests that depend on the time zone
 * set the process's local zone with ScopedZone first. UTC turns RFC 3339 text into a Time, and
 * Text formats an optional result, with "none" when there is no occurrence.
 */
#include "archive/schedule.h"

#include <gtest/gtest.h>

#include "archive/test_support.h"
#include "base/json_read.h"

namespace tallyvane::archive {
namespace {

using namespace std::chrono_literals;

Time UTC(const char* rfc3339) { return base::ParseRFC3339(rfc3339).value(); }
std::string Text(std::optional<Time> t) {
  return t ? base::FormatRFC3339(*t, true) : std::string("none");
}

TEST(Schedule, Validation) {
  // Each case names the message Validate must give, or empty for success. An empty Every switches
  // the schedule off, so nothing else is checked. A time may have one-digit parts, surrounding
  // spaces and plus signs, but needs exactly one colon, an hour of 0 to 23 and a minute of 0 to
  // 59. Every is case-sensitive. For a week the weekday is checked before the time, so a bad
  // weekday with a bad time reports the weekday.
  struct Case {
    Schedule s;
    const char* err;  // "" when valid
  } cases[] = {
      {{}, ""},
      {{"", "nonsense", 9, 99}, ""},
      {{"day", ""}, ""},
      {{"day", "9:5"}, ""},
      {{"day", " 09:30 "}, ""},
      {{"day", "+9:+5"}, ""},
      {{"day", "09:60"}, "the time \"09:60\" is not a time of day like 09:30"},
      {{"day", "24:00"}, "the time \"24:00\" is not a time of day like 09:30"},
      {{"day", "0930"}, "the time \"0930\" is not a time of day like 09:30"},
      {{"day", "9"}, "the time \"9\" is not a time of day like 09:30"},
      {{"day", "09:30:00"}, "the time \"09:30:00\" is not a time of day like 09:30"},
      {{"day", "-1:00"}, "the time \"-1:00\" is not a time of day like 09:30"},
      {{"Day"}, "a schedule runs every day, week or month, not \"Day\""},
      {{"DAY"}, "a schedule runs every day, week or month, not \"DAY\""},
      {{"week", "", 6}, ""},
      {{"week", "", 7}, "choose a day of the week"},
      {{"week", "25:00", 7}, "choose a day of the week"},
      {{"week", "", -1}, "choose a day of the week"},
      {{"month", "", 0, 28}, ""},
      {{"month", "", 0, 29}, "choose a day of the month from 1 to 28, so the check runs in every month"},
      {{"month", "", 0, 0}, "choose a day of the month from 1 to 28, so the check runs in every month"},
      {{"month", "x", 0, 3}, "the time \"x\" is not a time of day like 09:30"},
  };
  for (const auto& c : cases) {
    auto st = c.s.Validate();
    // A successful Status converts to true, so only a failure supplies a message to compare.
    EXPECT_EQ(st ? std::string() : st.error().Message(), c.err) << c.s.Every << " " << c.s.At;
  }
}

// An empty At reads as 09:00, while one that does not parse is shown as 00:00. An unknown Every
// reads as not scheduled, and a weekday out of range is shown by its number.
TEST(Schedule, Describe) {
  EXPECT_EQ((Schedule{"day"}).Describe(), "every day at 09:00");
  EXPECT_EQ((Schedule{"day", "9:5"}).Describe(), "every day at 09:05");
  EXPECT_EQ((Schedule{"week", "18:30", 1}).Describe(), "every Monday at 18:30");
  EXPECT_EQ((Schedule{"week", "18:30", 0}).Describe(), "every Sunday at 18:30");
  EXPECT_EQ((Schedule{"month", "07:00", 0, 5}).Describe(), "on day 5 of every month at 07:00");
  EXPECT_EQ((Schedule{"day", "bad"}).Describe(), "every day at 00:00");
  EXPECT_EQ((Schedule{}).Describe(), "not scheduled");
  EXPECT_EQ((Schedule{"hourly"}).Describe(), "not scheduled");
  EXPECT_EQ((Schedule{"week", "", 9}).Describe(), "every weekday 9 at 09:00");
}

// Previous includes an occurrence exactly at t, while Next must be strictly after it. So at 09:00
// the two are today and tomorrow, and one nanosecond earlier Previous goes back a day. A month day
// of 28 still matches in a leap February, and a schedule that fails Validate has no occurrences.
TEST(Schedule, PreviousAndNextAroundAnOccurrence) {
  testsupport::ScopedZone zone("UTC");
  Schedule daily{"day"};
  Time nine = UTC("2024-05-10T09:00:00Z");
  EXPECT_EQ(Text(daily.Previous(nine)), "2024-05-10T09:00:00Z");
  EXPECT_EQ(Text(daily.Next(nine)), "2024-05-11T09:00:00Z");
  EXPECT_EQ(Text(daily.Previous(nine - 1ns)), "2024-05-09T09:00:00Z");

  Schedule monthly{"month", "10:00", 0, 28};
  Time on29th = UTC("2024-02-29T12:00:00Z");
  EXPECT_EQ(Text(monthly.Previous(on29th)), "2024-02-28T10:00:00Z");
  EXPECT_EQ(Text(monthly.Next(on29th)), "2024-03-28T10:00:00Z");

  Schedule weekly{"week", "08:00", 5};  // Fridays; 2024-05-10 is a Friday
  EXPECT_EQ(Text(weekly.Next(UTC("2024-05-10T08:00:01Z"))), "2024-05-17T08:00:00Z");
  EXPECT_EQ(Text(weekly.Previous(UTC("2024-05-10T07:59:59Z"))), "2024-05-03T08:00:00Z");

  EXPECT_EQ(Text(Schedule{}.Next(nine)), "none");
  EXPECT_EQ(Text(Schedule{}.Previous(nine)), "none");
  EXPECT_EQ(Text((Schedule{"day", "25:00"}).Previous(nine)), "none");
}

// Traced for New York on 10 March: the reading 02:30 taken as UTC falls at -5h, giving 07:30Z, but
// -4h is in force at 07:30Z, giving 06:30Z. That instant reads 01:30 locally, which does not
// match, so an hour is added for 07:30Z, which is 03:30 local. Each found occurrence must also be
// its own Previous.
TEST(Schedule, ClockChangesFollowOneRule) {
  struct Case {
    const char* zone;
    const char* at;
    const char* after;  // Next of this instant
    const char* want;
  } cases[] = {
      // Clocks go forward at 02:00: 02:30 does not exist and runs at 03:30.
      {"America/New_York", "02:30", "2024-03-10T05:00:00Z", "2024-03-10T07:30:00Z"},
      // ... and at 04:30 in a zone east of UTC, by the same rule.
      {"Europe/Berlin", "02:30", "2024-03-30T23:00:00Z", "2024-03-31T02:30:00Z"},
      // Clocks go back: a time that occurs twice is taken at its first
      // reading west of UTC and at its second reading east of it.
      {"America/New_York", "01:30", "2024-11-03T04:00:00Z", "2024-11-03T05:30:00Z"},
      {"Europe/Berlin", "02:30", "2024-10-26T22:00:00Z", "2024-10-27T01:30:00Z"},
      // Ordinary days on either side.
      {"America/New_York", "02:30", "2024-03-11T05:00:00Z", "2024-03-11T06:30:00Z"},
      {"America/New_York", "02:30", "2024-03-09T05:00:00Z", "2024-03-09T07:30:00Z"},
      {"Europe/Berlin", "09:00", "2024-07-01T00:00:00Z", "2024-07-01T07:00:00Z"},
      {"Europe/Berlin", "09:00", "2024-12-01T00:00:00Z", "2024-12-01T08:00:00Z"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedZone zone(c.zone);
    Schedule s{"day", c.at};
    auto next = s.Next(UTC(c.after));
    EXPECT_EQ(Text(next), c.want) << c.zone << " " << c.after;
    // The same occurrence is Previous of itself.
    if (next) {
      EXPECT_EQ(Text(s.Previous(*next)), c.want) << c.zone;
    }
  }
}

// A run exactly at the occurrence ends the due state, because Due compares with strict less-than.
// A zero last run counts as never and is due. A disabled schedule gives neither due nor since.
TEST(Schedule, Due) {
  testsupport::ScopedZone zone("UTC");
  Schedule daily{"day", "09:00"};
  Time now = UTC("2024-05-10T12:00:00Z");
  Time occurrence = UTC("2024-05-10T09:00:00Z");

  auto d = daily.Due(occurrence + 1min, now);
  EXPECT_FALSE(d.due);
  EXPECT_EQ(Text(d.since), "2024-05-10T09:00:00Z");

  d = daily.Due(occurrence - 1min, now);
  EXPECT_TRUE(d.due);
  EXPECT_EQ(Text(d.since), "2024-05-10T09:00:00Z");

  EXPECT_FALSE(daily.Due(occurrence, now).due);
  EXPECT_TRUE(daily.Due(Time{}, now).due);

  d = Schedule{}.Due(Time{}, now);
  EXPECT_FALSE(d.due);
  EXPECT_FALSE(d.since.has_value());
}

// A zero weekday and a zero day are left out, so a weekly schedule on Sunday writes only "every".
// A string where the day's number belongs makes decoding fail.
TEST(Schedule, Json) {
  EXPECT_EQ(CompactJson(Schedule{}), "{}");
  EXPECT_EQ(CompactJson(Schedule{"week", "", 0}), "{\"every\":\"week\"}");
  EXPECT_EQ(CompactJson(Schedule{"month", "07:15", 3, 12}),
            "{\"every\":\"month\",\"at\":\"07:15\",\"weekday\":3,\"day\":12}");
  auto s = DecodeSchedule(base::ParseJson(R"({"every":"week","at":"10:00"})").value());
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (Schedule{"week", "10:00", 0, 0}));
  EXPECT_FALSE(DecodeSchedule(base::ParseJson(R"({"day":"3"})").value()));
}

}  // namespace
}  // namespace tallyvane::archive
