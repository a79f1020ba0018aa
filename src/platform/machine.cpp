/*
 * Reports the processor architecture that the build targets, chosen at compile time from
 * predefined compiler macros, and the running kernel's release as read through uname.
 */
#include "platform/machine.h"

#include <sys/utsname.h>

#include "base/format.h"

namespace tallyvane::platform {

std::string_view Architecture() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

std::string KernelRelease() {
  struct utsname u {};
  if (uname(&u) != 0) return "";
  return base::TrimmedCopy(u.release);
}

}  // namespace tallyvane::platform
