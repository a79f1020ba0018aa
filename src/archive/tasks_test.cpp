/*
 * Tests how a folder's schedule becomes a timer entry, which schedules are refused, and how
 * installing and removing drive a fake scheduler runner. They also check that on the days the
 * clocks change, the timer's calendar entries include the occurrence a due run expects, compared
 * with systemd-analyze when it is installed. Masters builds the folder each test uses. Starts and
 * UTCText render systemd's starts and the schedule's instants as the same "YYYY-MM-DD HH:MM:SS"
 * text so the two can be compared.
 */
#include "archive/tasks.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <set>

#include "archive/test_support.h"
#include "base/format.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

// The name holds an ampersand and quotes, so the description test shows they are inserted as they
// stand.
Folder Masters(Schedule s) {
  Folder f;
  f.ID = "0123456789abcdef";
  f.Name = "Masters & \"Dailies\"";
  f.Root = "/mnt/Masters";
  f.Schedule = std::move(s);
  return f;
}

TEST(Tasks, EntryFromTheFoldersSchedule) {
  // A padded, single-digit time " 7:5 " gives hour 7 and minute 5 and reads "07:05" in the
  // description; weekday 1 is Monday.
  auto e = TimerEntry(Masters({"week", " 7:5 ", 1, 0}));
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->id, "0123456789abcdef");
  EXPECT_EQ(e->description,
            "Tallyvane checks the archive folder \"Masters & \"Dailies\"\" (/mnt/Masters) every "
            "Monday at 07:05.");
  EXPECT_EQ(e->every, "week");
  EXPECT_EQ(e->hour, 7);
  EXPECT_EQ(e->minute, 5);
  EXPECT_EQ(e->weekday, 1);
  // With an empty time of day, the monthly entry has hour 9, as the expectations below show.
  auto month = TimerEntry(Masters({"month", "", 0, 28}));
  ASSERT_TRUE(month);
  EXPECT_EQ(month->hour, 9);
  EXPECT_EQ(month->day, 28);
}

TEST(Tasks, Refusals) {
  EXPECT_EQ(TimerEntry(Masters({})).error().Message(), "this folder has no schedule");
  EXPECT_EQ(TimerEntry(Masters({"day", "24:00"})).error().Message(),
            "the time \"24:00\" is not a time of day like 09:30");
  EXPECT_EQ(TimerEntry(Masters({"week", "25:00", 7})).error().Message(),
            "choose a day of the week");
}

TEST(Tasks, InstallWritesOrRemoves) {
  testing::TempDir dir;
  std::vector<std::string> calls;
  platform::TaskScheduler ts;
  // The fake runner records each command's verb (args[1]). It answers "show" with
  // LoadState=not-found, so removal finds no loaded unit. Every other command succeeds with empty
  // output.
  ts.Run = [&](const base::Context&, const std::vector<std::string>& args) {
    calls.push_back(args[1]);
    return platform::CommandResult{args[1] == "show" ? "LoadState=not-found\n" : "", {}};
  };
  ts.CLIPath = "/usr/bin/tallyvane-cli";
  ts.UnitDir = dir.path().string();
  auto ctx = base::Context::Background();
  ASSERT_TRUE(InstallTask(ctx, ts, Masters({"day", "02:00"})));
  EXPECT_NE(testing::ReadText(dir / "tallyvane-archive-0123456789abcdef.timer")
                .find("OnCalendar=*-*-* 02:00:00\n"),
            std::string::npos);
  // Installing writes the .timer file into UnitDir and then reloads, enables and restarts;
  // removing only runs show and deletes the file.
  EXPECT_EQ(calls, (std::vector<std::string>{"daemon-reload", "enable", "restart"}));
  calls.clear();
  ASSERT_TRUE(InstallTask(ctx, ts, Masters({})));
  EXPECT_EQ(calls, (std::vector<std::string>{"show"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "tallyvane-archive-0123456789abcdef.timer"));
  // A capitalised "Day" is refused with its own message.
  auto bad = InstallTask(ctx, ts, Masters({"Day"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "a schedule runs every day, week or month, not \"Day\"");
}

// The instants (UTC) at which systemd starts a timer with these calendar
// entries, from `base` on, in the zone the test runs in; nullopt when
// systemd-analyze is not there.
std::optional<std::set<std::string>> Starts(const std::vector<std::string>& calendars,
                                            const std::string& base) {
  // --iterations=3 asks for the next three starts from the base time.
  std::string cmd = "systemd-analyze calendar --iterations=3 --base-time='" + base + "'";
  for (const auto& c : calendars) cmd += " '" + c + "'";
  cmd += " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // A nonzero exit, such as for an expression systemd rejects, also yields nullopt.
  if (pclose(p) != 0) return std::nullopt;
  std::set<std::string> starts;
  // Each match is followed by the 10 characters "(in UTC): " and a 4-character weekday such as
  // "Sun ", so the timestamp starts at at+14 and is 19 characters long.
  for (size_t at = 0; (at = out.find("(in UTC): ", at)) != std::string::npos; ++at) {
    // "(in UTC): Sun 2027-03-28 02:30:00 UTC"
    starts.insert(out.substr(at + 14, 19));
  }
  return starts;
}

std::string UTCText(Time t) {
  // From "2027-03-28T02:30:00Z", characters 0–9 give the date and 11–18 the time, so the result is
  // "2027-03-28 02:30:00".
  std::string s = base::FormatRFC3339(t, false);  // 2027-03-28T02:30:00Z
  return s.substr(0, 10) + " " + s.substr(11, 8);
}

// On the days the clocks change, the timer starts at the occurrence that a
// due run goes by, so the run finds it due; systemd alone starts at another
// instant (a repeated hour) or not at all (a skipped hour).
TEST(Tasks, TimersStartAtTheOccurrenceOnTheDaysTheClocksChange) {
  if (std::system("systemd-analyze --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed (package systemd); the timers' starts on "
                    "the days the clocks change were not compared with systemd's";
  }
  struct Case {
    const char* zone;
    const char* at;
    const char* dayBefore;  // noon UTC of the day before the change
  };
  // The cases cover skipped hours (the March cases), repeated hours (Berlin 02:30 in October and
  // New York 01:30 in November), 02:00 at the start of Berlin's skipped hour, and New York 02:30
  // in November, which lies just after the repeated hour.
  for (const Case& c : {Case{"Europe/Berlin", "02:30", "2027-03-27T12:00:00Z"},
                        Case{"Europe/Berlin", "02:30", "2027-10-30T12:00:00Z"},
                        Case{"Europe/Berlin", "02:00", "2027-03-27T12:00:00Z"},
                        Case{"America/New_York", "02:30", "2027-03-13T12:00:00Z"},
                        Case{"America/New_York", "01:30", "2027-11-06T12:00:00Z"},
                        Case{"America/New_York", "02:30", "2027-11-06T12:00:00Z"}}) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.at + " after " + c.dayBefore);
    testsupport::ScopedZone zone(c.zone);
    Schedule s{"day", c.at, 0, 0};
    const Time before = base::ParseRFC3339(c.dayBefore).value();
    // before plus twelve hours is midnight UTC of the change day. That is still before the check
    // time locally in Berlin and the evening before in New York, so Next gives that day's check.
    const Time occurrence = s.Next(before + std::chrono::hours(12)).value();
    // Computing from the start of 2027 puts each change day inside the twenty-year window.
    auto entry = TimerEntry(Masters(s), base::ParseRFC3339("2027-01-01T00:00:00Z").value());
    ASSERT_TRUE(entry);
    auto unit = platform::TimerUnit(*entry);
    ASSERT_TRUE(unit);
    std::vector<std::string> calendars;
    // Each OnCalendar= value runs from after its 11-character key to the newline. The first is the
    // daily expression, and any others are exact UTC starts.
    for (size_t at = 0; (at = unit->find("OnCalendar=", at)) != std::string::npos;) {
      size_t end = unit->find('\n', at);
      calendars.push_back(unit->substr(at + 11, end - at - 11));
      at = end;
    }
    ASSERT_EQ(calendars.front(), "*-*-* " + std::string(c.at) + ":00");
    auto starts = Starts(calendars, UTCText(before + std::chrono::hours(12)) + " UTC");
    ASSERT_TRUE(starts);
    EXPECT_TRUE(starts->contains(UTCText(occurrence)))
        << "occurrence " << UTCText(occurrence) << "; starts: " << ::testing::PrintToString(*starts);
    // The run started then finds the day's check due.
    EXPECT_TRUE(s.Due(s.Previous(before).value(), occurrence).due);
  }
}

TEST(Tasks, ExactStartsOnlyNearAChangeOfTheClocks) {
  testsupport::ScopedZone zone("Europe/Berlin");
  const Time from = base::ParseRFC3339("2027-01-01T00:00:00Z").value();
  // A noon check never lies within three hours of Berlin's night-time changes.
  EXPECT_TRUE(changeDayStarts({"day", "12:00", 0, 0}, from).empty());
  // Monday is never a change day in Europe.
  EXPECT_TRUE(changeDayStarts({"week", "02:30", 1, 0}, from).empty());
  auto sunday = changeDayStarts({"week", "02:30", 0, 0}, from);
  // These are the UTC instants the schedule gives for 02:30 on the March and October change
  // Sundays.
  ASSERT_GE(sunday.size(), 2u);
  EXPECT_EQ(sunday[0], "2027-03-28 02:30:00 UTC");
  EXPECT_EQ(sunday[1], "2027-10-31 01:30:00 UTC");
  testsupport::ScopedZone utc("UTC");
  // UTC's offset never changes, so even a 02:30 daily check gets no exact starts.
  EXPECT_TRUE(changeDayStarts({"day", "02:30", 0, 0}, from).empty());
}

}  // namespace
}  // namespace tallyvane::archive
