// Showing a folder, or an output file selected in its folder, in the file
// manager.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "desktop/bindings.h"

namespace tallyvane::desktop {

// Opens the file manager on a folder. Errors: the path's own, "this is not
// a folder the file manager can open" (a NUL in the path), "%s is not a
// folder", or the start failure.
[[nodiscard]] base::Status OpenFolder(const ShellHooks& hooks, const std::string& path);
// Opens the file manager on the folder of a report, checksum list or
// evidence file with the file selected. Errors: "unsupported output file
// type", "output must be a local file", the path's own, "output must be a
// regular file", or the start failure.
[[nodiscard]] base::Status OpenOutput(const ShellHooks& hooks, const std::string& path);

}  // namespace tallyvane::desktop
