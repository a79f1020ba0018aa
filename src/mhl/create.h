// Recording a new ASC MHL generation for a folder and, at the same moment,
// for every history nested below it. Everything is hashed first without a
// lock; only writing each history's generation takes that history's lock.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "mhl/format.h"

namespace tallyvane::mhl {

// Values of one file that the caller already established (a verified copy,
// an archive check), so that the file need not be read again.
struct KnownHash {
  int64_t Size = 0;
  base::SysTime ModTime;
  std::map<Format, std::string> Values;
};

// (phase, path, bytes done, bytes total)
using ProgressFunc = std::function<void(const std::string&, const std::string&, int64_t, int64_t)>;

struct CreateOptions {
  std::vector<Format> Formats;  // empty: xxh64 alone
  std::string Process;          // "in-place" (also when empty) or "transfer"
  std::string ToolVersion;      // "1.0.0" when empty
  std::string Author;
  std::string Location;
  std::string Comment;
  std::map<std::string, KnownHash> Known;
  bool RequireVerified = false;
  std::vector<std::string> Files;  // empty: the whole folder
  ProgressFunc Progress;
};

// One problem with one path.
struct Issue {
  std::string Path;
  std::string Problem;
  std::string Kind;  // "file", or one of verification's kinds
};

struct CreateResult {
  std::string Root;
  std::string GenerationFile;
  int64_t Generation = 0;
  std::vector<std::string> NestedGenerations;
  std::vector<std::string> Formats;
  int64_t Files = 0;
  int64_t Bytes = 0;
  int64_t NewFiles = 0;
  int64_t VerifiedFiles = 0;
  std::vector<Issue> Failed;
  std::vector<std::string> Missing;
  std::vector<std::string> Skipped;
  std::vector<std::string> ChainIssues;
  bool Valid = false;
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
base::Result<std::vector<Format>> normaliseFormats(const std::vector<Format>& formats);

// The known values of a file when its size and modification instant match
// and every needed format has a value.
std::optional<std::map<Format, std::string>> knownValues(
    const std::map<std::string, KnownHash>& known, const std::vector<Format>& formats,
    const std::string& path, int64_t size, base::SysTime mod_time);

base::Result<CreateResult> Create(const base::Context& ctx, const std::filesystem::path& folder,
                                  CreateOptions options);

// JSON of a result with the keys the front ends read.
std::string ToJSON(const CreateResult& r, int indent = 0);
// A list of issues as JSON: null when empty.
void WriteIssues(base::JsonWriter& w, const std::vector<Issue>& issues);

}  // namespace tallyvane::mhl
