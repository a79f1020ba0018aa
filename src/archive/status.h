// What the front ends show for a watched folder, assembled afresh from its
// files: baseline size, last checks, open findings, a running or
// interrupted check, the next occurrence and whether it is due or overdue;
// and the due run that the scheduled entries start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/records.h"
#include "archive/store.h"
#include "base/error.h"
#include "base/json.h"

namespace tallyvane::archive {

// A due folder is overdue once its occurrence is this old and nothing runs.
inline constexpr std::chrono::minutes kOverdueAfter{15};

struct FolderStatus {
  archive::Folder Folder;
  int64_t BaselineFiles = 0;
  int64_t BaselineBytes = 0;
  std::string Problem;
  std::optional<CheckSummary> LastCheck;  // any verdict
  std::optional<CheckSummary> LastRan;    // verdict not "not_available"
  int64_t LastSeq = 0;                    // the history's newest record, of any kind
  Counts Open;                            // links never counted
  std::optional<LockInfo> Running;
  std::optional<Time> Interrupted;
  std::optional<Time> NextCheck;
  bool Overdue = false;
  std::optional<Time> DueSince;
  std::vector<std::string> Notes;
};

// NextCheck and DueSince in local time with its offset; the rest in UTC.
void WriteJson(base::JsonWriter& w, const FolderStatus& s);

struct StatusList {
  std::vector<FolderStatus> statuses;
  std::vector<std::string> warnings;
};

// One folder of a due run.
struct RunOutcome {
  archive::Folder Folder;
  std::optional<CheckSummary> Summary;
  std::string Skipped;  // "no schedule", "not due", "not due until 5 Mar 2026 09:00"
  std::optional<base::Error> Err;
  std::string Error;
};

void WriteJson(base::JsonWriter& w, const RunOutcome& o);

inline constexpr const char* kNoBaseline =
    "There is no baseline yet. Build one to start checking this folder.";
inline constexpr const char* kRecordDamaged =
    "The stored record of this folder is damaged. Rebuild it from the files or from the ASC MHL "
    "history.";

// "not due until 5 Mar 2026 09:00": the occurrence in local time.
std::string notDueUntil(Time next);

}  // namespace tallyvane::archive
