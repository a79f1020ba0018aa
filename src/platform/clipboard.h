// The desktop clipboard for plain text, through the first clipboard program
// that works: wl-copy, else xclip, else xsel.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tallyvane::platform {

// Starts each program without a shell, with `text` on its standard input and
// its output discarded, until one succeeds. Fails when none is installed or
// every installed one failed; the text names each failure.
[[nodiscard]] base::Status WriteClipboard(std::string_view text);

}  // namespace tallyvane::platform
