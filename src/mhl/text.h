// Small text rules the ASC MHL files share: the XML 1.0 character range,
// Unicode lower-casing of names and strict decimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyvane::mhl {

// True for the characters XML 1.0 allows in a document.
bool isXmlChar(char32_t r);

// Why a file or folder name cannot be recorded in an ASC MHL file as it
// stands ("file name is not valid UTF-8", "file name holds a control
// character", "file name holds a character XML cannot carry"), or "" when it
// can. Writing such a name would record another name than the one on disk.
std::string unrecordableName(std::string_view name);

// Each character's simple lower-case form; bytes that are not UTF-8 are kept.
std::string lowerText(std::string_view text);

// A decimal integer with an optional sign ("7", "+7", "-7"); nothing for any
// other text or a value outside 64 bits.
std::optional<int64_t> parseDecimal(std::string_view text);

}  // namespace tallyvane::mhl
