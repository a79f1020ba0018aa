/*
 * Loads and saves the settings file. LoadConfigFromPath creates a missing file with the defaults,
 * refuses a file over 1 MiB, decodes YAML or JSON over a default Config, fills in the version and
 * validates. Read and parse failures give the defaults with an error, and a validation failure
 * gives no settings. SaveConfigToPath validates before touching the disk, creates the parent
 * folders, encodes by file name and writes through safeio. GetConfigPath and the portable-mode
 * checks decide where the file lives.
 */
#include "config/config.h"

#include <system_error>

#include "base/format.h"
#include "config/codec.h"
#include "hash/algorithm.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/user_folders.h"
#include "safeio/atomic.h"
#include "safeio/stable.h"

namespace tallyvane::config {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFilePerm = 0600;
constexpr uint32_t kFolderPerm = 0755;
// 1 << 20 is 1,048,576 bytes, the 1 MiB named in the error texts.
constexpr int64_t kMaxFileSize = 1 << 20;

bool EndsWith(const fs::path& path, std::string_view suffix) {
  return path.string().ends_with(suffix);
}

// Only the ending decides. Any other name, such as "settings.conf", is read as JSON, while
// SaveConfigToPath writes YAML for every name not ending in ".json".
bool ReadsAsYaml(const fs::path& path) { return EndsWith(path, ".yaml") || EndsWith(path, ".yml"); }

// Read and parse failures let the run go on with the defaults, carrying the reason.
LoadResult Defaults(base::Error error) { return {GetDefaultConfig(), std::move(error)}; }

}  // namespace

Config GetDefaultConfig() { return Config{}; }

bool IsPortableModeFor(const std::vector<std::string>& args,
                       const base::Result<fs::path>& program) {
  for (const auto& arg : args) {
    // Only these exact words match, anywhere in the list, the program name included;
    // "--portable=1" and "-PORTABLE" do not.
    if (arg == "--portable" || arg == "-portable") return true;
  }
  if (!program) return false;
  std::error_code ec;
  // The marker may be a file or a folder; a check that fails through `ec` counts as absent.
  return fs::exists(program->parent_path() / "tallyvane.portable", ec);
}

bool IsPortableMode() {
  return IsPortableModeFor(platform::CommandLine(), platform::ExecutablePath());
}

base::Result<fs::path> GetConfigPath() {
  // Portable mode can come from an argument alone, so the program path is asked for again here,
  // and a failure to get it is an error.
  if (IsPortableMode()) {
    auto program = platform::ExecutablePath();
    if (!program) {
      return base::Fail(base::Error::Wrap("failed to get executable path", program.error()));
    }
    return program->parent_path() / "config.yaml";
  }
  return platform::ConfigHome() / "Tallyvane" / "config.yaml";
}

LoadResult LoadConfigFromPath(const fs::path& path) {
  std::error_code ec;
  // Only a clean "does not exist" creates the file; when the check itself fails, `ec` is set and
  // the read below reports the problem.
  if (!fs::exists(path, ec) && !ec) {
    Config defaults = GetDefaultConfig();
    // The defaults hold for this run whether or not they could be saved.
    (void)SaveConfigToPath(defaults, path);
    return {defaults, std::nullopt};
  }
  // A settings file is small; a huge one is refused before it is read.
  if (auto info = platform::Stat(path); info && info->size > kMaxFileSize) {
    return Defaults(base::Error("failed to read config file: it is larger than 1 MiB"));
  }
  auto text = safeio::ReadFileShared(path);
  if (!text) return Defaults(base::Error::Wrap("failed to read config file", text.error()));
  // Checked again on the bytes read, since the file may have grown after Stat, or Stat may have
  // failed.
  if (static_cast<int64_t>(text->size()) > kMaxFileSize) {
    return Defaults(base::Error("failed to read config file: it is larger than 1 MiB"));
  }

  Config config = GetDefaultConfig();
  // Decoding fills a Config that already holds the defaults, so absent keys keep them.
  auto decoded = ReadsAsYaml(path) ? DecodeYaml(*text, config) : DecodeJson(*text, config);
  if (!decoded) return Defaults(base::Error::Wrap("failed to parse config file", decoded.error()));

  config = MergeWithDefaults(std::move(config));
  if (auto valid = ValidateConfig(&config); !valid) {
    // Unlike read or parse failures, invalid content gives no settings, only the error.
    return {std::nullopt, base::Error::Wrap("invalid configuration", valid.error())};
  }
  return {std::move(config), std::nullopt};
}

base::Status SaveConfigToPath(const Config& config, const fs::path& path) {
  // Validation comes first, so invalid settings create no folder and leave an existing file
  // untouched.
  if (auto valid = ValidateConfig(&config); !valid) return valid;
  if (path.has_parent_path()) {
    if (auto made = platform::CreateFolders(path.parent_path(), kFolderPerm); !made) {
      return base::Fail(base::Error::Wrap("failed to create config directory", made.error()));
    }
  }
  std::string bytes;
  if (EndsWith(path, ".json")) {
    bytes = EncodeJson(config);
  } else {
    auto yaml = EncodeYaml(config);
    if (!yaml) return base::Fail(base::Error::Wrap("failed to marshal config", yaml.error()));
    bytes = std::move(*yaml);
  }
  if (auto st = safeio::WriteFile(path, bytes, kFilePerm); !st) {
    return base::Fail(safeio::WrapUnlessWritten("failed to write config file", st.error()));
  }
  return {};
}

Config MergeWithDefaults(Config config) {
  // The trimmed text is used only for the comparison; any other version is kept as written, blanks
  // included.
  const std::string_view version = base::TrimSpace(config.Version);
  if (version.empty() || version == kLegacyVersion) config.Version = kDefaultVersion;
  return config;
}

base::Status ValidateConfig(const Config* config) {
  if (config == nullptr) return base::Fail("configuration is required");
  // The comparison is exact, so "Text" and " csv" both fail.
  const std::string& format = config->Defaults.OutputFormat;
  if (format != "text" && format != "json" && format != "csv") {
    return base::Fail("invalid output format: " + format);
  }
  // The checks run in order and the first failure is returned, so a bad format hides a bad
  // algorithm. The strict parser accepts text such as " SHA-256 ", which stays stored as written.
  if (!hash::ParseAlgorithmStrict(config->Defaults.Algorithm)) {
    return base::Fail("invalid default algorithm: " + config->Defaults.Algorithm);
  }
  for (const auto& name : config->Algorithms.PreferredOrder) {
    // For the list, the parser's own error is returned with no prefix added.
    if (auto parsed = hash::ParseAlgorithmStrict(name); !parsed) return base::Fail(parsed.error());
  }
  return {};
}

}  // namespace tallyvane::config
