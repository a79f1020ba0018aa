// Base-58 conversion of C4 identifiers and the hexadecimal decoder of the
// recorded values: pure text arithmetic, no hashing.
#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "mhl/format.h"

namespace tallyvane::mhl {
namespace {

// A character's position in this string is its digit value. encodeC4 indexes the string by
// remainder, and Base58Value searches it by character.
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// 88 digits of base 58 hold about 88 × 5.86 ≈ 515 bits, which covers the 512 bits of kC4Bytes.
// encodeC4 left-pads to this width with '1' (digit zero), and decodeC4 demands exactly this width
// after "c4".
constexpr size_t kC4Digits = 88;
constexpr size_t kC4Bytes = 64;

// Returns -1 for any byte outside the alphabet, including bytes of multi-byte UTF-8 characters.
int Base58Value(char c) {
  size_t at = kBase58.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character in single quotes with escapes, as Go's %q prints a rune.
std::string QuoteRune(char32_t rune) {
  if (rune == U'\'') return "'\\''";
  if (rune == U'"') return "'\"'";
  std::string utf8;
  utf8proc_uint8_t buf[4];
  // Writes the 1 to 4 UTF-8 bytes of the rune and returns how many it wrote.
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(rune), buf);
  utf8.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  std::string quoted = base::Quote(utf8);
  // Appending in place keeps GCC 12 from a false -Wrestrict on operator+.
  std::string out = "'";
  // Drops the first and last characters of base::Quote's result, keeping only the escaped body
  // between the new single quotes.
  out.append(quoted, 1, quoted.size() - 2);
  out += '\'';
  return out;
}

}  // namespace

// Example: the single byte 0x3a (58) gives remainder 0 and then 1, so the digits are "12". After
// padding and reversing, the result is "c4", then 86 '1's, then "21". An all-zero digest yields 88
// '1's.
std::string encodeC4(std::span<const uint8_t> digest) {
  // Long division of the big-endian number by 58, one pass per output digit;
  // `number` shrinks as its leading bytes become zero.
  std::vector<uint8_t> number(digest.begin(), digest.end());
  size_t start = 0;
  std::string digits;
  while (true) {
    while (start < number.size() && number[start] == 0) ++start;
    if (start == number.size()) break;
    unsigned remainder = 0;
    for (size_t i = start; i < number.size(); ++i) {
      unsigned value = remainder * 256 + number[i];
      number[i] = static_cast<uint8_t>(value / 58);
      remainder = value % 58;
    }
    // Remainders arrive least significant first, which is why the string is reversed once at the
    // end.
    digits += kBase58[remainder];
  }
  while (digits.size() < kC4Digits) digits += '1';
  std::reverse(digits.begin(), digits.end());
  return "c4" + digits;
}

base::Result<std::vector<uint8_t>> decodeC4(std::string_view text) {
  std::string_view id = base::TrimSpace(text);
  // The length is counted in bytes after trimming, so it must be exactly 90: "c4" plus 88 digits.
  if (id.size() != kC4Digits + 2 || !id.starts_with("c4")) {
    return base::Fail(fmt::format("invalid C4 ID {}", base::Quote(id)));
  }
  // Little-endian bytes while accumulating: number = number * 58 + digit.
  std::vector<uint8_t> number;
  std::string_view digits = id.substr(2);
  for (size_t i = 0; i < digits.size();) {
    // Decoding a whole rune lets the error quote a non-ASCII character intact. Only single-byte
    // runes can be digits.
    auto [rune, length] = base::DecodeRune(digits, i);
    int value = length == 1 ? Base58Value(digits[i]) : -1;
    if (value < 0) return base::Fail(fmt::format("invalid C4 character {}", QuoteRune(rune)));
    i += length;
    unsigned carry = static_cast<unsigned>(value);
    // Multiplies the little-endian number by 58 byte by byte. Any carry left over past the top
    // byte is appended as new high bytes.
    for (uint8_t& byte : number) {
      unsigned v = byte * 58u + carry;
      byte = static_cast<uint8_t>(v & 0xff);
      carry = v >> 8;
    }
    for (; carry != 0; carry >>= 8) number.push_back(static_cast<uint8_t>(carry & 0xff));
  }
  while (!number.empty() && number.back() == 0) number.pop_back();
  // 88 digits can spell values up to about 515 bits, so values above 64 bytes are rejected here.
  if (number.size() > kC4Bytes) return base::Fail("C4 ID is out of range");
  std::vector<uint8_t> out(kC4Bytes, 0);
  // Reverses into big-endian order, right-aligned in 64 zero-filled bytes.
  std::copy(number.rbegin(), number.rend(), out.end() - static_cast<ptrdiff_t>(number.size()));
  return out;
}

// An empty string yields an empty vector. When both characters of a pair are bad, the error names
// the first one.
base::Result<std::vector<uint8_t>> DecodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return base::Fail("odd length hexadecimal string");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(text[i]);
    int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      char bad = hi < 0 ? text[i] : text[i + 1];
      return base::Fail(
          fmt::format("invalid hexadecimal character {}", base::Quote(std::string_view(&bad, 1))));
    }
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace tallyvane::mhl
