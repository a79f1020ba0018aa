// Flushing a whole file system at once, and whether that flush may stand in
// for the flush of each file written there.
#pragma once

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::platform {

// syncfs: everything written on the file system that holds `file` reaches
// the device. From Linux 5.8 it fails with any writeback error met on that
// file system since `file` was opened or last flushed this way.
[[nodiscard]] base::Status SyncFileSystem(const File& file);
// True when SyncFileSystem of `file` makes every file written there as
// durable as its own fsync would, and reports their writeback errors: Linux
// 5.8 or later, and a file system whose flush commits its journal or log
// (ext4, XFS, Btrfs). Elsewhere (FUSE volumes above all, whose flush may
// never reach the program behind them) only each file's fsync will do.
bool FileSystemSyncCoversFiles(const File& file);

}  // namespace tallyvane::platform
