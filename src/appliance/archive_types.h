// The records the facade's archive operations and background archive jobs
// hand out, and the two hooks behind the facade's timer entries (the
// systemctl runner and the command-line finder).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/status.h"
#include "archive/store.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_value.h"
#include "platform/scheduler.h"

namespace tallyvane::appliance {

struct ArchiveOverview {
  std::vector<archive::FolderStatus> Folders;  // an empty list, never absent
  int64_t Overdue = 0;
  std::vector<std::string> Notes;  // folders the store failed to read
};

struct ArchiveHistoryPage {
  std::vector<archive::Record> Records;  // an empty list, never absent
  std::vector<std::string> Notes;
};

struct ArchiveScheduleResult {
  archive::Folder Folder;
  platform::TaskStatus Task;
  std::string Warning;
};

struct ArchiveJobRequest {
  std::string Kind;  // "add", "check" or "rebuild"
  std::string FolderID;
  std::optional<archive::FolderSpec> Spec;
  bool FromMHL = false;
  bool AddMHLGeneration = false;
};

struct ArchiveJobStatus {
  std::string ID;
  std::string Kind;
  std::string FolderID;
  std::string State;  // "queued", "running", "completed", "busy", "cancelled", "failed"
  archive::Progress Progress;
  std::optional<archive::CheckSummary> Summary;
  std::optional<archive::BuildResult> Build;
  std::string Error;
  base::SysTime CreatedAt{};
  base::SysTime UpdatedAt{};
  std::optional<base::SysTime> CompletedAt;
  bool CancelRequested = false;
};

void WriteJson(base::JsonWriter& w, const ArchiveOverview& o);
void WriteJson(base::JsonWriter& w, const ArchiveHistoryPage& p);
void WriteJson(base::JsonWriter& w, const ArchiveScheduleResult& r);
void WriteJson(base::JsonWriter& w, const ArchiveJobStatus& s);

// Readers of the page's archive requests, as DecodeHashRequest
// (hash_service.h); the archive reads its own FindingQuery and Schedule
// (archive::DecodeFindingQuery, archive::DecodeSchedule). A FolderSpec
// without "exclude" (or with null) takes the default exclusions; an empty
// list means none.
base::Result<archive::FolderSpec> DecodeFolderSpec(const base::JsonValue& v);
base::Result<ArchiveJobRequest> DecodeArchiveJobRequest(const base::JsonValue& v);

// The runner the facade's timer entries use: systemctl unless a test set
// another. Process-wide; set it before any thread uses the facade.
platform::CommandRunner& taskRunnerHook();
// Finds the command-line program the entries start: platform::FindCLI
// unless a test set another.
std::function<std::string()>& findCLIHook();

// The facade's timer entries: the runner hook and the program the finder
// hook gives now. A new value for every call that needs one.
platform::TaskScheduler ArchiveTaskScheduler();

// The facade's archive state (archive_state.h): its store, its jobs and
// their threads. Made with the facade and gone with it, so no later facade
// can ever inherit it.
class archiveRuntime;
std::shared_ptr<archiveRuntime> newArchiveRuntime();

}  // namespace tallyvane::appliance
