// Running work on the GTK main thread from any thread. GTK and WebKit may
// only be touched there, while page calls, jobs and their events live on
// threads of their own.
#pragma once

#include <functional>

namespace tallyvane::shell {

// Queues `work` for the main loop and returns at once; runs it at once when
// called on the main thread. Never runs it on another thread, also once the
// main loop has ended (the toolkit's own invoke would run it on the calling
// thread then).
void OnMainThread(std::function<void()> work);

// Runs, on the main thread, the work queued so far and any it queues in
// turn: what was left when the main loop ended.
void RunQueuedMainThreadWork();

}  // namespace tallyvane::shell
