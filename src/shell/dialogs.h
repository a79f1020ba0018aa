// Native file dialogs for the page's dialog calls. A call arrives on a
// worker thread; the dialog runs on the main thread while the worker waits
// for the answer.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "desktop/bindings.h"

typedef struct _GtkWindow GtkWindow;

namespace tallyvane::shell {

// Shows the dialog `request` asks for over `parent` and waits for it: the
// chosen paths, none when it was cancelled. Call from any thread but the
// main one.
[[nodiscard]] base::Result<std::vector<std::string>> RunDialog(
    GtkWindow* parent, const desktop::DialogRequest& request);

// The window is closing: answers every dialog asked for as cancelled,
// whether shown yet or not, and every later one at once. Main thread only.
void CloseDialogs();

}  // namespace tallyvane::shell
