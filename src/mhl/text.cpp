/*
 * Implements shared text checks. unrecordableName makes a fast ASCII pass, then validates UTF-8
 * and tests each decoded character. parseDecimal accepts one optional sign and rejects any text
 * that from_chars does not consume completely.
 */
#include "mhl/text.h"

#include <algorithm>
#include <charconv>

#include "base/format.h"

namespace tallyvane::mhl {

std::string unrecordableName(std::string_view name) {
  // Nearly every name on a card is printable ASCII, which XML holds as it is.
  if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
    return "";
  }
  if (!base::ValidUTF8(name)) return "file name is not valid UTF-8";
  // The first offending character decides which reason is returned.
  for (size_t i = 0; i < name.size();) {
    auto [r, n] = base::DecodeRune(name, i);
    i += n;
    // DEL (0x7f) is allowed by XML but is still refused as a control character.
    if (r < 0x20 || r == 0x7f) return "file name holds a control character";
    if (!isXmlChar(r)) return "file name holds a character XML cannot carry";
  }
  return "";
}

bool isXmlChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

std::string lowerText(std::string_view text) { return base::LowerText(text); }

std::optional<int64_t> parseDecimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // "+-7" is refused; without this check, the '-' left after the '+' would reach from_chars as a
    // negative number.
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as "7x" and values outside 64 bits both give nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tallyvane::mhl
