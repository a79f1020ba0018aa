// Background archive jobs of the facade: adding a folder, checking one and
// rebuilding a baseline, one unfinished job at a time, 32 remembered, each on
// a task of its own that the facade joins.
#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "appliance/archive_state.h"
#include "appliance/facade.h"
#include "archive/errors.h"
#include "archive/texts.h"
#include "base/format.h"
#include "base/random.h"

namespace tallyvane::appliance {
namespace {

// When this many jobs are remembered, StartArchiveJob erases the earliest-created jobs before it
// adds a new one.
constexpr size_t kJobsKept = 32;
// ShutdownArchiveJobs waits at most this long in total, across all cancelled jobs, for their done
// signals.
constexpr auto kTaskWait = std::chrono::seconds(30);

std::string Time(base::SysTime t) { return base::FormatRFC3339(t, true); }

// Returns the job's kind only when the kind text is exactly add, check or rebuild, an add carries
// a Spec, and a check or rebuild names a folder ID that is not blank.
base::Result<ArchiveJobKind> CheckRequest(const ArchiveJobRequest& r) {
  auto kind = ParseArchiveJobKind(r.Kind);
  if (!kind) {
    return base::Fail("an archive job adds, checks or rebuilds a folder, not " +
                      base::Quote(r.Kind));
  }
  if (*kind == ArchiveJobKind::Add) {
    if (!r.Spec) return base::Fail("adding a folder needs its name and location");
  } else if (base::TrimSpace(r.FolderID).empty()) {
    return base::Fail("choose a folder");
  }
  return *kind;
}

// What the archive operation of a job gave.
struct jobOutcome {
  // Only a check sets summary, and only an add or rebuild sets build; err is set whenever the
  // operation failed.
  std::optional<archive::CheckSummary> summary;
  std::optional<archive::BuildResult> build;
  std::optional<base::Error> err;
};

// Runs the store operation that matches the kind; the Add branch dereferences request.Spec, which
// CheckRequest has already required.
jobOutcome RunOperation(const base::Context& ctx, archive::Store& store, ArchiveJobKind kind,
                        const ArchiveJobRequest& request, const archive::ProgressFunc& progress) {
  jobOutcome out;
  if (kind == ArchiveJobKind::Add) {
    auto built = store.AddFolder(ctx, *request.Spec, progress);
    if (built) {
      out.build = std::move(*built);
    } else {
      out.err = built.error();
    }
  } else if (kind == ArchiveJobKind::Check) {
    archive::CheckOptions options;
    options.Trigger = "desktop app";
    options.Progress = progress;
    options.AddMHLGeneration = request.AddMHLGeneration;
    auto [summary, err] = store.Check(ctx, request.FolderID, options);
    // A check that fails still keeps its summary when it reached a verdict, so the partial result
    // is reported along with the error.
    if (!err || summary.Verdict != archive::Verdict::None) out.summary = std::move(summary);
    out.err = std::move(err);
  } else {
    auto [built, err] = store.Rebuild(ctx, request.FolderID, request.FromMHL, progress);
    if (err) {
      out.err = std::move(err);
    } else {
      out.build = std::move(built);
    }
  }
  return out;
}

void Finish(archiveShared& shared, archiveJob& job, const base::Context& ctx, jobOutcome out) {
  base::SysTime done = base::Now();
  std::lock_guard lock(shared.mu);
  ArchiveJobStatus& s = job.status;
  s.State = ArchiveJobState::Completed;
  // Busy is tested first; a canceled error counts as Cancelled only when the job's own context is
  // done, and any other error is Failed.
  if (out.err) {
    if (out.err->Is(archive::ErrBusy())) {
      s.State = ArchiveJobState::Busy;
    } else if (ctx.Done() && out.err->Is(base::ErrCanceled())) {
      s.State = ArchiveJobState::Cancelled;
    } else {
      s.State = ArchiveJobState::Failed;
    }
    s.Error = out.err->Message();
  }
  // A summary marked Cancelled overrides the state even when the check returned no error.
  if (out.summary && out.summary->Cancelled) s.State = ArchiveJobState::Cancelled;
  // An add job starts with an empty FolderID, so the ID of the folder it built fills it in.
  if (out.build && s.FolderID.empty()) s.FolderID = out.build->Folder.ID;
  s.Summary = std::move(out.summary);
  s.Build = std::move(out.build);
  s.UpdatedAt = done;
  // Every other method treats a set CompletedAt as the sign that the job has ended.
  s.CompletedAt = done;
}

// The body of a job's task. It holds the shared state, the store and the
// job for as long as it runs.
void RunArchiveJob(base::Context ctx, std::function<void()> release,
                   std::shared_ptr<archiveShared> shared, std::shared_ptr<archive::Store> store,
                   std::shared_ptr<archiveJob> job, ArchiveJobRequest request) {
  {
    std::lock_guard lock(shared->mu);
    job->status.State = ArchiveJobState::Running;
    job->status.UpdatedAt = base::Now();
  }
  // The callback refers to this function's parameters by reference, so it is valid only while this
  // call runs.
  archive::ProgressFunc progress = [&shared, &job](archive::Progress p) {
    std::lock_guard lock(shared->mu);
    job->status.Progress = std::move(p);
    job->status.UpdatedAt = base::Now();
  };
  Finish(*shared, *job, ctx, RunOperation(ctx, *store, job->status.Kind, request, progress));
  // release is the cancel function of the job's context; it runs after Finish has recorded the
  // final state.
  release();
  // The signal is raised last, so joinEnded and ShutdownArchiveJobs treat the job as ended only
  // once its status is final.
  job->done->raise();
}

// Returns the status by value, so callers can keep it after the lock is released.
ArchiveJobStatus Copy(const archiveJob& job) { return job.status; }

constexpr std::string_view kKindTexts[] = {"add", "check", "rebuild"};
constexpr std::string_view kStateTexts[] = {"queued", "running",   "completed",
                                            "busy",   "cancelled", "failed"};

}  // namespace

// Both tables are indexed by the enum's value, so their order must match the order in which the
// enums are declared.
std::string_view Text(ArchiveJobKind kind) { return kKindTexts[static_cast<size_t>(kind)]; }

std::string_view Text(ArchiveJobState state) { return kStateTexts[static_cast<size_t>(state)]; }

// An exact, case-sensitive match against the kind table; any other text gives nullopt.
std::optional<ArchiveJobKind> ParseArchiveJobKind(std::string_view text) {
  for (size_t i = 0; i < std::size(kKindTexts); ++i) {
    if (kKindTexts[i] == text) return static_cast<ArchiveJobKind>(i);
  }
  return std::nullopt;
}

void doneSignal::raise() {
  {
    // The flag is set under the mutex before notifying, so a waiter testing the predicate cannot
    // miss it.
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool doneSignal::raised() {
  std::lock_guard lock(mu_);
  return raised_;
}

bool doneSignal::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // Returns true if the signal was raised by the deadline and false on timeout; the predicate also
  // covers spurious wakeups.
  return cv_.wait_until(lock, deadline, [this] { return raised_; });
}

void archiveRuntime::startTask(std::shared_ptr<doneSignal> done, std::function<void()> body) {
  // Joining ended tasks first keeps tasks_ from growing with every job.
  joinEnded();
  std::lock_guard lock(tasksMu_);
  tasks_.push_back({std::move(done), std::thread(std::move(body))});
}

// Ended tasks are moved out under the lock and joined after it is released, so no join holds
// tasksMu_; the join also waits for a body that raised its signal but has not yet returned.
void archiveRuntime::joinEnded() {
  std::vector<task> ended;
  {
    std::lock_guard lock(tasksMu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->done->raised()) {
        ended.push_back(std::move(*it));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& t : ended) t.thread.join();
}

// Sets closing so that StartArchiveJob refuses new jobs, cancels every job without CompletedAt,
// and returns their done signals for the caller to wait on.
std::vector<std::shared_ptr<doneSignal>> archiveRuntime::close() {
  std::vector<std::shared_ptr<doneSignal>> waiting;
  std::lock_guard lock(shared->mu);
  shared->closing = true;
  for (auto& [id, job] : shared->jobs) {
    if (job->status.CompletedAt) continue;
    if (job->cancel) job->cancel();
    waiting.push_back(job->done);
  }
  return waiting;
}

archiveRuntime::~archiveRuntime() {
  close();
  // Cancelled tasks end at the archive's next check of their context, so
  // joining waits for that and no longer; a task is never left running
  // behind the state it uses.
  std::lock_guard lock(tasksMu_);
  for (auto& t : tasks_) t.thread.join();
}

// The progress field is always written; folderId, summary, build, error and completedAt are
// written only when set.
void WriteJson(base::JsonWriter& w, const ArchiveJobStatus& s) {
  w.BeginObject();
  w.Key("id").String(s.ID);
  w.Key("kind").String(Text(s.Kind));
  if (!s.FolderID.empty()) w.Key("folderId").String(s.FolderID);
  w.Key("state").String(Text(s.State));
  w.Key("progress");
  archive::WriteJson(w, s.Progress);
  if (s.Summary) {
    w.Key("summary");
    archive::WriteJson(w, *s.Summary);
  }
  if (s.Build) {
    w.Key("build");
    archive::WriteJson(w, *s.Build);
  }
  if (!s.Error.empty()) w.Key("error").String(s.Error);
  w.Key("createdAt").String(Time(s.CreatedAt));
  w.Key("updatedAt").String(Time(s.UpdatedAt));
  if (s.CompletedAt) w.Key("completedAt").String(Time(*s.CompletedAt));
  w.Key("cancelRequested").Bool(s.CancelRequested);
  w.EndObject();
}

base::Result<ArchiveJobStatus> ServiceFacade::StartArchiveJob(
    const ArchiveJobRequest& request) const {
  auto kind = CheckRequest(request);
  if (!kind) return std::unexpected(kind.error());
  auto store = archiveStore();
  if (!store) return std::unexpected(store.error());
  std::shared_ptr<archiveShared> shared = archive_->shared;
  // The closing check, the one-job check and the insertion all happen under one lock, so two
  // concurrent starts cannot both pass.
  std::unique_lock lock(shared->mu);
  if (shared->closing) return base::Fail("Tallyvane is closing");
  for (const auto& [id, job] : shared->jobs) {
    if (!job->status.CompletedAt) {
      return base::Fail("another archive operation is running; wait for it or cancel it");
    }
  }
  // All remembered jobs have ended at this point; with 32 kept, one erase leaves 31, and the new
  // job makes 32 again.
  while (shared->jobs.size() >= kJobsKept) {
    auto earliest = shared->jobs.begin();
    for (auto it = shared->jobs.begin(); it != shared->jobs.end(); ++it) {
      if (it->second->status.CreatedAt < earliest->second->status.CreatedAt) earliest = it;
    }
    shared->jobs.erase(earliest);
  }
  // The job ID is the hex of 16 random bytes; if randomness fails, no job is created.
  uint8_t random[16];
  if (auto st = base::RandomBytes(random); !st) return std::unexpected(st.error());

  auto job = std::make_shared<archiveJob>();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  job->cancel = cancel;
  ArchiveJobStatus& s = job->status;
  s.ID = base::Hex(random);
  s.Kind = *kind;
  s.FolderID = request.FolderID;
  s.State = ArchiveJobState::Queued;
  s.CreatedAt = s.UpdatedAt = base::Now();
  shared->jobs[s.ID] = job;
  ArchiveJobStatus copy = Copy(*job);
  // The lock is released before the task starts, because the task's first step takes shared->mu.
  lock.unlock();
  // The task captures shared pointers to the shared state, the store and the job, so they stay
  // alive while it runs; the context's cancel is passed as release.
  archive_->startTask(job->done, [ctx, cancel, shared, store = *store, job, request] {
    RunArchiveJob(ctx, cancel, shared, store, job, request);
  });
  return copy;
}

base::Result<ArchiveJobStatus> ServiceFacade::GetArchiveJob(const std::string& id) const {
  archiveShared& shared = *archive_->shared;
  std::lock_guard lock(shared.mu);
  auto it = shared.jobs.find(id);
  if (it == shared.jobs.end()) {
    return base::Fail("archive operation not found; Tallyvane may have restarted");
  }
  return Copy(*it->second);
}

// For an ended job this changes nothing and only returns its status; otherwise it records the
// request and cancels the context, and the state becomes Cancelled only when Finish sees it.
base::Result<ArchiveJobStatus> ServiceFacade::CancelArchiveJob(const std::string& id) const {
  archiveShared& shared = *archive_->shared;
  std::lock_guard lock(shared.mu);
  auto it = shared.jobs.find(id);
  if (it == shared.jobs.end()) return base::Fail("archive operation not found");
  archiveJob& job = *it->second;
  if (!job.status.CompletedAt) {
    job.status.CancelRequested = true;
    job.status.UpdatedAt = base::Now();
    job.cancel();
  }
  return Copy(job);
}

// Each signal is waited on in slices of at most 50 ms so the caller's context is noticed, against
// one 30-second deadline; on an early return, tasks still running are joined by the destructor.
base::Status ServiceFacade::ShutdownArchiveJobs(const base::Context& ctx) const {
  std::vector<std::shared_ptr<doneSignal>> waiting = archive_->close();
  const auto deadline = std::chrono::steady_clock::now() + kTaskWait;
  for (const auto& done : waiting) {
    while (!done->waitUntil(
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)))) {
      if (auto err = ctx.Err()) {
        archive_->joinEnded();
        return base::Fail(*err);
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        archive_->joinEnded();
        return base::Fail(
            "archive jobs did not stop within 30 seconds; they are cancelled and "
            "will end by themselves");
      }
    }
  }
  archive_->joinEnded();
  return {};
}

// Sends one notification for the check jobs among ids that ended with Findings and were not yet
// notified; they are marked as notified before notify runs, and the result is false when there is
// nothing new or no notifier.
base::Result<bool> ServiceFacade::ArchiveNotifyFinished(const std::vector<std::string>& ids,
                                                        const archive::Notifier& notify) const {
  std::vector<archive::CheckSummary> found;
  {
    archiveShared& shared = *archive_->shared;
    std::lock_guard lock(shared.mu);
    for (const auto& id : ids) {
      auto it = shared.jobs.find(id);
      if (it == shared.jobs.end() || shared.notified.contains(id)) continue;
      const ArchiveJobStatus& s = it->second->status;
      if (s.Kind != ArchiveJobKind::Check || !s.CompletedAt || !s.Summary ||
          s.Summary->Verdict != archive::Verdict::Findings) {
        continue;
      }
      found.push_back(*s.Summary);
      shared.notified.insert(id);
    }
  }
  if (found.empty() || !notify) return false;
  std::string title, body;
  // One folder uses the archive's own wording; several get a combined title, for example "Archive
  // checks: problems in 2 folders", and a comma-separated list of quoted folder names.
  if (found.size() == 1) {
    archive::Notification n = archive::NotificationText(false, found[0]);
    title = n.Title;
    body = n.Body;
  } else {
    title = fmt::format("Archive checks: problems in {} folders", found.size());
    body = "Problems were found in ";
    for (size_t i = 0; i < found.size(); ++i) {
      if (i != 0) body += ", ";
      body += base::Quote(found[i].FolderName);
    }
    body += ". Open Tallyvane to review.";
  }
  if (auto st = notify(title, body); !st) return std::unexpected(st.error());
  return true;
}

}  // namespace tallyvane::appliance
