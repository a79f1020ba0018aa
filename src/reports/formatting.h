// The number, size, duration and time texts every report format shares,
// report times with their zone, counted phrases and the display names of
// algorithms and ASC MHL formats.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace tallyvane::reports {

// A fixed time zone for report times: its abbreviation (may be empty) and
// its offset east of UTC.
struct Location {
  std::string Name;
  std::chrono::seconds Offset{0};
};

// A point in time as a report holds it: the instant together with the
// offset and abbreviation of the report's zone at that instant.
struct Time {
  base::SysTime At{};
  std::chrono::seconds Offset{0};
  std::string Zone;  // abbreviation; may be empty

  bool operator==(const Time&) const = default;
};

// `t` in the given zone, or in the computer's local zone when none is given.
Time InZone(base::SysTime t, const std::optional<Location>& zone);

// "1,234"; negatives keep their sign.
std::string formatCount(int64_t n);
// "1 byte", "999 bytes", "1.54 MB (1,536,000 bytes)": steps of 1000.
std::string formatBytes(int64_t n);
// "12.3 s", "3 min 07 s", "1 h 02 min 05 s".
std::string formatDuration(double seconds);
// "2024-05-01 19:07:03 CEST (UTC+02:00)".
std::string formatTime(const Time& t);
// "CEST (UTC+02:00)", or "UTC+00:00" when the zone has no usable abbreviation.
std::string zoneName(const Time& t);

// "1 file", "0 files", "1,234 files".
std::string counted(int64_t n, std::string_view singular, std::string_view plural);

// The display name of an algorithm or ASC MHL format id (" SHA256 " ->
// "SHA-256"); an unknown id comes back exactly as given.
std::string AlgorithmName(std::string_view id);

}  // namespace tallyvane::reports
