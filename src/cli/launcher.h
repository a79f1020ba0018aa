// Start-up of tallyvane-cli: settings, log, routing of the first argument,
// one run of the command tree under an interrupt-cancelled context, and the
// exit status.
#pragma once

#include <string>
#include <vector>

namespace tallyvane::cli {

// The whole program; returns the process status.
int Main(int argc, char** argv);
// Runs the command tree on `args` (without the program name); returns the
// process status.
int launchCLI(const std::vector<std::string>& args);
// gui: prints where the desktop program is.
void launchGUI();

}  // namespace tallyvane::cli
