#include "base/file_time.h"

#include <fmt/format.h>

#include <ostream>

namespace tallyvane::base {

namespace {

// Days since 1970-01-01 to a civil date, for any count of days (after
// Howard Hinnant's days_from_civil inverse).
struct civil {
  int64_t year;
  unsigned month, day;
};
civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Writes `value` as exactly `width` decimal digits ending just before `end`.
char* PutDigits(char* end, unsigned value, int width) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

}  // namespace

// Written digit by digit: a history records a date for every hash of every
// file, so this runs tens of thousands of times for one generation.
std::string FormatDateTimeUTC(int64_t secondsSinceEpoch) {
  std::string out;
  AppendDateTimeUTC(out, secondsSinceEpoch);
  return out;
}

void AppendDateTimeUTC(std::string& out, int64_t secondsSinceEpoch) {
  constexpr int64_t kDay = 86400;
  int64_t days = secondsSinceEpoch / kDay;
  int64_t rest = secondsSinceEpoch % kDay;
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  civil c = CivilFromDays(days);
  const auto seconds = static_cast<unsigned>(rest);
  if (c.year >= 0 && c.year <= 9999) {
    char text[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                     'T', '0', '0', ':', '0', '0', ':', '0', '0'};
    PutDigits(text + 4, static_cast<unsigned>(c.year), 4);
    PutDigits(text + 7, c.month, 2);
    PutDigits(text + 10, c.day, 2);
    PutDigits(text + 13, seconds / 3600, 2);
    PutDigits(text + 16, (seconds / 60) % 60, 2);
    PutDigits(text + 19, seconds % 60, 2);
    out.append(text, sizeof text);
    return;
  }
  std::string year = c.year < 0 ? fmt::format("-{:04d}", -c.year) : fmt::format("{:04d}", c.year);
  out += fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, c.month, c.day, seconds / 3600,
                     (seconds / 60) % 60, seconds % 60);
}

std::string FormatRFC3339(FileTime t, bool fraction) {
  std::string out = FormatDateTimeUTC(t.sec);
  if (fraction && t.nsec != 0) {
    std::string digits = fmt::format("{:09d}", t.nsec);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "Z";
}

void PrintTo(const FileTime& t, std::ostream* os) { *os << FormatRFC3339(t, true); }

}  // namespace tallyvane::base
