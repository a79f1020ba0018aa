/*
 * Turns counts, byte sizes, durations and zoned times into the texts the reports share, and maps
 * algorithm ids to display names. formatBytes and counted build on formatCount, which leaves digit
 * grouping to base::FormatCount. InZone fixes a Time's offset and abbreviation once, from a given
 * Location or from the local zone at that instant. After that, zoneName and formatTime need no
 * zone lookup: formatTime writes the zone's wall clock and then zoneName's label.
 */
#include "reports/formatting.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <fmt/format.h>

namespace tallyvane::reports {
namespace {

using std::chrono::seconds;

// Keys are lower-case with no surrounding spaces, because AlgorithmName trims and lowers the id
// before looking it up; the map is built on the first call.
const std::map<std::string, std::string, std::less<>>& displayNames() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"md5", "MD5"},
      {"sha1", "SHA-1"},
      {"sha256", "SHA-256"},
      {"sha512", "SHA-512"},
      {"blake3", "BLAKE3"},
      {"sha3-256", "SHA3-256"},
      {"sha3-512", "SHA3-512"},
      {"blake2b", "BLAKE2b-256"},
      {"keccak-256", "Keccak-256"},
      {"ripemd-160", "RIPEMD-160"},
      {"kangarootwelve", "KangarooTwelve"},
      {"xxh64", "xxHash64"},
      {"xxh3", "XXH3"},
      {"xxh128", "XXH128"},
      {"c4", "C4"},
      {"xxhash32", "xxHash32"},
  };
  return names;
}

}  // namespace

Time InZone(base::SysTime t, const std::optional<Location>& zone) {
  if (zone) return Time{t, zone->Offset, zone->Name};
  // The local zone is asked at `t` itself, so a July instant gets the summer offset and
  // abbreviation and a January one the winter pair.
  base::LocalZoneInfo local = base::LocalZone(t);
  return Time{t, local.offset, local.abbrev};
}

std::string formatCount(int64_t n) { return base::FormatCount(n); }

std::string formatBytes(int64_t n) {
  std::string grouped = formatCount(n);
  // Checked before the under-1000 branch so only exactly one reads singular; negatives also take
  // that branch, e.g. -5 gives "-5 bytes".
  if (n == 1) return "1 byte";
  if (n < 1000) return grouped + " bytes";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(n);
  int unit = -1;
  // Divides by 1000 until below 1000 or at EB; n is at least 1000 here, so unit ends at least 0.
  // Example: 1,536,000 goes to 1536 then 1.536, unit 1 (MB), printed "1.54". The unit is picked
  // before rounding, so 999,999 prints "1000.00 KB".
  while (value >= 1000 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  return fmt::format("{:.2f} {} ({} bytes)", value, kUnits[unit], grouped);
}

std::string formatDuration(double x) {
  // Negated so NaN also takes the seconds branch; 59.96 stays here and prints "60.0 s", since the
  // branch is chosen before rounding.
  if (!(x >= 60)) return fmt::format("{:.1f} s", x);
  // Durations come from two clock readings, so they fit; the bound only keeps
  // an absurd input from overflowing the conversion.
  double rounded = std::floor(x + 0.5);
  constexpr double kMax = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
  // Rounds half up: 3599.5 becomes 3600 and prints "1 h 00 min 00 s".
  int64_t s = rounded >= kMax ? static_cast<int64_t>(kMax) : static_cast<int64_t>(rounded);
  // Example: 3725 gives 1 hour, 125 / 60 = 2 minutes and 5 seconds.
  int64_t hours = s / 3600, minutes = (s % 3600) / 60, secs = s % 60;
  if (hours > 0) return fmt::format("{} h {:02} min {:02} s", hours, minutes, secs);
  return fmt::format("{} min {:02} s", minutes, secs);
}

std::string zoneName(const Time& t) {
  int64_t offset = t.Offset.count();
  // Sign and magnitude are split so -3 h 30 min (-12600 s) prints "UTC-03:30" instead of a sign on
  // each part.
  int64_t magnitude = std::llabs(offset);
  std::string text = fmt::format("UTC{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                                 (magnitude % 3600) / 60);
  const std::string& abbrev = t.Zone;
  // Numeric abbreviations such as "-03" or "+0530", and "UTC", add nothing to the offset text, so
  // only the offset is shown.
  if (abbrev.empty() || abbrev.front() == '+' || abbrev.front() == '-' || abbrev == "UTC") {
    return text;
  }
  return abbrev + " (" + text + ")";
}

std::string formatTime(const Time& t) {
  using namespace std::chrono;
  // Shifting the instant by the offset and splitting at that day's start gives the zone's calendar
  // date and clock; the seconds are truncated, so 17:07:03.9 prints ":03".
  auto local = t.At + t.Offset;
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> clock{local - day};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     zoneName(t));
}

std::string counted(int64_t n, std::string_view singular, std::string_view plural) {
  if (n == 1) return "1 " + std::string(singular);
  return formatCount(n) + " " + std::string(plural);
}

std::string AlgorithmName(std::string_view id) {
  std::string key = base::AsciiLower(base::TrimSpace(id));
  const auto& names = displayNames();
  if (auto it = names.find(key); it != names.end()) return it->second;
  // An unknown id is returned untrimmed and in its own case.
  return std::string(id);
}

}  // namespace tallyvane::reports
