// The multi-card copy queue: cards copied and verified one after another
// under the writer gate, one PDF and one JSON report per card, the last
// eight queues of this run kept for the page, and the completion tone at
// the end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json_value.h"

#include "appliance/settings.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "desktop/copy_planning.h"
#include "desktop/states.h"
#include "reports/report.h"
#include "transfer/progress.h"
#include "transfer/queue.h"

namespace tallyvane::desktop {

class DesktopBindings;

struct CopyQueueRequest {
  CopyPlanRequest Plan;
  appliance::JobDetails Details;
  std::string ReportFolder;  // empty: the remembered or default report folder
};
[[nodiscard]] base::Result<CopyQueueRequest> DecodeCopyQueueRequest(const base::JsonValue& j);

struct CopyJobStatus {
  int Index = 0;
  std::string Name;
  std::vector<std::string> Sources;
  CardState State = CardState::Waiting;
  std::string Error;
  std::shared_ptr<const transfer::Result> Result;  // without its file records
  std::shared_ptr<const transfer::PreflightReport> Preflight;
  std::optional<reports::Verdict> Verdict;
  // The files the verdict counts (those copied and those that failed on the
  // card), from the card's report.
  int64_t VerdictFiles = 0;
  std::vector<std::string> Reports;
  std::string ReportError;
  std::string StartedAt;
  std::string CompletedAt;
};

struct CopyQueueStatus {
  std::string ID;
  QueueState State = QueueState::Running;
  bool CancelRequested = false;
  bool StopAfterCurrent = false;
  int Current = -1;
  std::optional<transfer::Progress> Progress;
  std::vector<CopyJobStatus> Jobs;
  std::optional<transfer::QueueSummary> Summary;
  std::string ReportFolder;
  std::string StartedAt;
  std::string CompletedAt;
};
void WriteJson(base::JsonWriter& w, const CopyQueueStatus& s);

// At most this many queues are remembered; starting one more forgets the
// oldest.
inline constexpr size_t kRememberedQueues = 8;

[[nodiscard]] base::Result<CopyQueueStatus> StartCopyQueue(DesktopBindings& b,
                                                           const CopyQueueRequest& r);
[[nodiscard]] base::Result<CopyQueueStatus> GetCopyQueue(DesktopBindings& b, const std::string& id);
[[nodiscard]] base::Result<CopyQueueStatus> CancelCopyQueue(DesktopBindings& b,
                                                            const std::string& id);
[[nodiscard]] base::Result<CopyQueueStatus> StopCopyQueueAfterCurrent(DesktopBindings& b,
                                                                      const std::string& id,
                                                                      bool stop);

// Whether a queue that ended in `state` with these cards plays a tone, and
// which: nullopt for none, true for the success tone, false for the warning.
std::optional<bool> completionSound(QueueState state,
                                    const std::vector<CopyJobStatus>& jobs);

}  // namespace tallyvane::desktop
