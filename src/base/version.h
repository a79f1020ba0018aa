// The one version of the programs: what `version` prints (with a leading
// "v"), the tool version recorded in ASC MHL generations, reports and
// evidence, the version the update check compares and the page shows.
// Bump it here only; every other place derives from it.
#pragma once

#include <string_view>

// A macro so that the texts below can be joined at compile time.
#define TALLYVANE_VERSION "1.0.0"

namespace tallyvane::base {

inline constexpr std::string_view kToolVersion = TALLYVANE_VERSION;
// As `version` prints it and evidence records it.
inline constexpr std::string_view kTaggedVersion = "v" TALLYVANE_VERSION;
// What the program calls itself on the network.
inline constexpr std::string_view kUserAgent = "Tallyvane/" TALLYVANE_VERSION;

}  // namespace tallyvane::base
