// Plugins: shared libraries of our own, each linking a system library that
// most runs never call (cairo and FreeType, libcrypto, libnotify, libblkid)
// and handing the programs one versioned table of C functions. A plugin is
// opened the first time its table is needed, never when a program starts,
// so a run that only hashes a file maps none of them; and since each links
// its library as any library does, the packaging tools see what it needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tallyvane::platform {

// The one place a plugin is looked for: `file_name` in the folder of the
// running program (/proc/self/exe), where the build puts the plugins beside
// tallyvane-cli and Tallyvane and links them beside every test and
// benchmark program. Never the current folder or a path from the
// environment, which would let whoever sets them run code in the program.
[[nodiscard]] base::Result<std::filesystem::path> PluginPath(std::string_view file_name);

// Opens the plugin at `path` (handed to the loader as it is), calls its
// `entry` and checks that the table it returns, whose first member is its
// version as a uint32_t, has `version`. Fails with the loader's reason (a
// missing plugin, or a library it needs), "<path> lacks <entry>", or
// "<path> has <kind> table version N; this program needs version M". The
// plugin stays loaded for the rest of the process.
[[nodiscard]] base::Result<const void*> OpenPlugin(const std::string& path, const char* entry,
                                                   uint32_t version, std::string_view kind);

// OpenPlugin with the table's type; Table's first member is its version.
template <class Table>
[[nodiscard]] base::Result<const Table*> OpenPluginTable(const std::string& path, const char* entry,
                                                         uint32_t version, std::string_view kind) {
  auto table = OpenPlugin(path, entry, version, kind);
  if (!table) return std::unexpected(table.error());
  return static_cast<const Table*>(*table);
}

}  // namespace tallyvane::platform
