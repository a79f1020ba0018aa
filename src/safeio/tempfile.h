// Temporary files the program writes into users' folders beside the file
// they will replace, and what happens around them: each is locked by its
// writer for as long as the writer holds it, so that the next write into
// the same folder can tell a dead writer's leftover from a live one's file
// and remove only the former; and the one answer every writer gives when a
// file was renamed into place but its folder could not be flushed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "safeio/temp_names.h"

namespace tallyvane::safeio {

// A fresh name of the family, from 16 random bytes.
[[nodiscard]] base::Result<std::string> NewTempName(const TempPattern& pattern);

// A temporary file being written: `file` is open for writing, `hold` keeps
// an exclusive open-file-description lock on it until the object goes away,
// so that it survives closing `file` before the rename.
struct HeldTemp {
  std::string name;
  platform::File file;
  platform::File hold;
};

// Whether CreateTemp gives the file exactly the bits asked for, or leaves
// them as creating it gave them (under the umask and the file system's own
// rules: FAT and exFAT refuse most changes), for a file nobody reads.
enum class TempBits { kExact, kAsCreated };

// Creates a new file named by `next_name` in `dir` (never through a link,
// never over an existing name) with exactly the bits `mode`, which must let
// the owner write, and locks it. A name that another write's clean-up removed in the instant
// before the lock was taken is given up for a fresh one.
[[nodiscard]] base::Result<HeldTemp> CreateTemp(
    const platform::File& dir, const std::function<base::Result<std::string>()>& next_name,
    uint32_t mode, TempBits bits = TempBits::kExact);

// Removes from `dir` the regular files with one of the program's temporary
// names whose writer is gone: those no open file holds a lock on. Links,
// folders and other names are left alone, and so is anything that cannot
// be opened or locked. Best effort: nothing is reported.
void RemoveStaleTemps(const platform::File& dir);
// The same for another writer's family of names, which `is_temp` tells;
// its writer must lock each file as CreateTemp does.
void RemoveStaleTemps(const platform::File& dir,
                      const std::function<bool(std::string_view)>& is_temp);
// Removes the one file `name` from `dir` under the same rule: only a
// regular file on which no open file holds a lock. True when it went.
bool RemoveIfUnheld(const platform::File& dir, const std::string& name);
// True while `name` in `dir` still leads to the very file `held` is open
// on, so that a writer deleting its own file by name never deletes another
// writer's file that took the name meanwhile.
bool StillNamed(const platform::File& dir, const std::string& name, const platform::File& held);

// The file at `path` is complete under its name, but its folder could not
// be flushed, so the name may not survive a power cut.
struct WrittenNotFlushed {
  std::string path;
};
// "PATH was written but the folder could not be flushed: REASON".
base::Error WrittenNotFlushedError(const std::string& path, const base::Error& cause);
bool IsWrittenNotFlushed(const base::Error& e);
// `e` wrapped in a caller's "could not be saved" text, except when the
// file was written after all: that error says what happened by itself.
base::Error WrapUnlessWritten(std::string text, base::Error e);

// Flushes `dir` after `path` was renamed into it (through the writer's
// sync_folder step, which tests replace); a failure gives the error above.
[[nodiscard]] base::Status FlushAfterRename(const platform::File& dir, const std::string& path);
// The same for the folder that holds `path`, opened by its path.
[[nodiscard]] base::Status FlushAfterRename(const std::filesystem::path& path);

}  // namespace tallyvane::safeio
