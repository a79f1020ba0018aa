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

// The folder a dialog for `request` opens in: `lastChosen`, the folder last
// chosen for the same purpose, while it is a folder; for a backup folder,
// where removable drives are mounted (`mediaFolders`, the first that is a
// folder); else `home`. Never an empty list of recent files, where a typed
// path cannot be opened.
std::string StartFolder(const desktop::DialogRequest& request, const std::string& lastChosen,
                        const std::vector<std::string>& mediaFolders, const std::string& home);

// Shows the dialog `request` asks for over `parent` and waits for it: the
// chosen paths, none when it was cancelled. Call from any thread but the
// main one.
[[nodiscard]] base::Result<std::vector<std::string>> RunDialog(
    GtkWindow* parent, const desktop::DialogRequest& request);

// The window is closing: answers every dialog asked for as cancelled,
// whether shown yet or not, and every later one at once. Main thread only.
void CloseDialogs();

}  // namespace tallyvane::shell
