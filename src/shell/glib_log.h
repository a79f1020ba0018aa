// Messages of GTK, GLib and WebKit reach the application log. They are the
// toolkit's, not ours, so none is an ERROR of the program: warnings and
// criticals become WARN lines, and one message repeated within a second
// becomes one line with its count, so a burst of assertions cannot fill the
// log or a support file. A fatal error is still an ERROR line, after which
// the program stops its work (see StopBeforeFatalEnd) and ends with status
// 1. Debug and info messages are dropped.
#pragma once

#include <functional>

namespace tallyvane::shell {

// From now on the toolkit's messages go to the log; also starts the timer
// that writes a held-back repeat once its second has passed.
void RouteToolkitMessages();
// Writes the message held back while it may still repeat. At the end of the
// program, and by tests.
void FlushToolkitMessages();
// What runs when the toolkit ends the program with a fatal message, after
// its ERROR line and before the exit. The toolkit cannot go on, so no main
// loop runs again: `stop` runs on a thread of its own, bounding its own
// time, while the thread that sent the message waits for it and runs
// nothing else, also not what is queued for the main thread. Empty: nothing
// runs. A further fatal message meanwhile is logged too; sent by the stop
// itself, it ends the stop there.
void StopBeforeFatalEnd(std::function<void()> stop);
// Waits until `count` fatal messages have been logged (for the self-test,
// whose stop has a thread of its own send one).
void AwaitFatalMessages(int count);

}  // namespace tallyvane::shell
