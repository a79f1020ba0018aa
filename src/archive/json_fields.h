// Reading fields of a decoded JSON object the way the stored files were
// written: a missing key or null keeps the zero value, a value of the wrong
// type fails with a sentence naming the key.
#pragma once

#include "base/json_read.h"

namespace tallyvane::archive {

using Fields = base::JsonFields;

}  // namespace tallyvane::archive
