// The jobs view of DesktopBindings: the merged list of running jobs,
// cancelling and stopping them all, and the jobs-changed notice.
#include <algorithm>

#include "desktop/bindings.h"
#include "desktop/copy_queue_registry.h"
#include "logger/logger.h"

namespace tallyvane::desktop {

namespace {

// Makes the merged list's row for one running operation; the percent is derived from the last
// reported byte counts.
ActiveJob operationJob(const RunningOperation& op) {
  ActiveJob j;
  j.ID = op.status.ID;
  j.Source = JobSource::Operation;
  j.Kind = op.status.Kind;
  j.Label = std::string(KindLabel(op.status.Kind));
  j.Writing = IsWriterKind(op.status.Kind);
  j.Path = op.status.Source;
  j.BytesDone = op.status.BytesRead;
  j.BytesTotal = op.status.TotalBytes;
  // A negative total means the size is unknown and gives -1. A zero total gives 0 instead of
  // dividing by zero. Otherwise 50 of 200 bytes gives 25, and 300 of 200 is capped at 100.
  if (op.status.TotalBytes < 0) {
    j.Percent = -1;
  } else if (op.status.TotalBytes == 0) {
    j.Percent = 0;
  } else {
    j.Percent = std::min(100.0, static_cast<double>(op.status.BytesRead) /
                                    static_cast<double>(op.status.TotalBytes) * 100.0);
  }
  j.Destinations = op.destinations;
  j.CancelRequested = op.status.CancelRequested;
  j.StartedAt = op.status.StartedAt;
  j.started = op.started;
  // When the operation carries copy progress, its figures are laid over the ones just set.
  if (op.copyProgress) OverlayCopyProgress(j, *op.copyProgress);
  return j;
}

}  // namespace

ActiveJobsStatus DesktopBindings::ActiveJobs() const {
  ActiveJobsStatus status;
  status.Closing = closing_.load();
  // The two registries are read one after the other, never both locked.
  for (const RunningOperation& op : jobs_.running()) status.Jobs.push_back(operationJob(op));
  for (ActiveJob& j : copyQueues_->Active()) status.Jobs.push_back(std::move(j));
  SortActiveJobs(status.Jobs);
  // Running and Writing are derived from the merged rows, so an empty list gives both false.
  status.Running = !status.Jobs.empty();
  status.Writing = std::any_of(status.Jobs.begin(), status.Jobs.end(),
                               [](const ActiveJob& j) { return j.Writing; });
  return status;
}

// Asks every job to stop without waiting for any, then answers the list as it stands, so rows
// still running carry cancelRequested.
ActiveJobsStatus DesktopBindings::CancelActiveJobs() {
  cancelAllJobs();
  return ActiveJobs();
}

std::vector<std::shared_ptr<DoneSignal>> DesktopBindings::cancelAllJobs() {
  std::vector<std::shared_ptr<DoneSignal>> signals = jobs_.cancelAll();
  for (auto& s : copyQueues_->CancelAll()) signals.push_back(std::move(s));
  return signals;
}

// Waits for each job's done signal in turn under the one ctx. The first signal not reached before
// ctx ends fails the whole stop, wrapping ctx's error (a deadline, for example) or a cancel error
// if ctx reports none.
base::Status DesktopBindings::stopAllJobs(const base::Context& ctx) {
  for (const auto& signal : cancelAllJobs()) {
    if (!signal->Wait(ctx)) {
      base::Error cause = ctx.Err().value_or(base::ErrCanceled());
      return base::Fail(base::Error::Wrap("a cancelled job did not stop in time", cause));
    }
  }
  return {};
}

void DesktopBindings::notifyJobsChanged() {
  // Before startup nothing is logged or emitted, and jobs seen then are never entered in seen_.
  if (!started_.load()) return;
  ActiveJobsStatus status = ActiveJobs();
  logJobChanges(status);
  emitEvent("tallyvane:jobs-changed", ToJson(status));
}

// Compares the current rows with seen_ under logMu_. A key not yet seen logs a start and is
// stored; a stored key now absent logs an end and is removed, so no start or end is logged twice
// for one key.
void DesktopBindings::logJobChanges(const ActiveJobsStatus& status) {
  std::lock_guard lock(logMu_);
  std::vector<std::string> present;
  for (const ActiveJob& j : status.Jobs) {
    // Source and ID together form the key, so an operation and a queue with the same ID stay
    // apart.
    std::string key = std::string(Text(j.Source)) + ":" + j.ID;
    present.push_back(key);
    if (seen_.contains(key)) continue;
    seen_.emplace(key, j);
    logger::Info("Started: {} ({} {})", LogLabel(j.Kind), Text(j.Kind), j.ID);
  }
  std::vector<ActiveJob> ended;
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (std::find(present.begin(), present.end(), it->first) == present.end()) {
      ended.push_back(std::move(it->second));
      it = seen_.erase(it);
    } else {
      ++it;
    }
  }
  // In the order the jobs started, by time value.
  std::stable_sort(ended.begin(), ended.end(), [](const ActiveJob& a, const ActiveJob& b) {
    if (a.started != b.started) return a.started < b.started;
    return std::pair(Text(a.Source), a.ID) < std::pair(Text(b.Source), b.ID);
  });
  for (const ActiveJob& j : ended) {
    std::string_view state = "ended";
    std::string error;
    // A queue's final state comes from the queue registry, and an operation's comes from the jobs
    // registry together with its error. If neither is found, the state stays "ended".
    if (j.Source == JobSource::Queue) {
      if (auto s = copyQueues_->StateOf(j.ID)) state = Text(*s);
    } else if (auto s = jobs_.status(j.ID)) {
      // Not Get: a line in the log is no reading of the result by the page.
      state = Text(s->State);
      error = s->Error;
    }
    std::string label = LogLabel(j.Kind);
    // An error turns the line into a warning; for example, a failed batch logs "failed: no
    // inputs".
    if (error.empty()) {
      logger::Info("Finished: {} ({} {}): {}", label, Text(j.Kind), j.ID, state);
    } else {
      logger::Warn("Finished: {} ({} {}): {}: {}", label, Text(j.Kind), j.ID, state, error);
    }
  }
}

}  // namespace tallyvane::desktop
