// The outcome of one verified copy (Result) with its per-destination tallies
// and one record per file read completely, as the copy returns them and the
// queue, the programs and the copy report read them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "transfer/naming.h"
#include "transfer/preflight.h"
#include "transfer/request.h"

namespace tallyvane::transfer {

// The tallies of one destination.
struct DestinationResult {
  std::string Root;
  int64_t Copied = 0;        // written and verified
  int64_t AlreadyThere = 0;  // found already there and verified equal, not written again
  int64_t Verified = 0;      // Copied + AlreadyThere
  int64_t Failed = 0;        // files that failed here, plus folders that could not be created
  std::vector<std::string> MHLGeneration;  // generation files written here
  std::vector<std::string> MHLNotWritten;  // "folder: reason" per generation not written
  int64_t ReadBackCached = 0;              // read-backs that could not bypass the file cache
  std::string ReadBackNote;                // the first reason for that
  int64_t RemovedPartials = 0;
};

// One file read completely from its source.
struct FileRecord {
  std::string Path;                           // display path
  int64_t Size = 0;                           // planned size
  std::map<std::string, std::string> Hashes;  // algorithm name -> lower-case hex digest
};

struct Result {
  std::vector<std::string> Sources;
  std::vector<DestinationResult> Destinations;
  std::vector<std::string> Algorithms;
  int64_t Files = 0;  // files read completely, whatever their destinations' verdicts
  int64_t Bytes = 0;  // planned bytes of those files
  int64_t PlannedFiles = 0;
  int64_t PlannedBytes = 0;
  bool Cancelled = false;
  std::vector<Issue> Issues;  // sorted by path
  std::vector<std::string> Skipped;
  base::SysTime StartedAt{};
  base::SysTime CompletedAt{};
  bool Valid = false;  // no error, no issue, at least one file copied
  std::vector<FileRecord> Records;
  std::vector<FolderName> Folders;
  std::optional<PreflightReport> Preflight;
};

// JSON as the programs and reports write it; a list without entries is null.
void WriteJson(base::JsonWriter& w, const DestinationResult& destination);
void WriteJson(base::JsonWriter& w, const FileRecord& record);
void WriteJson(base::JsonWriter& w, const Result& result);

// What one copy hands back: its result (none when it never started) and
// its error (none when it ran to the end).
struct CopyOutcome {
  std::shared_ptr<const transfer::Result> Result;
  std::optional<base::Error> Err;
};

}  // namespace tallyvane::transfer
