// One merged view of every running job (operations and copy queues), what
// the page's status bar, the close question and the support information
// read, and the texts and log lines around jobs starting and ending.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "desktop/signal.h"
#include "transfer/progress.h"

namespace tallyvane::desktop {

struct ActiveJob {
  std::string ID;
  std::string Source;  // "operation" or "queue"
  std::string Kind;
  std::string Label;
  bool Writing = false;
  std::string Phase;
  std::string Path;
  double Percent = -1;
  int FilesDone = 0;
  int FilesTotal = 0;
  int64_t BytesDone = 0;
  int64_t BytesTotal = -1;
  int Destinations = 0;
  int Card = 0;
  int Cards = 0;
  double BytesPerSecond = 0;
  double SecondsRemaining = 0;
  bool CancelRequested = false;
  std::string StartedAt;
  base::SysTime started{};  // for ordering; not sent
};

struct ActiveJobsStatus {
  bool Running = false;
  bool Writing = false;
  bool Closing = false;
  std::vector<ActiveJob> Jobs;
};

void WriteJson(base::JsonWriter& w, const ActiveJob& job);
void WriteJson(base::JsonWriter& w, const ActiveJobsStatus& status);
std::string ToJson(const ActiveJobsStatus& status);

// The activity label of an operation kind, "" for a kind without one.
std::string_view KindLabel(std::string_view kind);
// The label written to the log: the kind's label, "Copy & Verify queue" for
// a queue, else the kind itself.
std::string LogLabel(std::string_view kind);

// Takes the figures of a copy engine's progress record into `job`.
void OverlayCopyProgress(ActiveJob& job, const transfer::Progress& p);

// Writing jobs first; within each group the earliest start first. Start
// times are compared as instants: as text, "…02.5Z" would sort after
// "…02.25Z" of the same second although it is later, not earlier.
void SortActiveJobs(std::vector<ActiveJob>& jobs);

// The copy-queue registry as the jobs view sees it; the queue code plugs
// its registry in here, so this view does not depend on it.
class QueueJobs {
 public:
  virtual ~QueueJobs() = default;
  // The running queues, in registration order, as ActiveJob records.
  virtual std::vector<ActiveJob> Active() const = 0;
  // Cancels every running queue and hands back their completion signals.
  virtual std::vector<std::shared_ptr<DoneSignal>> CancelAll() = 0;
  // The state of a queue for the log's end line, or nullopt when unknown.
  virtual std::optional<std::string> StateOf(const std::string& id) const = 0;
};

}  // namespace tallyvane::desktop
