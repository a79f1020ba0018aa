/*
 * Loads and saves the settings file at config::GetConfigPath() and keeps one copy of the settings
 * for the whole run. InitializeConfig fills that copy from LoadConfig, and CurrentConfig hands out
 * a pointer to it, which is nullptr until a call has succeeded.
 */
#include "cli/config_file.h"

#include <optional>
#include <utility>

namespace tallyvane::cli {
namespace {

// A function-local static, created on first use; a failed InitializeConfig leaves it holding
// whatever it held before.
std::optional<config::Config>& Current() {
  static std::optional<config::Config> current;
  return current;
}

}  // namespace

config::LoadResult LoadConfig() {
  auto path = config::GetConfigPath();
  if (!path) return config::LoadResult{config::GetDefaultConfig(), std::nullopt};
  return config::LoadConfigFromPath(*path);
}

base::Status SaveConfig(const config::Config& settings) {
  auto path = config::GetConfigPath();
  if (!path) return base::Fail(base::Error::Wrap("cannot determine config path", path.error()));
  return config::SaveConfigToPath(settings, *path);
}

base::Status InitializeConfig() {
  config::LoadResult loaded = LoadConfig();
  if (loaded.error) return base::Fail(*loaded.error);
  if (!loaded.config) return base::Fail("configuration is required");
  Current() = std::move(loaded.config);
  return {};
}

const config::Config* CurrentConfig() { return Current() ? &*Current() : nullptr; }

}  // namespace tallyvane::cli
