// The outcome of one verified copy (Result) with its per-destination tallies
// and one record per file read completely, and the preflight's records, as
// the copy returns them and the queue, the programs and the copy report read
// them without reaching the copy engine.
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
#include "transfer/request.h"

namespace tallyvane::transfer {

// One source as the plan will copy it.
struct SourcePlan {
  std::string Source;  // absolute source path
  std::string Folder;  // the top folder name chosen for it
  int64_t Files = 0;
  int64_t Bytes = 0;
  int64_t Unreadable = 0;  // entries that could not be read while walking it
};

// What one destination needs and whether it can take the copy.
struct DestinationSpace {
  std::string Root;        // the destination folder as planned
  std::string VolumeRoot;  // mount point of the volume holding it
  std::string FileSystem;  // "FAT32", "exFAT", "NTFS", "ext4" ...; empty when unknown
  int64_t FreeBytes = -1;
  int64_t TotalBytes = -1;
  int64_t NeededBytes = 0;
  int64_t NewFiles = 0;
  int64_t ExistingFiles = 0;
  std::vector<std::string> SameVolumeAs;  // other destinations of this copy on its volume
  bool Writable = false;
  std::string Problem;  // this destination's first problem
};

struct PreflightReport {
  int64_t Files = 0;
  int64_t Bytes = 0;
  std::vector<SourcePlan> Sources;
  std::vector<DestinationSpace> Destinations;
  std::vector<std::string> Problems;  // what keeps the copy from starting
  std::vector<std::string> Notes;     // what could not be checked
  bool OK = false;
};

// Writes the report as JSON ("problems" is null when there is none, "notes"
// is left out when empty).
void WriteJson(base::JsonWriter& w, const PreflightReport& report);
void WriteJson(base::JsonWriter& w, const SourcePlan& source);
void WriteJson(base::JsonWriter& w, const DestinationSpace& destination);

// The payload of the error that refuses a copy whose preflight found
// problems; find it with error.As<PreflightError>().
struct PreflightError {
  PreflightReport Report;
};
// "the copy was not started: " and the problems joined by "; ".
base::Error MakePreflightError(PreflightReport report);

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
  std::vector<FileRecord> Records;  // the one field WithoutRecords leaves behind
  std::vector<FolderName> Folders;
  std::optional<PreflightReport> Preflight;
};

// A copy of `result` with every field but its file records: what is worth
// keeping of a copy once its reports are written, as the records of a large
// card take far more memory than everything else together.
std::shared_ptr<const Result> WithoutRecords(const Result& result);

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
