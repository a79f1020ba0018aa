// Files and folders dropped on the window, as the page receives them: the
// paths cleaned and de-duplicated, each marked as a folder or a file.
#pragma once

#include <string>
#include <vector>

namespace tallyvane::desktop {

struct DroppedItem {
  std::string Path;
  bool IsDir = false;
};

// The payload of the "tallyvane:file-drop" event.
struct FileDropEvent {
  int X = 0;
  int Y = 0;
  std::vector<std::string> Paths;
  std::vector<DroppedItem> Items;
};

// Trims each path, drops blank ones, cleans the rest lexically and keeps the
// first of paths that are the same to the byte (names that differ only in
// letter case are two files here). A path that cannot be looked at counts
// as a file. The position is 0, 0.
FileDropEvent ClassifyDroppedPaths(const std::vector<std::string>& paths);

std::string FileDropEventJson(const FileDropEvent& event);

}  // namespace tallyvane::desktop
