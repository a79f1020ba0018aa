#include "drawing/plugin.h"

#include <utility>

#include "platform/library.h"
#include "platform/process.h"

namespace tallyvane::drawing {
namespace {

std::string override_path;

base::Result<const PluginTable*> open(const std::string& path) {
  auto lib = platform::Library::Open(path);
  if (!lib) return std::unexpected(lib.error());
  PluginEntry entry = nullptr;
  lib->Require(entry, kPluginEntry);
  if (auto complete = lib->Complete(); !complete) return std::unexpected(complete.error());
  const PluginTable* table = entry();
  if (table->version != kPluginTableVersion) {
    return base::Fail(path + " has drawing table version " + std::to_string(table->version) +
                      "; this program needs version " + std::to_string(kPluginTableVersion));
  }
  return table;
}

}  // namespace

base::Result<std::filesystem::path> PluginPath() {
  auto program = platform::ExecutablePath();
  if (!program) return std::unexpected(program.error());
  return program->parent_path() / kPluginFileName;
}

base::Result<const PluginTable*> LoadPlugin() {
  if (!override_path.empty()) return open(override_path);
  static const base::Result<const PluginTable*> loaded = []() -> base::Result<const PluginTable*> {
    auto path = PluginPath();
    if (!path) return std::unexpected(path.error());
    return open(path->string());
  }();
  return loaded;
}

namespace testhooks {
void LoadPluginFrom(std::string path) { override_path = std::move(path); }
}  // namespace testhooks

}  // namespace tallyvane::drawing
