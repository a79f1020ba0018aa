// The records the facade's archive operations and background archive jobs
// hand out, the kinds and states of the jobs with their texts, and the
// facade's timer entries.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// What a background job does, and its text in requests and statuses.
enum class ArchiveJobKind { Add, Check, Rebuild };
// Where a job is; the last four are final.
enum class ArchiveJobState { Queued, Running, Completed, Busy, Cancelled, Failed };

// "add", "check", "rebuild".
std::string_view Text(ArchiveJobKind kind);
// "queued", "running", "completed", "busy", "cancelled", "failed".
std::string_view Text(ArchiveJobState state);
// The kind a request names, compared exactly; none for any other text.
std::optional<ArchiveJobKind> ParseArchiveJobKind(std::string_view text);

struct ArchiveJobRequest {
  std::string Kind;  // as the page sent it; see ParseArchiveJobKind
  std::string FolderID;
  std::optional<archive::FolderSpec> Spec;
  bool FromMHL = false;
  bool AddMHLGeneration = false;
};

struct ArchiveJobStatus {
  std::string ID;
  ArchiveJobKind Kind = ArchiveJobKind::Add;
  std::string FolderID;
  ArchiveJobState State = ArchiveJobState::Queued;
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
[[nodiscard]] base::Result<archive::FolderSpec> DecodeFolderSpec(const base::JsonValue& v);
[[nodiscard]] base::Result<ArchiveJobRequest> DecodeArchiveJobRequest(const base::JsonValue& v);

// The timer entries of the watched folders: `run` (empty: systemctl) and
// the command-line program `findCLI` gives now (empty: platform::FindCLI).
// A new value for every call that needs one.
platform::TaskScheduler ArchiveTaskScheduler(const platform::CommandRunner& run = {},
                                             const std::function<std::string()>& findCLI = {});

// The facade's archive state (archive_state.h): its store, its jobs and
// their threads. Made with the facade and gone with it, so no later facade
// can ever inherit it.
class archiveRuntime;
std::shared_ptr<archiveRuntime> newArchiveRuntime();

}  // namespace tallyvane::appliance
