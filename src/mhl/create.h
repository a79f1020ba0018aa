// Recording a new ASC MHL generation for a folder and, at the same moment,
// for every history nested below it. Everything is hashed first without a
// lock; only writing each history's generation takes that history's lock.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/file_time.h"
#include "base/format.h"
#include "mhl/format.h"
#include "mhl/result.h"

namespace tallyvane::mhl {

// Values of one file that the caller already established (a verified copy,
// an archive check), so that the file need not be read again.
struct KnownHash {
  int64_t Size = 0;
  base::FileTime ModTime;
  std::map<Format, std::string> Values;
};

struct CreateOptions {
  std::vector<Format> Formats;  // empty: xxh64 alone
  std::string Process;          // "in-place" (also when empty) or "transfer"
  std::string ToolVersion;      // this build's version when empty
  std::string Author;
  std::string Location;
  std::string Comment;
  std::map<std::string, KnownHash> Known;
  bool RequireVerified = false;
  std::vector<std::string> Files;  // empty: the whole folder
  ProgressFunc Progress;
};

// "files were not verified by this run"; an UnverifiedFilesError matches it.
const base::Error& ErrFilesNotVerified();

// The payload of the error returned when RequireVerified is set and files of
// the folder were not verified by the caller.
struct UnverifiedFilesError {
  std::vector<std::string> Paths;
};
base::Error MakeUnverifiedFilesError(std::vector<std::string> paths);

// Drops repeats and sorts; an empty list gives xxh64 alone; anything but the
// six exact names fails with "unsupported ASC MHL format %q".
[[nodiscard]] base::Result<std::vector<Format>> normaliseFormats(
    const std::vector<Format>& formats);

// The known values of a file when its size and modification instant match
// and every needed format has a value.
std::optional<std::map<Format, std::string>> knownValues(
    const std::map<std::string, KnownHash>& known, const std::vector<Format>& formats,
    const std::string& path, int64_t size, base::FileTime mod_time);

// Every generation written, but a folder could not be flushed: Create then
// fails with the first such folder's WrittenNotFlushedError (safeio), since
// a name may not survive a power cut, and that error carries the result,
// which this gives; nullptr for any other error.
const CreateResult* UnflushedResult(const base::Error& e);

[[nodiscard]] base::Result<CreateResult> Create(const base::Context& ctx,
                                                const std::filesystem::path& folder,
                                                CreateOptions options);

}  // namespace tallyvane::mhl
