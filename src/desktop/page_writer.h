// The writer of every JSON text handed to the page.
#pragma once

#include "base/json.h"

namespace tallyvane::desktop {

// A text from disk that is not UTF-8 (a name, or a sentence holding one)
// keeps its bytes: it is written in its quoted form with \xNN escapes, as the
// text report writes it, instead of with those bytes turned into U+FFFD that
// no one can tell apart.
inline base::JsonWriter PageJsonWriter() { return base::JsonWriter({.quote_invalid_utf8 = true}); }

}  // namespace tallyvane::desktop
