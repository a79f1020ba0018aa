/*
 * Runs a list of copy cards as one background queue and tracks its status per card. StartCopyQueue
 * checks the plan and the report folder, takes the writer gate, and refuses to start while another
 * queue is running. It then records a CopyQueue in the registry and hands a QueueRun to a
 * background task. runCopyQueue feeds the cards to the engine's queue runner and writes the shared
 * status under the registry mutex from its progress, start and done callbacks, saving a PDF and a
 * JSON report for each card. Get, Cancel and StopAfterCurrent read or change one queue by id under
 * that same mutex.
 */
#include "desktop/copy_queue.h"

#include <mutex>

#include <fmt/format.h>

#include "appliance/report_service.h"
#include "base/format.h"
#include "desktop/bindings.h"
#include "desktop/copy_queue_registry.h"
#include "desktop/operations.h"
#include "desktop/signal.h"
#include "reports/copy_report.h"

namespace tallyvane::desktop {

namespace {

const char kNotFound[] = "this copy was not found in this app session";
const char kAlreadyRunning[] = "a copy is already running; wait for it or cancel it";

std::string now() { return desktopTime(base::Now()); }

// A card's state from the copy engine's text; one it does not name is no
// success.
CardState cardState(std::string_view engineState) {
  // An engine state that does not parse becomes Failed, so completionSound never counts it as
  // verified.
  return ParseCardState(engineState).value_or(CardState::Failed);
}

// Callers must already hold reg.mu, since this reads the table without locking. An id missing from
// the table, including one forgotten as an older queue, gives the not-found error.
base::Result<std::shared_ptr<CopyQueue>> find(CopyQueueRegistry& reg, const std::string& id) {
  auto it = reg.table.find(id);
  if (it == reg.table.end()) return base::Fail(kNotFound);
  return it->second;
}

// Everything the background task needs, moved into it whole. names holds each card's trimmed name,
// which may be empty, and is given to the engine as the job name.
struct QueueRun {
  std::shared_ptr<CopyQueue> queue;
  base::Context ctx = base::Context::Background();
  std::vector<transfer::Request> requests;
  std::vector<std::string> names;  // the cards' names, trimmed
  appliance::JobDetails details;
  std::string reportFolder;
};

void runCopyQueue(DesktopBindings& b, CopyQueueRegistry& reg, QueueRun run) {
  std::shared_ptr<CopyQueue> q = run.queue;
  std::vector<transfer::Job> jobs;
  for (size_t i = 0; i < run.requests.size(); ++i) {
    transfer::Job job{run.names[i], std::move(run.requests[i])};
    // The progress is copied before the lock is taken, so the lock covers only the store into the
    // shared status.
    job.Request.OnProgress = [&reg, q](const transfer::Progress& p) {
      transfer::Progress copy = p;
      std::lock_guard lock(reg.mu);
      q->status.Progress = std::move(copy);
    };
    jobs.push_back(std::move(job));
  }
  // One start time per card, indexed like jobs. onStart writes it, and onDone reads it back
  // through r.Index.
  std::vector<base::SysTime> started(jobs.size());

  // The runner checks this between cards. StopCopyQueueAfterCurrent sets the flag under the same
  // mutex.
  auto stopTest = [&reg, q] {
    std::lock_guard lock(reg.mu);
    return q->stopAfterCurrent;
  };
  auto onStart = [&](int index, const transfer::Job&) {
    started[index] = base::Now();
    std::lock_guard lock(reg.mu);
    q->status.Current = index;
    // Clears the previous card's last progress so it is not shown against the new card.
    q->status.Progress.reset();
    q->status.Jobs[index].State = CardState::Running;
    q->status.Jobs[index].StartedAt = desktopTime(started[index]);
  };
  auto onDone = [&](const transfer::JobResult& r) {
    // The report is built and saved before the lock is taken, so writing the files does not block
    // status readers.
    reports::Details details = appliance::reportDetails(run.details);
    details.StartedAt = started[r.Index];
    details.CompletedAt = base::Now();
    reports::Report report = reports::FromQueueJob(r.Index, r.Name, r.State, r.Result.get(),
                                                   r.Error, r.Preflight, details);
    reports::SaveAllResult saved =
        appliance::SaveReportFiles(run.reportFolder, report, {"pdf", "json"});
    std::shared_ptr<const transfer::Result> slim;
    // Only the copy without file records is kept in the status; the full result is used only for
    // the report.
    if (r.Result) slim = transfer::WithoutRecords(*r.Result);
    std::shared_ptr<const transfer::PreflightReport> preflight;
    if (r.Preflight) preflight = std::make_shared<const transfer::PreflightReport>(*r.Preflight);
    std::lock_guard lock(reg.mu);
    CopyJobStatus& job = q->status.Jobs[r.Index];
    job.State = cardState(r.State);
    job.Error = r.Error;
    job.Preflight = std::move(preflight);
    job.Name = report.Job.Name;
    job.Verdict = report.Verdict;
    job.VerdictFiles = report.Totals.Files;
    job.CompletedAt = now();
    if (slim) job.Result = std::move(slim);
    // If nothing was saved, any report paths from before are kept.
    if (!saved.Paths.empty()) {
      job.Reports.clear();
      for (const auto& p : saved.Paths) job.Reports.push_back(p.string());
    }
    // A failed report save is recorded next to the card, while the card's state still comes from
    // the engine.
    if (!saved.Status) job.ReportError = saved.Status.error().Message();
  };

  // With stopOnProblem false, a failing card does not stop the cards after it.
  transfer::QueueResult result = b.engines().queueRunner(run.ctx, b.engines().copy, jobs, stopTest,
                                                         /*stopOnProblem=*/false, onStart, onDone);
  // Nothing of the cards' file lists is needed past this point.
  jobs.clear();
  jobs.shrink_to_fit();
  bool cancelled = run.ctx.Done();
  // The writer gate is freed as soon as the engine returns, before the final status is written.
  q->release();

  std::vector<CopyJobStatus> final;
  QueueState state = QueueState::Running;
  std::optional<bool> sound;
  {
    std::lock_guard lock(reg.mu);
    final = q->status.Jobs;
    // A card still Waiting or Running takes the runner's own state if the runner reported it;
    // otherwise it becomes NotRun. This covers cards left behind by a cancel or by
    // stop-after-current.
    for (size_t i = 0; i < final.size(); ++i) {
      CopyJobStatus& job = final[i];
      if (job.State != CardState::Waiting && job.State != CardState::Running) continue;
      if (i < result.Jobs.size()) {
        job.State = cardState(result.Jobs[i].State);
        job.Error = result.Jobs[i].Error;
      } else {
        job.State = CardState::NotRun;
      }
    }
    // The queue counts as Finished only when neither the context was cancelled nor a cancel was
    // requested.
    state = !cancelled && !q->status.CancelRequested ? QueueState::Finished : QueueState::Cancelled;
    sound = completionSound(state, final);
  }
  // The tone is played outside the lock, and only when the preference is on and the shell supplies
  // the hook.
  if (sound && appliance::loadAppPreferences().PlayCompletionSound) {
    // The shell plays the theme's sound (or beeps) without waiting for it.
    if (b.hooks().completionTone) b.hooks().completionTone(*sound);
  }
  {
    // The final card states, summary and end time are published together in one locked step.
    std::lock_guard lock(reg.mu);
    q->status.Jobs = std::move(final);
    q->status.Summary = result.Summary;
    q->status.Current = -1;
    q->status.CompletedAt = now();
    q->status.State = state;
  }
}

}  // namespace

// Walks order, so queues are listed oldest first. table.at relies on order and table always
// holding the same ids, which StartCopyQueue keeps in step.
std::vector<ActiveJob> CopyQueueRegistry::Active() const {
  std::lock_guard lock(mu);
  std::vector<ActiveJob> out;
  for (const std::string& id : order) {
    const CopyQueue& q = *table.at(id);
    if (q.status.State != QueueState::Running) continue;
    ActiveJob j;
    j.ID = id;
    j.Source = JobSource::Queue;
    j.Kind = JobKind::Queue;
    j.Label = "Copy & Verify";
    j.Writing = true;
    // -1 marks the percent and byte total as unknown until copy progress is overlaid below.
    j.Percent = -1;
    j.BytesTotal = -1;
    j.Destinations = q.destinations;
    j.Cards = static_cast<int>(q.status.Jobs.size());
    j.CancelRequested = q.status.CancelRequested;
    j.StartedAt = q.status.StartedAt;
    j.started = q.started;
    int cur = q.status.Current;
    if (cur >= 0 && cur < static_cast<int>(q.status.Jobs.size())) {
      // The card number is 1-based: a Current of 1 in a three-card queue gives "card 2 of 3"
      // followed by the card's name.
      j.Card = cur + 1;
      j.Label = fmt::format("Copy & Verify: card {} of {}, {}", cur + 1, q.status.Jobs.size(),
                            q.status.Jobs[cur].Name);
    }
    if (q.status.Progress) OverlayCopyProgress(j, *q.status.Progress);
    out.push_back(std::move(j));
  }
  return out;
}

// Flags and collects every running queue under the lock, then cancels them outside it. The done
// signals are returned so the caller can wait for each run to finish.
std::vector<std::shared_ptr<DoneSignal>> CopyQueueRegistry::CancelAll() {
  std::vector<std::shared_ptr<DoneSignal>> out;
  std::vector<std::function<void()>> cancels;
  {
    std::lock_guard lock(mu);
    for (auto& [id, q] : table) {
      if (q->status.State != QueueState::Running) continue;
      q->status.CancelRequested = true;
      cancels.push_back(q->cancel);
      out.push_back(q->done);
    }
  }
  // Outside the lock: cancelling may run the engine's stop callbacks.
  for (auto& cancel : cancels) cancel();
  return out;
}

std::optional<QueueState> CopyQueueRegistry::StateOf(const std::string& id) const {
  std::lock_guard lock(mu);
  auto it = table.find(id);
  if (it == table.end()) return std::nullopt;
  return it->second->status.State;
}

// Worked case: three cards all Verified, but one verdict is not passed, gives false, the warning
// tone. Any card that is Canceled, or whose verdict is cancelled, gives no tone at all, even in a
// Finished queue.
std::optional<bool> completionSound(QueueState state,
                                    const std::vector<CopyJobStatus>& jobs) {
  if (state != QueueState::Finished || jobs.empty()) return std::nullopt;
  bool success = true;
  for (const CopyJobStatus& job : jobs) {
    if (job.State == CardState::Canceled) return std::nullopt;
    if (job.Verdict && job.Verdict->Outcome == reports::kCancelled) return std::nullopt;
    if (job.State != CardState::Verified) success = false;
    if (job.Verdict && job.Verdict->Outcome != reports::kPassed) success = false;
  }
  return success;
}

// The steps run in order: plan, report folder, closing check, new id, writer gate. A step that
// fails returns before the later ones, so nothing has been taken yet except the gate in the
// running-queue check below.
base::Result<CopyQueueStatus> StartCopyQueue(DesktopBindings& b, const CopyQueueRequest& r) {
  auto requests = transferRequests(r.Plan);
  if (!requests) return base::Fail(requests.error());
  // A blank or whitespace-only folder falls back to the default report folder.
  std::string folder(base::TrimSpace(r.ReportFolder));
  std::filesystem::path chosen =
      folder.empty() ? appliance::ReportFolder() : std::filesystem::path(folder);
  auto checked = appliance::checkReportFolder(chosen);
  if (!checked) return base::Fail(checked.error());
  if (b.closing()) return base::Fail(ErrClosing());
  auto id = newJobID();
  if (!id) return base::Fail(id.error());
  auto release = b.writer().acquire(JobKind::Queue, *id);
  if (!release) return base::Fail(release.error());

  CopyQueueRegistry& reg = b.copyQueues();
  QueueRun run;
  CopyQueueStatus copy;
  {
    std::lock_guard lock(reg.mu);
    for (const auto& [_, q] : reg.table) {
      if (q->status.State == QueueState::Running) {
        (*release)();
        return base::Fail(kAlreadyRunning);
      }
    }
    auto [ctx, cancel] = b.shellContext().WithCancel();
    auto q = std::make_shared<CopyQueue>();
    q->cancel = cancel;
    q->release = *release;
    q->started = base::Now();
    // The destination count is taken from the first card's request.
    q->destinations = static_cast<int>(requests->front().Destinations.size());
    q->status.ID = *id;
    q->status.State = QueueState::Running;
    q->status.ReportFolder = checked->string();
    q->status.StartedAt = desktopTime(q->started);
    for (size_t i = 0; i < r.Plan.Cards.size(); ++i) {
      const CopyCard& card = r.Plan.Cards[i];
      CopyJobStatus job;
      job.Index = static_cast<int>(i);
      // The status shows the card's label, while the engine receives the trimmed raw name pushed
      // into run.names.
      job.Name = cardLabel(card.Name, card.Sources, card.Reel, card.Card);
      job.Sources = cleanList(card.Sources);
      q->status.Jobs.push_back(std::move(job));
      run.names.emplace_back(base::TrimSpace(card.Name));
    }
    reg.table.emplace(*id, q);
    reg.order.push_back(*id);
    // Only the oldest ids are forgotten, and the new queue was just appended at the back. The run
    // also holds its own shared pointer to the queue.
    while (reg.order.size() > kRememberedQueues) {
      reg.table.erase(reg.order.front());
      reg.order.erase(reg.order.begin());
    }
    run.queue = q;
    run.ctx = ctx;
    // The caller gets a copy of the status taken under the lock.
    copy = q->status;
  }
  run.requests = std::move(*requests);
  run.details = r.Details;
  run.reportFolder = copy.ReportFolder;
  // After the run, the task frees the gate, cancels the context, signals done so CancelAll's
  // waiters wake, and notifies listeners that jobs changed.
  b.runTask([&b, &reg, run = std::move(run)]() mutable {
    std::shared_ptr<CopyQueue> q = run.queue;
    runCopyQueue(b, reg, std::move(run));
    q->release();
    q->cancel();
    q->done->Set();
    b.notifyJobsChanged();
  });
  // A separate task announces the new queue right away, without waiting for the run.
  b.runTask([&b] { b.notifyJobsChanged(); });
  return copy;
}

base::Result<CopyQueueStatus> GetCopyQueue(DesktopBindings& b, const std::string& id) {
  CopyQueueRegistry& reg = b.copyQueues();
  std::lock_guard lock(reg.mu);
  auto q = find(reg, id);
  if (!q) return base::Fail(q.error());
  return (*q)->status;
}

// Only a running queue is flagged and cancelled; for one that has ended, its status comes back
// unchanged.
base::Result<CopyQueueStatus> CancelCopyQueue(DesktopBindings& b, const std::string& id) {
  CopyQueueRegistry& reg = b.copyQueues();
  std::function<void()> cancel;
  CopyQueueStatus status;
  {
    std::lock_guard lock(reg.mu);
    auto q = find(reg, id);
    if (!q) return base::Fail(q.error());
    if ((*q)->status.State == QueueState::Running) {
      (*q)->status.CancelRequested = true;
      cancel = (*q)->cancel;
    }
    status = (*q)->status;
  }
  // Outside the lock: cancelling may run the engine's stop callbacks.
  if (cancel) cancel();
  return status;
}

// The flag is stored both where the runner's stop test reads it and in the visible status. Passing
// false undoes an earlier request, and a queue that is no longer running is left alone.
base::Result<CopyQueueStatus> StopCopyQueueAfterCurrent(DesktopBindings& b, const std::string& id,
                                                        bool stop) {
  CopyQueueRegistry& reg = b.copyQueues();
  std::lock_guard lock(reg.mu);
  auto q = find(reg, id);
  if (!q) return base::Fail(q.error());
  if ((*q)->status.State == QueueState::Running) {
    (*q)->stopAfterCurrent = stop;
    (*q)->status.StopAfterCurrent = stop;
  }
  return (*q)->status;
}

}  // namespace tallyvane::desktop
