// `config show|edit|reset|validate|path`: where the user's settings live,
// what they hold, resetting the settings file to its defaults and checking
// it. The desktop program is where the values are edited.
#pragma once

#include <string>

#include "appliance/settings.h"
#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

[[nodiscard]] base::Status handleConfigShow(Invocation &inv);
[[nodiscard]] base::Status handleConfigEdit(Invocation &inv);
[[nodiscard]] base::Status handleConfigReset(Invocation &inv);
[[nodiscard]] base::Status handleConfigValidate(Invocation &inv);
[[nodiscard]] base::Status handleConfigPath(Invocation &inv);

// The settings overview that `config show` prints.
std::string writeConfigShow(const appliance::AppPreferences &prefs,
                            const appliance::CopySettings &settings);

} // namespace tallyvane::cli
