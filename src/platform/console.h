// The console: whether a standard stream is an interactive terminal.
#pragma once

namespace tallyvane::platform {

// True when the descriptor is a terminal (an interactive console).
bool IsTerminal(int fd);

}  // namespace tallyvane::platform
