// Stable reads: opening a regular file for hashing without following a link
// and noticing when it was swapped, reading a small file whole, and renaming
// without ever replacing. Linux cannot keep writers out of a file the way
// share modes do, so readers that need a stable file compare FileInfo
// (platform::SameVersion) before and after their read.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::safeio {

// Opens a regular file for reading through a handle of its folder, without
// following a link. Errors: "source must be a regular file, not a directory
// or symbolic link", "source changed while opening" (swapped between the
// look-up and the open), Stabilize's error, or the system error.
[[nodiscard]] base::Result<platform::File> OpenStable(const std::filesystem::path& path);

// OpenStable for the file `name` (one name) inside the folder open as `dir`,
// as a walk that holds its folders open uses it: one open beneath the folder
// and no second descriptor, since Linux has no share modes for a re-open to
// take (readers compare FileInfo instead). `display` names the file in
// errors. Errors: "source must be a regular file, not a directory or
// symbolic link", or the system error.
[[nodiscard]] base::Result<platform::OpenedFile> OpenStableAt(const platform::File& dir,
                                                              const std::string& name,
                                                              std::string display);

// Re-opens `file` for sequential reading as a new descriptor of the same
// file; `file` is closed in every case. Failure: "cannot acquire stable
// source: REASON".
[[nodiscard]] base::Result<platform::File> Stabilize(platform::File file);

// The whole content of a regular file (links followed). A FIFO, device or
// folder is refused with an "open PATH" error before anything is read.
[[nodiscard]] base::Result<std::string> ReadFileShared(const std::filesystem::path& path);

// Renames a file or folder; fails with "rename OLD NEW: REASON" when the new
// name exists or is on another file system. Both folders are synced after.
[[nodiscard]] base::Status RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace tallyvane::safeio
