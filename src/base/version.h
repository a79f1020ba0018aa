// The one version of the programs: what `version` prints (with a leading
// "v") and the tool version recorded in the ASC MHL generations they write.
#pragma once

#include <string_view>

namespace tallyvane::base {

inline constexpr std::string_view kToolVersion = "1.0.0";

}  // namespace tallyvane::base
