// The toolkit looks for its icons, themes and schemas in the folders that
// XDG_DATA_DIRS lists. A session that lists only its own
// (XDG_DATA_DIRS=/usr/local/share) leaves out the ones the system installs
// them in, and the first file chooser then aborts the program inside the
// toolkit's icon code. A value that is set but empty aborts it the same way:
// not every part of the toolkit takes "" for unset.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane::shell {

// `dirs` (an XDG_DATA_DIRS value) with /usr/local/share and /usr/share
// added at its end where it lacks them, its own order kept. Empty becomes
// the two, as an unset value means them.
std::string WithStandardDataFolders(std::string_view dirs);
// Applies that to the environment. Before the toolkit starts and before any
// thread does: setenv is not safe while another thread reads the
// environment.
void AddStandardDataFolders();

}  // namespace tallyvane::shell
