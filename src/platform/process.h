// The running program itself: its executable's path and the arguments it
// was started with, as the kernel recorded them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace tallyvane::platform {

// The absolute path of the running executable (/proc/self/exe).
[[nodiscard]] base::Result<std::filesystem::path> ExecutablePath();

// The id of this process.
int64_t ProcessID();

// Every argument of the process, the program path first (/proc/self/cmdline).
std::vector<std::string> CommandLine();

}  // namespace tallyvane::platform
