// The rule every name inside an evidence package obeys, in the export and
// in the check of a package. Packages travel to other systems, so the rule
// is the strictest of them: no characters Windows refuses, no device names,
// no part that climbs out or ends in a blank or full stop.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tallyvane::evidence {

// Checks one archive member name ("targets/000001/A001.mov"); the first
// failing test decides:
//   "unsafe archive filename %q" (empty, not UTF-8, one of \ : * ? " < > |,
//     or a leading "/"),
//   "archive filename contains a control character",
//   "unsafe archive path %q" (an empty, "." or ".." part, or a part ending
//     in a blank or full stop),
//   "reserved device filename %q" (the part, when its text before the first
//     full stop is a device name such as CON, NUL, COM1 or LPT9).
[[nodiscard]] base::Status safeArchiveName(std::string_view name);

}  // namespace tallyvane::evidence
