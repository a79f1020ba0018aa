/*
 * Builds a line of "=" characters as long as the given width.
 */
#include "utils/format.h"

namespace tallyvane::utils {

std::string FormatEqualsSeparator(size_t width) { return std::string(width, '='); }

}  // namespace tallyvane::utils
