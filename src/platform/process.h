// The running program itself: its executable's path and the arguments it
// was started with, as the kernel recorded them, and the memory and open
// files it may hold.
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

// Raises this process's limit of open files to at least `wanted`, or as far
// as the hard limit allows; never lowers it. The usual soft limit (1024) is
// a leftover of select(), and work that keeps many files open at once
// would otherwise fail part way on a system configured lower.
void RaiseOpenFileLimit(uint64_t wanted);
// How many files this process may have open at once (its soft limit).
uint64_t OpenFileLimit();

// Opens /dev/null on whichever of the standard descriptors (0, 1, 2) the
// program was started without (`>&-`), before anything else opens a file:
// otherwise the first file opened, a checksum list or a report, takes the
// free number and the program's output is written into it. Standard output
// is taken read-only, so a write to it still fails (EBADF) and the run can
// say its output was lost rather than drop it quietly.
void OccupyClosedStandardDescriptors();

// Starts `argv[0]` (looked up on PATH) with its arguments as given, no shell
// between, and reaps it from a thread of its own when it ends; its exit
// status is not looked at. For programs the user sees, such as a file
// manager, that outlive the call. Fails with "PROGRAM could not be started:
// REASON".
[[nodiscard]] base::Status StartDetached(const std::vector<std::string>& argv);

}  // namespace tallyvane::platform
