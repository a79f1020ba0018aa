// The settings file "config.yaml": the Config record with every section,
// key and default, where the file lives (beside the program in portable
// mode), and reading (defaults for a missing or broken file) and atomic,
// validated writing in YAML or JSON chosen by the file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/version.h"
#include "base/error.h"

namespace tallyvane::config {

struct DefaultConfig {
  std::string Algorithm = "sha256";
  std::string OutputFormat = "text";
  bool ShowProgress = true;
  bool CopyToClipboard = false;
  bool VerboseLogging = false;
  bool RecursiveMode = false;
  bool operator==(const DefaultConfig&) const = default;
};

struct WindowConfig {
  int64_t Width = 1000;
  int64_t Height = 700;
  bool operator==(const WindowConfig&) const = default;
};

struct GUIConfig {
  std::string Theme = "system";
  WindowConfig Window;
  bool AutoHashOnDrop = true;
  bool PlayCompletionSound = true;
  std::string StudioName;      // left out of the file when empty
  std::string StudioLogoPath;  // left out of the file when empty
  int64_t RecentFilesLimit = 10;
  bool operator==(const GUIConfig&) const = default;
};

struct ChannelConfig {
  bool Enabled = false;
  bool operator==(const ChannelConfig&) const = default;
};

struct NotificationChannels {
  ChannelConfig Desktop{true};
  ChannelConfig Email{false};
  ChannelConfig Sound{false};
  bool operator==(const NotificationChannels&) const = default;
};

struct NotificationHistory {
  bool Enabled = true;
  bool operator==(const NotificationHistory&) const = default;
};

struct NotificationConfig {
  bool Enabled = true;
  std::string DefaultLevel = "warning";
  NotificationChannels Channels;
  NotificationHistory History;
  bool operator==(const NotificationConfig&) const = default;
};

struct SecurityConfig {
  std::string MaxFileSize = "100GB";
  int64_t MaxPathLength = 4096;
  // The system folders nothing may be written into.
  std::vector<std::string> BlockedPaths = {"/bin", "/boot", "/dev", "/etc", "/lib", "/proc",
                                           "/run", "/sbin", "/sys", "/usr", "/var"};
  bool operator==(const SecurityConfig&) const = default;
};

struct FileLogConfig {
  bool Enabled = false;
  bool operator==(const FileLogConfig&) const = default;
};

struct LoggingConfig {
  std::string Level = "info";
  bool Console = true;
  FileLogConfig File;
  bool operator==(const LoggingConfig&) const = default;
};

struct AlgorithmConfig {
  std::vector<std::string> PreferredOrder = {"sha256", "blake3", "sha512", "sha1", "md5"};
  bool operator==(const AlgorithmConfig&) const = default;
};

inline constexpr const char* kDefaultVersion = TALLYVANE_VERSION;
// The version text older releases wrote; read as the default version.
inline constexpr const char* kLegacyVersion = "2.1.1-legacy";

struct Config {
  std::string Version = kDefaultVersion;
  DefaultConfig Defaults;
  GUIConfig GUI;
  NotificationConfig Notifications;
  SecurityConfig Security;
  LoggingConfig Logging;
  AlgorithmConfig Algorithms;
  bool operator==(const Config&) const = default;
};

Config GetDefaultConfig();

// True when an argument is "--portable" or "-portable", or a file or folder
// "tallyvane.portable" lies beside the running program.
bool IsPortableMode();
// The same decision for given arguments and program path.
bool IsPortableModeFor(const std::vector<std::string>& args,
                       const base::Result<std::filesystem::path>& program);

// "config.yaml" beside the program in portable mode, else in the
// "Tallyvane" folder of the configuration folder.
[[nodiscard]] base::Result<std::filesystem::path> GetConfigPath();

// What reading gives: the settings, and an error when something went wrong.
// A broken or unreadable file gives the defaults with the error; invalid
// content gives no settings ("invalid configuration: ...").
struct LoadResult {
  std::optional<Config> config;
  std::optional<base::Error> error;
};

// Reads the settings over the defaults: YAML when the name ends in ".yaml"
// or ".yml", JSON otherwise. A missing file is created with the defaults.
LoadResult LoadConfigFromPath(const std::filesystem::path& path);

// Validates, then replaces the file atomically (bits 0600): JSON when the
// name ends in ".json", YAML otherwise.
[[nodiscard]] base::Status SaveConfigToPath(const Config& config,
                                            const std::filesystem::path& path);

// Fills in the default version for an empty or legacy one.
Config MergeWithDefaults(Config config);

// The output format must be text, json or csv, and every algorithm name
// must be one the strict parser accepts.
[[nodiscard]] base::Status ValidateConfig(const Config* config);

}  // namespace tallyvane::config
