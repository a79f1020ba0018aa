// The user's and the system's folders, found the Linux way: configuration,
// local data, home, Documents, temporary and per-user lock folders, the user
// and host names, and the system folders nothing may ever be written into.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace tallyvane::platform {

// $APPDATA if set, else $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path ConfigHome();
// $LOCALAPPDATA if set, else $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path LocalDataHome();
// $HOME, else the account's home from the password database.
std::filesystem::path HomeDir();
// XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs, else ~/Documents.
std::filesystem::path DocumentsDir();
// $TMPDIR, else /tmp.
std::filesystem::path TempDir();
// The login name (getpwuid), else $USER, else "unknown".
std::string UserName();
// gethostname, else "localhost".
std::string HostName();

// Folder for per-user lock files: $XDG_RUNTIME_DIR/tallyvane, else
// tallyvane-<uid> in the temporary folder. Created 0700; refused when it is
// a link, not a folder, or owned by another user.
[[nodiscard]] base::Result<std::filesystem::path> LockDir();

// True when `path` (absolute, lexically normalised) is a system folder or
// lies inside one: /, /bin, /boot, /dev, /etc, /lib*, /proc, /run, /sbin,
// /sys, /usr, /var. Mounted media below /media, /mnt and /run/media are not,
// nor /var/tmp with what it holds, nor the homes inside /var/home.
bool IsSystemFolder(const std::filesystem::path& path);

}  // namespace tallyvane::platform
