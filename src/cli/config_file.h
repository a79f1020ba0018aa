// The settings-file functions that only the command-line program has: loading
// the file from its usual place, saving it there, and keeping the settings
// loaded at start-up.
#pragma once

#include "base/error.h"
#include "config/config.h"

namespace tallyvane::cli {

// The settings from the file at config::GetConfigPath(); the built-in
// defaults (and no file created) when that path cannot be determined.
config::LoadResult LoadConfig();
// Saves the settings at config::GetConfigPath(); "cannot determine config
// path: ..." when it cannot be determined.
[[nodiscard]] base::Status SaveConfig(const config::Config& settings);
// LoadConfig, keeping the result as the current settings; on an error keeps
// nothing and returns it.
[[nodiscard]] base::Status InitializeConfig();
// The settings kept by InitializeConfig, or nullptr.
const config::Config* CurrentConfig();

}  // namespace tallyvane::cli
