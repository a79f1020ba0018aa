// The calling chain of the current thread as text, for errors that carry it.
#pragma once

#include <string>

namespace tallyvane::errors {

// One line per frame, "file:line function\n", starting `skip` frames above
// the caller of CaptureStackTrace, at most 32 frames. Frames without debug
// information read "?:0" and the symbol name when one is known.
std::string CaptureStackTrace(int skip);

}  // namespace tallyvane::errors
