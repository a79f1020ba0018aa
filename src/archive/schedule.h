// When a watched folder is checked: every day, every week on one weekday or
// every month on one day, at one time of day, or not at all. Occurrences are
// found in the process's local time zone (TZ), with one fixed rule for the
// days the clocks change, so that the status, due runs and the timer entries
// agree on them.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "archive/records.h"
#include "base/error.h"
#include "base/json.h"

namespace tallyvane::archive {

struct Schedule {
  std::string Every;  // "", "day", "week" or "month"
  std::string At;     // "HH:MM"; empty means 09:00
  int64_t Weekday = 0;  // for "week": 0 Sunday ... 6 Saturday
  int64_t Day = 0;      // for "month": 1 to 28

  bool Enabled() const { return !Every.empty(); }
  // Nothing, or the sentence that tells the user what to change.
  [[nodiscard]] base::Status Validate() const;
  // The hour and minute of the time of day, when it is one.
  std::optional<std::pair<int, int>> TimeOfDay() const;
  // "every day at 09:00", "every Monday at 09:30", "on day 5 of every month
  // at 09:00" or "not scheduled".
  std::string Describe() const;
  // The latest occurrence not after t, if any within 63 days.
  std::optional<Time> Previous(Time t) const;
  // The first occurrence strictly after t, if any within 63 days.
  std::optional<Time> Next(Time t) const;

  struct DueResult {
    bool due = false;
    std::optional<Time> since;  // Previous(now)
  };
  // Due when the last run (zero: never) lies strictly before Previous(now).
  DueResult Due(Time lastRun, Time now) const;

  bool operator==(const Schedule&) const = default;
};

// {"every":…,"at":…,"weekday":…,"day":…} with the empty values left out;
// "{}" when not scheduled.
void WriteJson(base::JsonWriter& w, const Schedule& s);
[[nodiscard]] base::Result<Schedule> DecodeSchedule(const nlohmann::json& v);

}  // namespace tallyvane::archive
