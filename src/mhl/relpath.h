// Relative paths as ASC MHL generation files record them: cleaning a
// recorded path into a safe one inside the folder, and splitting a reference
// to a nested history's generation file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallyvane::mhl {

// The longest recorded path that is usable: what Linux accepts as one path.
inline constexpr size_t kMaxRelPath = 4096;

// The cleaned relative path with "/" separators, or "" when the text is not a
// usable path inside a folder (empty, ".", rooted, leaving the folder with
// "..", or longer than kMaxRelPath bytes). Names are kept exactly as they
// stand: a backslash or a colon is part of a name ("C:" is a folder name on
// Linux, not a drive) and surrounding blanks are not removed.
std::string cleanRel(std::string_view text);

struct SplitReference {
  std::string folder;  // the nested history's folder, "." for the top
  std::string name;    // the generation file's name
};
// Splits "sub/ascmhl/0002_x.mhl" into ("sub", "0002_x.mhl"); nullopt when the
// path is unusable or its file does not sit in a folder named "ascmhl".
std::optional<SplitReference> splitReference(std::string_view path);

// `rel` + "/" + `path`, with "." standing for the folder itself on either side.
std::string JoinRel(std::string_view rel, std::string_view path);

}  // namespace tallyvane::mhl
