// The close-while-busy guard: a close request while jobs run asks the user
// first; a watcher answers the question No on its own once the jobs have
// ended; a Yes with jobs still running marks the program as closing and
// stops the jobs in the background before the window is closed again.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/active_jobs.h"

namespace tallyvane::desktop {

class DesktopBindings;

inline constexpr std::string_view kCloseQuestionTitle = "Close Tallyvane?";

// Text safe for a native dialog: " & " and every other "&" become " and ".
std::string NativeDialogText(std::string_view text);
// The question asked when the window closes while `status` has jobs.
std::string CloseWhileBusyMessage(const ActiveJobsStatus& status);

// Called with every close request: true keeps the window open. Blocks while
// the question is open.
bool BeforeCloseDesktop(DesktopBindings* bindings);

// A close already agreed to (a Yes, or the session asking the program to
// end): with jobs running, marks the program as closing and stops them in
// the background, then asks the shell to quit, and answers true; false when
// nothing runs and the window may close at once.
bool StopJobsAndClose(DesktopBindings* bindings);

// The program is about to end with no main loop to close the window (the
// toolkit gave up): marks it as closing as a close agreed to does and stops
// every job and call on the calling thread, waiting at most about
// `deadline`. Unfinished copies are removed and the reports say cancelled,
// as after a close.
[[nodiscard]] base::Status StopJobsBeforeEnd(DesktopBindings* bindings,
                                             std::chrono::steady_clock::duration deadline);

}  // namespace tallyvane::desktop
