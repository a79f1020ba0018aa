// The time of a file as the file system keeps it: whole seconds and the
// nanoseconds within the second. A single count of nanoseconds (SysTime)
// covers only the years 1678 to 2261, while a file can carry any time its
// file system holds (ext4 goes to 2446, others further), so file times are
// kept in this form from the file system to every record written of them.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>

#include "base/format.h"

namespace tallyvane::base {

struct FileTime {
  int64_t sec = 0;   // whole seconds since 1970-01-01 UTC, negative before
  int32_t nsec = 0;  // 0 to 999,999,999, counted forward from sec

  constexpr FileTime() = default;
  constexpr FileTime(int64_t seconds, int64_t nanoseconds)
      : sec(seconds + FloorDiv(nanoseconds)),
        nsec(static_cast<int32_t>(nanoseconds - FloorDiv(nanoseconds) * kNano)) {}
  // Any point of the system clock, exactly: a nanosecond count always fits.
  template <typename Duration>
  constexpr FileTime(std::chrono::sys_time<Duration> t)  // NOLINT: widening, never lossy
      : FileTime(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count(),
                 std::chrono::duration_cast<std::chrono::nanoseconds>(
                     t - std::chrono::floor<std::chrono::seconds>(t))
                     .count()) {}
  // The time this long after 1970-01-01 UTC.
  template <typename Rep, typename Period>
  constexpr explicit FileTime(std::chrono::duration<Rep, Period> sinceEpoch)
      : FileTime(std::chrono::sys_time<std::chrono::duration<Rep, Period>>(sinceEpoch)) {}

  // The whole seconds, as a point of the system clock (any year).
  constexpr std::chrono::sys_seconds Seconds() const {
    return std::chrono::sys_seconds(std::chrono::seconds(sec));
  }
  // Nanoseconds since 1970, for records that keep one count: held at the
  // ends of what a 64-bit count can hold (1677 and 2262) instead of wrapping.
  constexpr std::chrono::nanoseconds time_since_epoch() const {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (sec > kMax / kNano - 1) return std::chrono::nanoseconds(kMax);
    if (sec < -(kMax / kNano) + 1) return std::chrono::nanoseconds(-kMax - 1);
    return std::chrono::nanoseconds(sec * kNano + nsec);
  }
  // The same as a point of the system clock, held to its range likewise.
  constexpr SysTime ToSysTime() const { return SysTime(time_since_epoch()); }

  friend constexpr bool operator==(const FileTime&, const FileTime&) = default;
  friend constexpr std::strong_ordering operator<=>(const FileTime&, const FileTime&) = default;

 private:
  static constexpr int64_t kNano = 1'000'000'000;
  static constexpr int64_t FloorDiv(int64_t ns) {
    return ns >= 0 ? ns / kNano : -((-(ns + 1)) / kNano) - 1;
  }
};

// "YYYY-MM-DDTHH:MM:SS" in UTC for any second a file can carry: the
// proleptic Gregorian calendar, at least four year digits, "-" before a year
// before 0.
std::string FormatDateTimeUTC(int64_t secondsSinceEpoch);
// FormatDateTimeUTC appended to `out`, without a string of its own.
void AppendDateTimeUTC(std::string& out, int64_t secondsSinceEpoch);
// RFC 3339 in UTC with "Z", fraction as FormatRFC3339 writes it.
std::string FormatRFC3339(FileTime t, bool fraction);

// For test output.
void PrintTo(const FileTime& t, std::ostream* os);

}  // namespace tallyvane::base
