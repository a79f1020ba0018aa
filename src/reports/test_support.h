// Helpers for the report tests only: fixed instants, a fixed zone, and the
// local zone set for the length of a test.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/format.h"
#include "base/testing.h"
#include "reports/report.h"

namespace tallyvane::reports::testing {

// The instant of a UTC calendar time, with optional nanoseconds.
inline base::SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int64_t ns = 0) {
  using namespace std::chrono;
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) +
         nanoseconds(ns);
}

// Details in UTC with both times given, so reports come out the same on
// every machine.
inline Details utcDetails(base::SysTime start, base::SysTime end) {
  Details d;
  d.Location = Location{"UTC", std::chrono::seconds(0)};
  d.StartedAt = start;
  d.CompletedAt = end;
  return d;
}

// Sets the process's local zone (a POSIX TZ text) for one scope.
class localZone {
 public:
  explicit localZone(const char* tz)
      : env_(std::make_unique<tallyvane::testing::ScopedEnv>("TZ", tz)) {
    tzset();
  }
  ~localZone() {
    env_.reset();
    tzset();
  }

 private:
  std::unique_ptr<tallyvane::testing::ScopedEnv> env_;
};

}  // namespace tallyvane::reports::testing
