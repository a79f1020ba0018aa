#include "mhl/text.h"

#include <utf8proc.h>

#include <charconv>

#include "base/format.h"

namespace tallyvane::mhl {

std::string unrecordableName(std::string_view name) {
  if (!base::ValidUTF8(name)) return "file name is not valid UTF-8";
  for (size_t i = 0; i < name.size();) {
    auto [r, n] = base::DecodeRune(name, i);
    i += n;
    if (r < 0x20 || r == 0x7f) return "file name holds a control character";
    if (!isXmlChar(r)) return "file name holds a character XML cannot carry";
  }
  return "";
}

bool isXmlChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

std::string lowerText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto [rune, length] = base::DecodeRune(text, i);
    if (rune == U'\uFFFD' && length == 1) {
      out += text[i];
    } else {
      utf8proc_uint8_t buf[4];
      auto n = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(rune)), buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    i += length;
  }
  return out;
}

std::optional<int64_t> parseDecimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tallyvane::mhl
