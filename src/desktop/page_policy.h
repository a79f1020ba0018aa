// What the page's files are served with wherever they are served: by the
// window's own scheme and by the test page host alike, so a page that
// breaks the policy fails the browser tests as it would fail in the window.
#pragma once

#include <string_view>

namespace tallyvane::desktop {

// The Content-Security-Policy of every file of the page.
inline constexpr std::string_view kPagePolicy = "default-src 'self'; img-src 'self' data:";

}  // namespace tallyvane::desktop
