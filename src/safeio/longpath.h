// The extended-length form of long paths that the Windows file API needs.
// Linux takes paths of any length unchanged; the rule is kept as text so that
// paths written for Windows readers can be formed and tested here.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane::safeio {

// Paths whose UTF-8 text is longer than 247 bytes and that do not already
// begin with "\\?\" get that prefix; a network path ("\\server\share...")
// becomes "\\?\UNC\server\share...". Others are returned unchanged.
std::string LongPath(std::string_view path);

}  // namespace tallyvane::safeio
