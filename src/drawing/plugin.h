// The programs' side of libtallyvane-pdf.so, the plugin that links cairo,
// FreeType and libpng: opened the first time a report draws a PDF or a logo
// is checked, never when a program starts, so a run that only hashes a file
// maps none of those libraries.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "drawing/table.h"

namespace tallyvane::drawing {

// The one place the plugin is looked for: kPluginFileName in the folder of
// the running program (/proc/self/exe), where the build puts it beside
// tallyvane-cli and Tallyvane and links it beside every test and benchmark
// program. Never the current folder or a path from the environment, which
// would let whoever sets them run code in the program.
[[nodiscard]] base::Result<std::filesystem::path> PluginPath();

// The plugin's table, opened and checked once per process; safe from any
// thread. Fails with the loader's reason (a missing plugin, or a library it
// needs), "<path> lacks tallyvane_pdf_plugin", or "<path> has drawing table
// version N; this program needs version M".
[[nodiscard]] base::Result<const PluginTable*> LoadPlugin();

namespace testhooks {
// Makes LoadPlugin open `path` instead (handed to the loader as it is),
// each time it is called, so a test can see what a missing, foreign or
// stale plugin does. An empty path goes back to the real plugin.
void LoadPluginFrom(std::string path);
}  // namespace testhooks

}  // namespace tallyvane::drawing
