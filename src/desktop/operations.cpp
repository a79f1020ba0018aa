/*
 * Keeps the page's background operations of one process in a mutex-guarded State reached through a
 * shared pointer. begin registers a running job and returns a context whose progress callbacks
 * write into it; finish records the outcome, then fires the job's cancel and done signal; Get,
 * Last, status and running hand out copies. A map keyed by id holds the jobs while a deque keeps
 * start order, which drives both forgetting the oldest past kRemembered and dropping read or
 * surplus unread results. The callbacks hold only a weak pointer, and every cancel function is run
 * after the mutex is released.
 */
#include "desktop/operations.h"

#include <algorithm>
#include <array>

#include "base/random.h"

namespace tallyvane::desktop {

// A function-local static gives one shared sentinel, so callers can test identity with
// Is(ErrClosing()) instead of comparing text.
const base::Error& ErrClosing() {
  static const base::Error e = base::Error::Sentinel("Tallyvane is closing; no new work can start");
  return e;
}

// A failure of the random source is passed on as an error rather than producing an id from fewer
// or zeroed bytes.
base::Result<std::string> newJobID() {
  std::array<uint8_t, 16> bytes{};
  if (auto ok = base::RandomBytes(bytes); !ok) return base::Fail(ok.error());
  return base::Hex(bytes);
}

std::string desktopTime(base::SysTime t) {
  // The default SysTime means "no time", so it yields empty text rather than an epoch timestamp.
  if (t == base::SysTime{}) return "";
  return base::FormatRFC3339(t, true);
}


// Key order is fixed and optional members appear only when set, so a fresh running job yields
// exactly id, kind, state, bytesRead, totalBytes, cancelRequested and startedAt. The result is
// already JSON text and is spliced in raw, not quoted.
void WriteJson(base::JsonWriter& w, const DesktopOperationStatus& s) {
  w.BeginObject();
  w.Key("id").String(s.ID);
  w.Key("kind").String(Text(s.Kind));
  w.Key("state").String(Text(s.State));
  if (!s.Source.empty()) w.Key("source").String(s.Source);
  w.Key("bytesRead").Int(s.BytesRead);
  w.Key("totalBytes").Int(s.TotalBytes);
  if (s.WholeJob) w.Key("wholeJob").Bool(true);
  w.Key("cancelRequested").Bool(s.CancelRequested);
  if (s.Result && !s.Result->empty()) w.Key("result").Raw(*s.Result);
  if (!s.Error.empty()) w.Key("error").String(s.Error);
  w.Key("startedAt").String(s.StartedAt);
  if (!s.CompletedAt.empty()) w.Key("completedAt").String(s.CompletedAt);
  w.EndObject();
}

OperationRegistry::OperationRegistry() : state_(std::make_shared<State>()) {}

base::Result<OperationRegistry::Begun> OperationRegistry::begin(const base::Context& parent,
                                                                const std::string& id,
                                                                JobKind kind) {
  // The whole of begin holds one lock, so the one-running check and the insert cannot interleave
  // with another begin.
  std::lock_guard lock(state_->mu);
  // Any running job blocks a start, whatever its kind.
  for (const auto& [_, job] : state_->jobs) {
    if (job.status.State == OperationState::Running)
      return base::Fail("another operation is running; wait for it or cancel it");
  }
  // Results the page has read go; of the unread ones only the newest few stay.
  size_t kept = 0;
  // Walking newest to oldest makes the kept unread results the newest ones. For example, with six
  // unread, the four newest keep theirs and the two oldest lose them.
  for (auto it = state_->order.rbegin(); it != state_->order.rend(); ++it) {
    DesktopJob& job = state_->jobs.at(*it);
    if (!job.status.Result) continue;
    // A delivered result is dropped whatever its age, and it does not use up one of the
    // kUnreadResults places.
    if (job.delivered || kept >= kUnreadResults) {
      job.status.Result.reset();
    } else {
      ++kept;
    }
  }
  // The child context lets the job be cancelled without cancelling `parent`; its cancel function
  // is stored for finish, Cancel and cancelAll.
  auto [child, cancel] = parent.WithCancel();
  DesktopJob job;
  job.started = base::Now();
  job.status.ID = id;
  job.status.Kind = kind;
  job.status.State = OperationState::Running;
  // -1 means the total is not yet known; a fresh status reports it that way until progress
  // arrives.
  job.status.TotalBytes = -1;
  job.status.StartedAt = desktopTime(job.started);
  job.cancel = cancel;
  job.done = std::make_shared<DoneSignal>();
  state_->jobs.emplace(id, std::move(job));
  state_->order.push_back(id);
  // Only the new job can be running here, so trimming from the front drops finished jobs; the
  // seventeenth start forgets the first.
  while (state_->order.size() > kRemembered) {
    state_->jobs.erase(state_->order.front());
    state_->order.pop_front();
  }

  // A weak pointer lets the callbacks outlive the registry harmlessly: once State is gone they
  // return without touching anything.
  std::weak_ptr<State> weak = state_;
  Ctx ctx;
  ctx.context = child;
  // A report for a job already forgotten is ignored. Each report overwrites the previous one's
  // fields.
  ctx.progress = [weak, id](const std::string& source, int64_t done, int64_t total, bool whole) {
    auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mu);
    auto it = state->jobs.find(id);
    if (it == state->jobs.end()) return;
    DesktopOperationStatus& s = it->second.status;
    s.Source = source;
    s.BytesRead = done;
    s.TotalBytes = total;
    s.WholeJob = whole;
  };
  ctx.copyProgress = [weak, id](const transfer::Progress& p) {
    auto state = weak.lock();
    if (!state) return;
    transfer::Progress copy = p;  // made before the lock: the engine waits on it
    std::lock_guard lock(state->mu);
    auto it = state->jobs.find(id);
    if (it != state->jobs.end()) it->second.copyProgress = std::move(copy);
  };
  return Begun{id, std::move(ctx)};
}

void OperationRegistry::finish(const std::string& id, std::string resultJson,
                               const std::optional<base::Error>& err) {
  std::function<void()> cancel;
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->jobs.find(id);
    // A forgotten or unknown id is ignored, so a late finish after trimming does nothing.
    if (it == state_->jobs.end()) return;
    DesktopJob& job = it->second;
    DesktopOperationStatus& s = job.status;
    s.CompletedAt = desktopTime(base::Now());
    // Cancellation is tested first, so a wrapped deadline error counts as cancelled rather than
    // failed, and its result is dropped.
    if (err && IsCancellation(*err)) {
      s.State = OperationState::Cancelled;
      s.Error = err->Message();
    } else if (err) {
      s.State = OperationState::Failed;
      s.Error = err->Message();
      // A checksum list saved with unreadable items fails, yet the list is
      // in place: its result stays so the page can point to it. Every other
      // kind's result given with an error is dropped, as the page expects.
      if (s.Kind == JobKind::Manifest && !resultJson.empty())
        s.Result = std::make_shared<const std::string>(std::move(resultJson));
    } else {
      s.State = OperationState::Completed;
      if (!resultJson.empty())
        s.Result = std::make_shared<const std::string>(std::move(resultJson));
    }
    // Copies are taken under the lock so both calls below run after it is released.
    cancel = job.cancel;
    done = job.done;
  }
  // Cancelling the child after the outcome is stored releases its context. The done signal is set
  // last, so a waiter that wakes finds the final status.
  if (cancel) cancel();
  if (done) done->Set();
}

// An unknown id is silently ignored.
void OperationRegistry::setDestinations(const std::string& id, int n) {
  std::lock_guard lock(state_->mu);
  auto it = state_->jobs.find(id);
  if (it != state_->jobs.end()) it->second.destinations = n;
}

// Unlike Get, this read never marks a result delivered, so internal polling does not change what
// the next begin drops.
base::Result<DesktopOperationStatus> OperationRegistry::status(const std::string& id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->jobs.find(id);
  if (it == state_->jobs.end()) return base::Fail("operation was not found in this app session");
  return it->second.status;
}

base::Result<DesktopOperationStatus> OperationRegistry::Get(const std::string& id) {
  std::lock_guard lock(state_->mu);
  auto it = state_->jobs.find(id);
  if (it == state_->jobs.end()) return base::Fail("operation was not found in this app session");
  DesktopJob& job = it->second;
  // Only a finished job with a result is marked; reading a running job marks nothing, so its later
  // result is still kept as unread.
  if (job.status.State != OperationState::Running && job.status.Result) job.delivered = true;
  return job.status;
}

std::optional<DesktopOperationStatus> OperationRegistry::Last() {
  std::lock_guard lock(state_->mu);
  // Before the first begin there is nothing to report, and the page receives null.
  if (state_->order.empty()) return std::nullopt;
  DesktopJob& job = state_->jobs.at(state_->order.back());
  if (job.status.State != OperationState::Running && job.status.Result) job.delivered = true;
  return job.status;
}

base::Result<DesktopOperationStatus> OperationRegistry::Cancel(const std::string& id) {
  std::function<void()> cancel;
  DesktopOperationStatus copy;
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->jobs.find(id);
    if (it == state_->jobs.end()) return base::Fail("operation was not found");
    DesktopJob& job = it->second;
    // Only a running job is flagged and cancelled; a finished one comes back unchanged, and that
    // is no error.
    if (job.status.State == OperationState::Running) {
      job.status.CancelRequested = true;
      cancel = job.cancel;
    }
    copy = job.status;
  }
  // Cancelling runs the context's callbacks; none of them may meet this mutex.
  if (cancel) cancel();
  return copy;
}

// Running jobs are listed in start order, each with its own copy of the copy progress.
std::vector<RunningOperation> OperationRegistry::running() const {
  std::vector<RunningOperation> out;
  std::lock_guard lock(state_->mu);
  for (const std::string& id : state_->order) {
    const DesktopJob& job = state_->jobs.at(id);
    if (job.status.State != OperationState::Running) continue;
    out.push_back(RunningOperation{job.status, job.started, job.copyProgress, job.destinations});
  }
  return out;
}

// Each running job is flagged under the lock and cancelled after it is released; the returned
// signals let a caller wait until every one has finished.
std::vector<std::shared_ptr<DoneSignal>> OperationRegistry::cancelAll() {
  std::vector<std::function<void()>> cancels;
  std::vector<std::shared_ptr<DoneSignal>> signals;
  {
    std::lock_guard lock(state_->mu);
    for (auto& [_, job] : state_->jobs) {
      if (job.status.State != OperationState::Running) continue;
      job.status.CancelRequested = true;
      cancels.push_back(job.cancel);
      signals.push_back(job.done);
    }
  }
  for (auto& c : cancels) c();
  return signals;
}

}  // namespace tallyvane::desktop
