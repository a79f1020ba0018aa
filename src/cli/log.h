// The command-line program's set-up of the application log.
#pragma once

namespace tallyvane::cli {

// Opens the application log without console output; when it cannot be
// opened, a logger that discards every line is installed instead.
void initializeLogging();
// DEBUG level, with log lines also on standard error.
void enableVerboseLogging();

}  // namespace tallyvane::cli
