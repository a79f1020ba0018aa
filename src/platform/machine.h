// What machine the program runs on: its processor architecture, as builds
// name it, and the running kernel's release.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane::platform {

// "amd64", "arm64", "386", "arm", or "unknown": the words the rest of the
// world uses for builds.
std::string_view Architecture();

// The kernel's release (uname -r); "" when it cannot be read.
std::string KernelRelease();

}  // namespace tallyvane::platform
