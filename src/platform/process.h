// The running program itself: its executable's path and the arguments it
// was started with, as the kernel recorded them, and the memory it holds.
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

// Hands the memory the allocator keeps free back to the system. After a large
// job the C library holds on to what the job's threads freed, in pieces the
// next job may not reuse; a long-running program calls this between jobs so
// that it does not grow from one job to the next. Takes a few milliseconds.
void ReleaseFreeMemory();

}  // namespace tallyvane::platform
