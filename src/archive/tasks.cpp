/*
 * Turns a folder's schedule into an entry for the system's timer, and installs or removes that
 * entry. TimerEntry validates the schedule, copies its period, time of day, weekday and day into
 * the entry, and adds the exact UTC starts found by changeDayStarts. InstallTask removes the timer
 * when no schedule is set. Otherwise it builds the entry, clears stale temporary unit files from
 * the scheduler's unit folder, and then hands the entry to the scheduler. OffsetAt reads the local
 * UTC offset, which the change-day scan compares on both sides of each occurrence.
 */
#include "archive/tasks.h"

#include <time.h>

#include <fmt/format.h>

#include "base/format.h"
#include "platform/files.h"
#include "safeio/tempfile.h"

namespace tallyvane::archive {
namespace {

using std::chrono::hours;

// How far ahead the timer knows the days the clocks change.
constexpr int kChangeDayYears = 20;

// Local UTC offset in seconds at t, in the process's current time zone, read from the tm_gmtoff
// field that localtime_r fills.
long OffsetAt(Time t) {
  time_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm local {};
  localtime_r(&secs, &local);
  return local.tm_gmtoff;
}

}  // namespace

std::vector<std::string> changeDayStarts(const Schedule& s, Time from) {
  std::vector<std::string> out;
  // Using 366-day years keeps the window at least twenty calendar years long, whatever the leap
  // years.
  const Time end = from + std::chrono::days(366 * kChangeDayYears);
  for (Time t = from;;) {
    auto next = s.Next(t);
    if (!next || *next > end) break;
    // If the offsets three hours before and after the occurrence differ, a change lies within that
    // six-hour window. For example, a Berlin Sunday 02:30 schedule yields "2027-03-28 02:30:00
    // UTC".
    if (OffsetAt(*next - hours(3)) != OffsetAt(*next + hours(3))) {
      time_t secs = std::chrono::system_clock::to_time_t(*next);
      struct tm utc {};
      gmtime_r(&secs, &utc);
      out.push_back(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", utc.tm_year + 1900,
                                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                utc.tm_sec));
    }
    // Each search starts at the previous occurrence, so the loop only advances if Next returns a
    // strictly later instant.
    t = *next;
  }
  return out;
}

base::Result<platform::TimerEntry> TimerEntry(const Folder& folder, Time from) {
  const Schedule& s = folder.Schedule;
  if (auto st = s.Validate(); !st) return std::unexpected(st.error());
  if (!s.Enabled()) return base::Fail("this folder has no schedule");
  platform::TimerEntry e;
  e.id = folder.ID;
  e.description = fmt::format("Tallyvane checks the archive folder \"{}\" ({}) {}.", folder.Name,
                              folder.Root, s.Describe());
  e.every = s.Every;
  auto [hour, minute] = *s.TimeOfDay();
  e.hour = hour;
  e.minute = minute;
  e.weekday = static_cast<int>(s.Weekday);
  e.day = static_cast<int>(s.Day);
  e.exact = changeDayStarts(s, from);
  return e;
}

base::Status InstallTask(const base::Context& ctx, const platform::TaskScheduler& scheduler,
                         const Folder& folder) {
  if (!folder.Schedule.Enabled()) return scheduler.Remove(ctx, folder.ID);
  // Exact starts are computed from the current time, the default for `from`.
  auto entry = TimerEntry(folder);
  if (!entry) return std::unexpected(entry.error());
  // A schedule write that was stopped leaves its temporary units in the
  // user's systemd folder; the next one removes those whose writer is gone.
  if (auto units = platform::OpenFolder(scheduler.unitDir())) {
    safeio::RemoveStaleTemps(*units, platform::IsUnitTempName);
  }
  return scheduler.Install(ctx, *entry);
}

}  // namespace tallyvane::archive
