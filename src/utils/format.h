// Text-formatting helpers of the command-line program's output.
#pragma once

#include <cstddef>
#include <string>

namespace tallyvane::utils {

// A line of `width` "=" characters, under a heading of that width.
std::string FormatEqualsSeparator(size_t width);

}  // namespace tallyvane::utils
