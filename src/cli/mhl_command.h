// `mhl create` and `mhl verify`.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

base::Status MhlCreateAction(Invocation& inv);
base::Status MhlVerifyAction(Invocation& inv);

}  // namespace tallyvane::cli
