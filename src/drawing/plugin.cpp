/*
 * Finds and opens the drawing plugin. LoadPlugin opens the file beside the program once and keeps
 * that result, failure included, for the rest of the process. A path set by the test hook is
 * opened on every call instead.
 */
#include "drawing/plugin.h"

#include <utility>

#include "platform/plugin.h"

namespace tallyvane::drawing {
namespace {

std::string override_path;

base::Result<const PluginTable*> open(const std::string& path) {
  return platform::OpenPluginTable<PluginTable>(path, kPluginEntry, kPluginTableVersion, "drawing");
}

}  // namespace

base::Result<std::filesystem::path> PluginPath() { return platform::PluginPath(kPluginFileName); }

base::Result<const PluginTable*> LoadPlugin() {
  if (!override_path.empty()) return open(override_path);
  // A failed first open is kept as well, so a missing plugin is never looked for again.
  static const base::Result<const PluginTable*> loaded = []() -> base::Result<const PluginTable*> {
    auto path = PluginPath();
    if (!path) return std::unexpected(path.error());
    return open(path->string());
  }();
  return loaded;
}

namespace testhooks {
// An empty path sends LoadPlugin back to the kept result.
void LoadPluginFrom(std::string path) { override_path = std::move(path); }
}  // namespace testhooks

}  // namespace tallyvane::drawing
