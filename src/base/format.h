// Text forms the system's messages and files share: Go-compatible quoting
// (%q), list printing (%v), RFC 3339 times and grouped counts.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::base {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The system clock's current instant.
SysTime Now();

// Double-quoted and escaped exactly as Go's strconv.Quote: \a \b \f \n \r \t
// \v \\ \", \xNN for invalid UTF-8 bytes and ASCII controls, \uXXXX and
// \UXXXXXXXX for other runes that are not printable.
std::string Quote(std::string_view s);

// A name as it may stand in a line of text output: unchanged when plain,
// Go-quoted when it holds a control character (C0, DEL, C1), a line or
// paragraph separator, a bidirectional override or bytes that are not UTF-8,
// so it can neither split the line nor steer the terminal.
std::string PrintableName(std::string_view name);
bool NeedsQuoting(std::string_view name);

// One "DIGEST  NAME" line (without its newline) as sha256sum prints it: a
// name holding a backslash or a newline has them escaped ("\\", "\n") and
// the line starts with a backslash, so `sha256sum -c` reads it back.
std::string ChecksumLine(std::string_view digest, std::string_view name);

// Go's unicode.IsPrint for one code point.
bool IsPrintRune(char32_t r);

// Decodes one UTF-8 sequence at s[i]; returns the rune and its length, or
// (U+FFFD, 1) for an invalid byte.
std::pair<char32_t, size_t> DecodeRune(std::string_view s, size_t i);
// Appends the UTF-8 encoding of `r`; a surrogate or a value past U+10FFFF
// appends U+FFFD.
void AppendRune(std::string& out, char32_t r);
bool ValidUTF8(std::string_view s);

// Go's %v of a list of strings: "[a b c]".
std::string FormatList(std::span<const std::string> items);

// RFC 3339 in UTC with "Z". With fraction: up to nine digits, trailing zeros
// dropped (Go's RFC3339Nano); without: whole seconds (Go's RFC3339).
std::string FormatRFC3339(SysTime t, bool fraction);
// Same instant written with the given offset from UTC ("+01:00", or "Z" for 0).
std::string FormatRFC3339Offset(SysTime t, std::chrono::seconds offset, bool fraction);
// Parses either form, with "Z" or a numeric offset. Instants that SysTime
// cannot hold (before 1678 or after 2261) are refused, not wrapped.
[[nodiscard]] Result<SysTime> ParseRFC3339(std::string_view s);

// The local offset from UTC at instant t, from the C library's time zone.
std::chrono::seconds LocalOffset(SysTime t);
// The local zone at instant t: its offset from UTC and its abbreviation
// ("CET", "EDT"; may be empty or numeric such as "+03").
struct LocalZoneInfo {
  std::chrono::seconds offset{0};
  std::string abbrev;
};
LocalZoneInfo LocalZone(SysTime t);

// 1234567 -> "1,234,567"; negatives keep their sign.
std::string FormatCount(int64_t n);

// A size in steps of 1024, as the copy engine writes sizes: "unknown" below
// 0, "N bytes" below 1024, else one decimal and the unit: "1.5 KB",
// "1024.0 KB", "1.0 MB" ... up to PB.
std::string FormatBinaryBytes(int64_t n);

// Each character's simple Unicode lower-case form; bytes that are not UTF-8
// are kept as they are.
std::string LowerText(std::string_view s);

// Lower-cases ASCII letters only, for fixed option words.
std::string AsciiLower(std::string_view s);
// Trims ASCII white space (space, tab, CR, LF, VT, FF) at both ends.
std::string_view TrimSpace(std::string_view s);
// The same, as a string of its own, for keeping when `s` is a temporary.
std::string TrimmedCopy(std::string_view s);

}  // namespace tallyvane::base
