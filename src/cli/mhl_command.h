// `mhl create` and `mhl verify`.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

[[nodiscard]] base::Status MhlCreateAction(Invocation& inv);
[[nodiscard]] base::Status MhlVerifyAction(Invocation& inv);

}  // namespace tallyvane::cli
