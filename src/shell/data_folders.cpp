/*
 * Appends the two standard data folders to XDG_DATA_DIRS where missing; for example,
 * "/usr/local/share" becomes "/usr/local/share:/usr/share".
 */
#include "shell/data_folders.h"

#include <cstdlib>

namespace tallyvane::shell {

std::string WithStandardDataFolders(std::string_view dirs) {
  auto lists = [dirs](std::string_view folder) {
    // With `<=`, the entry after a final colon is visited and an empty value counts as one empty
    // entry. Trailing slashes are dropped, so "/usr/share/" counts.
    for (size_t at = 0; at <= dirs.size();) {
      size_t end = dirs.find(':', at);
      if (end == std::string_view::npos) end = dirs.size();
      std::string_view entry = dirs.substr(at, end - at);
      while (entry.size() > 1 && entry.back() == '/') entry.remove_suffix(1);
      if (entry == folder) return true;
      at = end + 1;
    }
    return false;
  };
  std::string out(dirs);
  for (std::string_view standard : {"/usr/local/share", "/usr/share"}) {
    if (lists(standard)) continue;
    if (!out.empty()) out += ':';
    out += standard;
  }
  return out;
}

void AddStandardDataFolders() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // Unset is left alone, since it already means the standard folders.
  if (!dirs) return;
  std::string completed = WithStandardDataFolders(dirs);
  // Written only when something was added.
  if (completed != dirs) setenv("XDG_DATA_DIRS", completed.c_str(), 1);
}

}  // namespace tallyvane::shell
