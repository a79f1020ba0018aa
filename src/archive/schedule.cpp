#include "archive/schedule.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "archive/json_fields.h"
#include "base/format.h"
#include "mhl/text.h"

namespace tallyvane::archive {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

struct Clock {
  int hour = 9;
  int minute = 0;
};

std::optional<Clock> ParseClock(const std::string& at) {
  std::string_view text = base::TrimSpace(at);
  if (text.empty()) return Clock{};
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto h = mhl::parseDecimal(text.substr(0, colon));
  auto m = mhl::parseDecimal(text.substr(colon + 1));
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59) return std::nullopt;
  return Clock{static_cast<int>(*h), static_cast<int>(*m)};
}

base::Status ClockStatus(const std::string& at) {
  if (ParseClock(at)) return {};
  return base::Fail("the time " + base::Quote(at) + " is not a time of day like 09:30");
}

// The offset from UTC in force at instant `t` in the local zone.
seconds OffsetAt(seconds t) {
  time_t secs = static_cast<time_t>(t.count());
  struct tm tm {};
  localtime_r(&secs, &tm);
  return seconds(tm.tm_gmtoff);
}

struct tm LocalTm(seconds t) {
  time_t secs = static_cast<time_t>(t.count());
  struct tm tm {};
  localtime_r(&secs, &tm);
  return tm;
}

// The local calendar day of instant t.
sys_days LocalDay(Time t) {
  seconds s = std::chrono::floor<seconds>(t.time_since_epoch());
  return std::chrono::floor<days>(sys_days{} + s + OffsetAt(s));
}

// The instant of the wall-clock reading `wall` (seconds as if it were UTC).
// The offset in force at the instant whose UTC reading is `wall` is tried
// first; when the result lies in a period with another offset, that offset
// is taken instead. A reading that does not exist that day is moved one
// hour later, so a time skipped by the clocks going forward still runs.
seconds WallToInstant(seconds wall, const Clock& c) {
  seconds first = OffsetAt(wall);
  seconds t = wall - first;
  seconds there = OffsetAt(t);
  if (there != first) t = wall - there;
  struct tm tm = LocalTm(t);
  if (tm.tm_hour != c.hour || tm.tm_min != c.minute) t += hours(1);
  return t;
}

}  // namespace

base::Status Schedule::Validate() const {
  if (Every.empty()) return {};
  if (Every == "day") return ClockStatus(At);
  if (Every == "week") {
    if (Weekday < 0 || Weekday > 6) return base::Fail("choose a day of the week");
    return ClockStatus(At);
  }
  if (Every == "month") {
    if (Day < 1 || Day > 28) {
      return base::Fail("choose a day of the month from 1 to 28, so the check runs in every month");
    }
    return ClockStatus(At);
  }
  return base::Fail("a schedule runs every day, week or month, not " + base::Quote(Every));
}

std::string Schedule::Describe() const {
  Clock c = ParseClock(At).value_or(Clock{0, 0});
  std::string hhmm = fmt::format("{:02}:{:02}", c.hour, c.minute);
  if (Every == "day") return "every day at " + hhmm;
  if (Every == "week") {
    // A hand-edited weekday out of range never occurs; say so plainly.
    std::string day = Weekday >= 0 && Weekday <= 6 ? kWeekdays[Weekday]
                                                   : fmt::format("weekday {}", Weekday);
    return "every " + day + " at " + hhmm;
  }
  if (Every == "month") return fmt::format("on day {} of every month at {}", Day, hhmm);
  return "not scheduled";
}

namespace {

std::optional<Time> OccurrenceOn(const Schedule& s, sys_days day) {
  auto c = ParseClock(s.At);
  if (!c) return std::nullopt;
  if (s.Every == "week") {
    if (std::chrono::weekday(day).c_encoding() != static_cast<unsigned>(s.Weekday)) {
      return std::nullopt;
    }
  } else if (s.Every == "month") {
    if (static_cast<unsigned>(year_month_day(day).day()) != static_cast<unsigned>(s.Day)) {
      return std::nullopt;
    }
  } else if (s.Every != "day") {
    return std::nullopt;
  }
  seconds wall = (day - sys_days{}) + hours(c->hour) + std::chrono::minutes(c->minute);
  return Time{} + WallToInstant(wall, *c);
}

}  // namespace

std::optional<Time> Schedule::Previous(Time t) const {
  if (!Enabled() || !Validate()) return std::nullopt;
  sys_days base = LocalDay(t);
  for (int i = 0; i < 63; ++i) {
    auto occ = OccurrenceOn(*this, base - days(i));
    if (occ && *occ <= t) return occ;
  }
  return std::nullopt;
}

std::optional<Time> Schedule::Next(Time t) const {
  if (!Enabled() || !Validate()) return std::nullopt;
  sys_days base = LocalDay(t);
  for (int i = 0; i < 63; ++i) {
    auto occ = OccurrenceOn(*this, base + days(i));
    if (occ && *occ > t) return occ;
  }
  return std::nullopt;
}

Schedule::DueResult Schedule::Due(Time lastRun, Time now) const {
  DueResult r;
  r.since = Previous(now);
  if (!r.since) return r;
  r.due = lastRun < *r.since;
  return r;
}

void WriteJson(base::JsonWriter& w, const Schedule& s) {
  w.BeginObject();
  if (!s.Every.empty()) w.Key("every").String(s.Every);
  if (!s.At.empty()) w.Key("at").String(s.At);
  if (s.Weekday != 0) w.Key("weekday").Int(s.Weekday);
  if (s.Day != 0) w.Key("day").Int(s.Day);
  w.EndObject();
}

base::Result<Schedule> DecodeSchedule(const nlohmann::json& v) {
  Fields f(v, "Schedule");
  Schedule s;
  f.Str("every", s.Every);
  f.Str("at", s.At);
  f.Int("weekday", s.Weekday);
  f.Int("day", s.Day);
  if (!f.ok()) return base::Fail(f.error());
  return s;
}

}  // namespace tallyvane::archive
