// The root action of tallyvane-cli: its seven hashing and checksum-list modes.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

// Picks the mode from the flags and runs it.
[[nodiscard]] base::Status handleHashCommand(Invocation& inv);

}  // namespace tallyvane::cli
