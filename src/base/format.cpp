/*
 * Text helpers built on utf8proc and fmt: UTF-8 decoding and encoding, Go-style quoting and
 * printability, name escaping for terminal and checksum lines, RFC 3339 formatting and parsing of
 * SysTime, local zone lookup, and formatting of counts, sizes, case and white space. DecodeRune is
 * the shared primitive. ValidUTF8, Quote, NeedsQuoting and LowerText all recognise a bad byte by
 * the pair (U+FFFD, 1), which a genuine U+FFFD never produces because its encoding is three bytes.
 * ParseRFC3339 reports failure through Result and Fail, and it builds the instant from whole
 * seconds before adding nanoseconds.
 */
#include "base/format.h"

#include <utf8proc.h>

#include <cctype>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace tallyvane::base {

// utf8proc_iterate returns the sequence length or a negative error. Both an error and a zero
// result map to one replacement rune of length 1, so callers always advance at least one byte.
std::pair<char32_t, size_t> DecodeRune(std::string_view s, size_t i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return {U'\uFFFD', 1};
  return {static_cast<char32_t>(cp), static_cast<size_t>(n)};
}

void AppendRune(std::string& out, char32_t r) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), buf);
  // Surrogates are tested by value here, so they become U+FFFD whatever the encoder returns for
  // them. Values the encoder refuses (n == 0) fall back the same way.
  if (n == 0 || (r >= 0xD800 && r <= 0xDFFF)) n = utf8proc_encode_char(0xFFFD, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (r == U'\uFFFD' && n == 1) return false;
    i += n;
  }
  return true;
}

// Space is the only separator accepted. Every other separator, and all control, format,
// private-use and unassigned categories, fall to default. So U+00A0 and U+2028 count as not
// printable.
bool IsPrintRune(char32_t r) {
  if (r == U' ') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC: case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    // A bad byte is written with its raw value and only one byte is consumed, so the next byte is
    // decoded afresh. For example, "a\xc3" yields "a\xc3" inside quotes.
    bool invalid = (r == U'\uFFFD' && n == 1);
    if (invalid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    // The index is advanced before the switch so that each continue leaves it right. The printable
    // branch then looks back with i - n to copy the original bytes.
    i += n;
    switch (r) {
      case U'\a': out += "\\a"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\f': out += "\\f"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\v': out += "\\v"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (IsPrintRune(r)) {
      out.append(s.substr(i - n, n));
    } else if (r < U' ' || r == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
    }
  }
  out += '"';
  return out;
}

// ASCII bytes are checked directly, without decoding. Only bytes of 0x80 and above go through
// DecodeRune. Tab and newline count as C0 controls. A backslash or a double quote alone never
// triggers quoting.
bool NeedsQuoting(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) return true;
      ++i;
      continue;
    }
    auto [r, n] = DecodeRune(name, i);
    if (r == U'\uFFFD' && n == 1) return true;
    bool control = r >= 0x80 && r <= 0x9f;
    bool separator = r == 0x2028 || r == 0x2029;
    bool bidi = (r >= 0x202a && r <= 0x202e) || (r >= 0x2066 && r <= 0x2069);
    if (control || separator || bidi) return true;
    i += n;
  }
  return false;
}

std::string PrintableName(std::string_view name) {
  return NeedsQuoting(name) ? Quote(name) : std::string(name);
}

// With no backslash or newline, the line is the digest, two spaces and the name unchanged.
// Otherwise the leading backslash marks the line as escaped, and only those two characters are
// rewritten. Every other byte, a carriage return included, passes through.
std::string ChecksumLine(std::string_view digest, std::string_view name) {
  if (name.find_first_of("\\\n") == std::string_view::npos) {
    return std::string(digest) + "  " + std::string(name);
  }
  std::string out = "\\" + std::string(digest) + "  ";
  for (char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Items are joined by single spaces and are neither quoted nor escaped. An empty span gives "[]".
std::string FormatList(std::span<const std::string> items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

namespace {

// Padding to nine digits makes the value read as a fraction of a second, then trailing zeros go:
// 120,000,000 gives "120000000" and then ".12", while 1 gives ".000000001". Zero yields nothing,
// so there is never a lone dot.
std::string Fraction(int64_t nanos) {
  if (nanos == 0) return "";
  std::string digits = fmt::format("{:09d}", nanos);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return "." + digits;
}

}  // namespace

// The cast brings the clock's own duration to the nanosecond precision SysTime carries.
SysTime Now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// The offset is added before splitting into civil day and time of day, so the digits are wall time
// at that offset. floor keeps instants before 1970 on the right day. For 1969-12-31T23:00:59.5,
// since_midnight is 82,859.5 s, giving secs 82,859 and nanos 500,000,000.
std::string FormatRFC3339Offset(SysTime t, std::chrono::seconds offset, bool fraction) {
  using namespace std::chrono;
  auto local = t + offset;
  auto day = floor<days>(local);
  year_month_day ymd{day};
  auto since_midnight = local - day;
  auto secs = floor<seconds>(since_midnight);
  int64_t nanos = (since_midnight - secs).count();
  hh_mm_ss hms{secs};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                hms.minutes().count(), hms.seconds().count());
  if (fraction) out += Fraction(nanos);
  if (offset.count() == 0) {
    out += 'Z';
  } else {
    // Offset seconds finer than a minute are dropped. For -330 minutes, off is 19,800, and 19,800
    // / 3600 = 5 and (19,800 / 60) % 60 = 30, giving "-05:30".
    auto off = offset.count();
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off / 60) % 60);
  }
  return out;
}

std::string FormatRFC3339(SysTime t, bool fraction) {
  return FormatRFC3339Offset(t, std::chrono::seconds(0), fraction);
}

namespace {

// Reads exactly n ASCII digits starting at pos and fails if the text is too short or any character
// is not a digit. On failure, out may hold a partial value.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Result<SysTime> ParseRFC3339(std::string_view s) {
  using namespace std::chrono;
  auto bad = [&] { return Fail(fmt::format("parsing time {}: not an RFC 3339 time", Quote(s))); };
  int y, mo, d, h, mi, se;
  // The first 19 characters must follow the fixed YYYY-MM-DDTHH:MM:SS layout, with 'T' or 't'. The
  // 20-character minimum guarantees the indexed positions exist and leaves at least one character
  // for the zone, so a time with no zone fails here.
  if (s.size() < 20 || !Digits(s, 0, 4, y) || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, h) ||
      s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, se)) {
    return bad();
  }
  size_t pos = 19;
  int64_t nanos = 0;
  // Any number of fraction digits is read, but only the first nine count. The rest are skipped,
  // which truncates rather than rounds. Fewer digits are scaled up: ".12" gives 12 and then
  // 120,000,000 ns. A dot followed by no digit is refused.
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      if (count < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++count;
      }
      ++pos;
    }
    if (count == 0) return bad();
    for (; count < 9; ++count) nanos *= 10;
  }
  int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  // Rejects anything after the zone, such as "Zjunk".
  if (pos != s.size()) return bad();
  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // ymd.ok() refuses impossible dates such as 2024-02-30. A second of 60 is let through and adds a
  // full minute, so it lands on second 0 of the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return bad();
  // Whole seconds first: a count of nanoseconds covers only 1678 to 2261.
  sys_seconds secs = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - seconds(offset);
  // The bound is 9,223,372,035 seconds, matching FileTime::time_since_epoch. It leaves one second
  // of slack, so adding up to 999,999,999 ns afterwards cannot overflow. The check applies
  // symmetrically, so 1678 and 2261 pass while 2262 fails.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  if (secs.time_since_epoch().count() > kMaxSeconds ||
      secs.time_since_epoch().count() < -kMaxSeconds) {
    return Fail(fmt::format("parsing time {}: year out of range", Quote(s)));
  }
  return SysTime(secs) + nanoseconds(nanos);
}

std::chrono::seconds LocalOffset(SysTime t) { return LocalZone(t).offset; }

// localtime_r uses the process time zone as last read by tzset. tm_gmtoff gives seconds east of
// UTC, tm_zone gives the abbreviation, and a null abbreviation becomes empty. Fractions of a
// second in t are floored away first.
LocalZoneInfo LocalZone(SysTime t) {
  time_t secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  struct tm tm {};
  localtime_r(&secs, &tm);
  return {std::chrono::seconds(tm.tm_gmtoff), tm.tm_zone != nullptr ? tm.tm_zone : ""};
}

std::string FormatCount(int64_t n) {
  // Negate in unsigned arithmetic so the smallest int64 has a magnitude too.
  unsigned long long magnitude =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string digits = std::to_string(magnitude);
  std::string out;
  // lead is the size of the first group. For 1234567 (7 digits) lead is 1, so commas go before
  // indices 1 and 4, giving "1,234,567". When the length is a multiple of three, lead is 0 and the
  // i != 0 test skips index 0.
  int lead = static_cast<int>(digits.size() % 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Bad bytes are copied as single raw bytes. Valid runes are lowered one code point at a time by
// utf8proc_tolower and re-encoded through AppendRune. Output length can therefore differ from
// input, and reserve is only a hint.
std::string LowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (r == U'\uFFFD' && n == 1) {
      out += s[i];
    } else {
      AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))));
    }
    i += n;
  }
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's characters and lives only as long as they do. TrimmedCopy
// is for keeping.
std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string TrimmedCopy(std::string_view s) { return std::string(TrimSpace(s)); }

std::string FormatBinaryBytes(int64_t n) {
  if (n < 0) return "unknown";
  if (n < 1024) return fmt::format("{} bytes", n);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  // Dividing once before the loop makes KB the first unit. The loop stops at the last unit, so
  // sizes past 1024 PB keep growing in PB. 1536 gives "1.5 KB". 1,048,575 gives 1023.999..., which
  // the loop keeps in KB and {:.1f} prints as "1024.0 KB".
  double value = static_cast<double>(n) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace tallyvane::base
