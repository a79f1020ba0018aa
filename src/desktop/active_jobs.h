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
#include "desktop/states.h"
#include "transfer/progress.h"

namespace tallyvane::desktop {

struct ActiveJob {
  std::string ID;
  JobSource Source = JobSource::None;
  JobKind Kind = JobKind::None;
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

// The activity label of an operation kind, "" for a queue.
std::string_view KindLabel(JobKind kind);
// The label written to the log: the kind's label, "Copy & Verify queue" for
// a queue.
std::string LogLabel(JobKind kind);

// Takes the figures of a copy engine's progress record into `job`.
void OverlayCopyProgress(ActiveJob& job, const transfer::Progress& p);

// Writing jobs first; within each group the earliest start first. Start
// times are compared as instants: as text, "…02.5Z" would sort after
// "…02.25Z" of the same second although it is later, not earlier.
void SortActiveJobs(std::vector<ActiveJob>& jobs);


}  // namespace tallyvane::desktop
