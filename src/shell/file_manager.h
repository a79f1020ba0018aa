// The session's file manager, asked over D-Bus to show a folder or a file
// selected in its folder.
#pragma once

#include <string>

namespace tallyvane::shell {

// Shows `item` selected in its folder, or `folder` when `item` is empty;
// false when no file manager on the session bus answered.
bool ShowInFileManager(const std::string& folder, const std::string& item);

}  // namespace tallyvane::shell
