// The completion tones at the end of a copy queue: the sound theme's
// "complete" or "dialog-warning" through libcanberra, else the display's
// beep. Never blocks the caller.
#pragma once

namespace tallyvane::shell {

// Plays the success or the warning tone; callable from any thread.
void PlayCompletionTone(bool success);

}  // namespace tallyvane::shell
