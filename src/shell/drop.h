// Files dropped on the window: the web view's drag data in the
// text/uri-list form becomes local paths, handed on with the drop position.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tallyvane::shell {

// The local paths of a text/uri-list, in order: comment lines and anything
// that is not a file:// address on this computer are left out.
std::vector<std::string> PathsFromUriList(std::string_view list);

using DropHandler = std::function<void(int x, int y, std::vector<std::string> paths)>;

// Calls `handler` on the main thread for every drop of files on `view`.
void WatchFileDrops(GtkWidget* view, DropHandler handler);

}  // namespace tallyvane::shell
