// Shell-style matching of exclusion patterns against names and
// "/"-separated paths: "*" is any run of characters but "/", "?" one
// character but "/", "[...]" one character of a set (ranges "a-z", "^"
// negates), "\" escapes the next character, and the whole subject must
// match. Runs in time proportional to pattern times subject, whatever the
// pattern.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tallyvane::archive {

// "syntax error in pattern": the error of a malformed pattern.
const base::Error& ErrBadPattern();

// Whether `subject` matches `pattern`; ErrBadPattern() when the pattern is
// malformed anywhere, whatever the subject.
[[nodiscard]] base::Result<bool> globMatch(std::string_view pattern, std::string_view subject);

}  // namespace tallyvane::archive
