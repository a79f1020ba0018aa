// shell-hash (alias explorer-hash): its action, the marker of an error
// already shown under --wait, and the wait around the work.
#pragma once

#include <functional>

#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

// The shell-hash command (alias explorer-hash).
[[nodiscard]] base::Status ShellHashAction(Invocation& inv);

// Payload of an error that was already shown to the user: the launcher ends
// with status 1 without printing or logging it again.
struct ShellHashShownError {};

[[nodiscard]] base::Status handleShellHash(Invocation& inv);
bool isInteractiveShellInput();
// Runs `work`; with --wait on an interactive console, shows a failure, asks
// for Enter and waits for it or for the context's cancellation.
[[nodiscard]] base::Status runShellHashWithWait(Invocation& inv, const Action& work,
                                                const std::function<bool()>& interactive);

}  // namespace tallyvane::cli
