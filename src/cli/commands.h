// The table of every command of tallyvane-cli and the app around it.
#pragma once

#include <vector>

#include "cli/command.h"

namespace tallyvane::cli {

std::vector<Command> cliCommands();
App newCLIApp();

}  // namespace tallyvane::cli
