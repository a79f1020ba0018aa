// The app:// scheme: serves the page's files from the resources built into
// the program, so nothing of the page is read from disk at run time and the
// page runs from an origin of its own, marked secure (the clipboard works).
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tallyvane::shell {

inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageStart = "app://tallyvane/index.html";

// The resource path behind an app:// address ("app://tallyvane/x/y.js" ->
// "/app/tallyvane/page/x/y.js"); none for another host or a path that
// climbs out ("..") or is not plain. "/" serves index.html.
std::optional<std::string> PageResourceFor(std::string_view uri);

// The content type for a file name by its extension.
std::string_view ContentTypeFor(std::string_view path);

// Registers the scheme on `context` and marks it secure.
void RegisterPageScheme(WebKitWebContext* context);

}  // namespace tallyvane::shell
