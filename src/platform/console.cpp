/*
 * Reports whether a descriptor is a terminal, through isatty.
 */
#include "platform/console.h"

#include <unistd.h>

namespace tallyvane::platform {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace tallyvane::platform
