/*
 * Handles the config subcommands: each handler takes an Invocation, prints through Out and returns
 * a Status, failing with the error wrapped in a short reason. `show` builds its whole text in
 * writeConfigShow from the saved app preferences and copy settings, and passes every value taken
 * from those files through P. `edit`, `reset`, `validate` and `path` work on the settings file at
 * config::GetConfigPath(), reading and writing it through LoadConfig and SaveConfig. `edit` never
 * opens an editor; it only prints where the file is and how to open it, and first writes the
 * defaults there when the file is missing.
 */
#include "cli/config_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "appliance/data_folder.h"
#include "base/format.h"
#include "base/version.h"
#include "cli/config_file.h"
#include "cli/output.h"
#include "config/config.h"
#include "logger/logger.h"
#include "platform/files.h"

namespace tallyvane::cli {
namespace {

// Values come from the settings files, which anyone may have edited: one
// holding a line break or an escape sequence is shown quoted, so it can
// neither add a line of its own nor steer the terminal.
std::string P(std::string_view text) { return base::PrintableName(text); }

// Blanks at either end are dropped before both the empty check and the printing, so " Acme " shows
// as Acme and a value of only spaces shows as (not set).
std::string OrNotSet(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  return t.empty() ? "(not set)" : P(t);
}

const char *OnOff(bool on) { return on ? "On" : "Off"; }

// Passes the path through unchanged, or wraps its error as "cannot determine config path: ..." so
// every handler gives the same reason.
base::Result<std::filesystem::path> ConfigPath() {
  auto path = config::GetConfigPath();
  if (!path)
    return base::Fail(
        base::Error::Wrap("cannot determine config path", path.error()));
  return path;
}

// Any error from Lstat counts as the file not being there.
bool Exists(const std::filesystem::path &path) {
  return static_cast<bool>(platform::Lstat(path));
}

// The first word of the line typed, empty at the end of the input.
std::string ReadAnswer() {
  std::string line;
  if (!std::getline(std::cin, line))
    return "";
  // Only the first whitespace-separated word counts: "YES please" yields YES, and a blank line
  // yields an empty word.
  std::istringstream words(line);
  std::string word;
  words >> word;
  return word;
}

} // namespace

std::string writeConfigShow(const appliance::AppPreferences &prefs,
                            const appliance::CopySettings &settings) {
  // The underline is 18 '=' characters, the length of the title line above it.
  std::string out = "Tallyvane settings\n" + std::string(18, '=') + "\n";
  out += fmt::format("Version: {}\n\n", base::kToolVersion);
  out += "Copy & Verify:\n";
  out += fmt::format("  Folder names: {}\n", P(settings.NamingTemplate));
  std::vector<std::string> algorithms;
  for (const std::string &a : settings.Algorithms)
    algorithms.push_back(P(a));
  out += fmt::format("  Hash types: {}\n", fmt::join(algorithms, ", "));
  out += fmt::format("  Write ASC MHL: {}\n", OnOff(settings.WriteMHL));
  // A blank or all-space report folder means none was chosen, so the default folder is shown and
  // marked (default); a folder that is set is printed untrimmed.
  if (!base::TrimSpace(settings.ReportFolder).empty()) {
    out += fmt::format("  Report folder: {}\n", P(settings.ReportFolder));
  } else {
    out += fmt::format("  Report folder: {} (default)\n",
                       P(settings.DefaultReportFolder));
  }
  out += fmt::format("  Project: {}\n", OrNotSet(settings.Details.Project));
  out += fmt::format("  Client: {}\n", OrNotSet(settings.Details.Client));
  out += fmt::format("  Operator: {}\n\n", OrNotSet(settings.Details.Operator));
  out += "App:\n";
  out +=
      fmt::format("  Completion sound: {}\n", OnOff(prefs.PlayCompletionSound));
  out +=
      fmt::format("  Studio name on reports: {}\n", OrNotSet(prefs.StudioName));
  out += fmt::format("  Studio logo on reports: {}\n\n",
                     OrNotSet(prefs.StudioLogoPath));
  out += "Files:\n";
  out += fmt::format("  Copy & Verify settings: {}\n",
                     P(appliance::CopySettingsPath().string()));
  // The file the programs read, which the data folder variable moves.
  out += fmt::format("  App preferences: {}\n",
                     P(appliance::appConfigPath().string()));
  out += fmt::format("  Log file: {}\n", P(logger::DefaultLogPath().string()));
  return out;
}

base::Status handleConfigShow(Invocation &) {
  // Both files are read at the time of the call, not taken from the settings loaded at start-up.
  Out(writeConfigShow(appliance::SavedAppPreferences(),
                      appliance::SavedCopySettings()));
  return {};
}

base::Status handleConfigEdit(Invocation &) {
  auto path = ConfigPath();
  if (!path)
    return base::Fail(path.error());
  // A missing file is first written with the built-in defaults, so the path printed below names a
  // file that can be opened; a failed save stops here with its error wrapped.
  if (!Exists(*path)) {
    Out("Configuration file doesn't exist. Creating default "
        "configuration...\n");
    if (auto saved = SaveConfig(config::GetDefaultConfig()); !saved) {
      return base::Fail(
          base::Error::Wrap("failed to create config file", saved.error()));
    }
  }
  std::string p = path->string();
  Out(fmt::format("Configuration file location: {}\n", p));
  Out("\nTo edit the configuration:\n");
  // Each path sits in double quotes so that one containing spaces stays a single shell argument;
  // it is printed as-is, not through P.
  Out(fmt::format("  - In a terminal: nano \"{}\" or vi \"{}\"\n", p, p));
  Out(fmt::format("  - In the desktop's text editor: xdg-open \"{}\"\n", p));
  Out("\nAfter editing, run 'tallyvane-cli config validate' to check for "
      "errors.\n");
  return {};
}

base::Status handleConfigReset(Invocation &inv) {
  // Without --force, only y or yes in any letter case goes ahead; any other word, a blank line or
  // the end of input cancels and still returns success.
  if (!inv.Bool("force")) {
    Out("This will reset all configuration to defaults. Continue? (y/N): ");
    std::string answer = base::AsciiLower(ReadAnswer());
    if (answer != "y" && answer != "yes") {
      Out("Configuration reset cancelled.\n");
      return {};
    }
  }
  // The path is looked up here only to name it in the message; SaveConfig looks it up again for
  // itself.
  auto path = ConfigPath();
  if (!path)
    return base::Fail(path.error());
  if (auto saved = SaveConfig(config::GetDefaultConfig()); !saved) {
    return base::Fail(
        base::Error::Wrap("failed to reset configuration", saved.error()));
  }
  Out(fmt::format("Configuration reset to defaults: {}\n", path->string()));
  return {};
}

base::Status handleConfigValidate(Invocation &) {
  // A file that cannot be read or parsed fails here, before any value is checked, with the same
  // prefix as a value that fails validation.
  config::LoadResult loaded = LoadConfig();
  if (loaded.error) {
    return base::Fail(
        base::Error::Wrap("configuration validation failed", *loaded.error));
  }
  // The loaded settings are optional, so when there are none ValidateConfig is given nullptr.
  const config::Config *settings = loaded.config ? &*loaded.config : nullptr;
  if (auto valid = config::ValidateConfig(settings); !valid) {
    return base::Fail(
        base::Error::Wrap("configuration validation failed", valid.error()));
  }
  Out("\u2713 Configuration is valid\n");
  // When the path cannot be determined, the path line is simply left out rather than treated as an
  // error.
  if (auto path = config::GetConfigPath()) {
    Out(fmt::format("Configuration file: {}\n", path->string()));
  }
  return {};
}

base::Status handleConfigPath(Invocation &) {
  auto path = ConfigPath();
  if (!path)
    return base::Fail(path.error());
  Out(path->string() + "\n");
  // Only presence is reported; the file is neither read nor created here.
  Out(Exists(*path)
          ? "(file exists)\n"
          : "(file does not exist - will be created on first save)\n");
  return {};
}

} // namespace tallyvane::cli
