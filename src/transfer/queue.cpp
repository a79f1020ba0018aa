/*
 * Runs a list of copies one at a time on the calling thread, turns each copy's outcome into a job
 * state, and folds all states into a summary with totals and start and end times. One stop flag
 * skips every later job, leaving it in the default not-run state. The flag is set by a cancelled
 * context, by a stop request seen before a job, by a cancelled copy, or, when asked, by a failed
 * copy or one with problems. Before each copy its request gets the job's place in the queue.
 */
#include "transfer/queue.h"

#include "base/format.h"
#include "platform/process.h"
#include "transfer/json_list.h"

namespace tallyvane::transfer {
namespace {

// The context's own error is what a cancelled copy returns (or wraps).
bool CancelledBy(const base::Context& ctx, const base::Error& err) {
  // With no context error nothing counts as cancelled; otherwise the copy's error must match that
  // error for Is.
  auto why = ctx.Err();
  return why && err.Is(*why);
}

// Cancellation is checked before other errors, so a copy stopped by the context is canceled rather
// than failed; the result, partial or not, is kept in every case. A copy with no error is verified
// only when it has a valid result, and problems otherwise, including when it has no result.
void Finish(JobResult& r, const CopyOutcome& out, const base::Context& ctx) {
  r.Result = out.Result;
  if (out.Err && CancelledBy(ctx, *out.Err)) {
    r.State = kJobCanceled;
    r.Error = "Stopped: you cancelled the copy";
    return;
  }
  if (out.Err) {
    r.State = kJobFailed;
    r.Error = out.Err->Message();
    // A refusal by preflight keeps its report for the job's JSON.
    if (const auto* refused = out.Err->As<PreflightError>()) r.Preflight = refused->Report;
    return;
  }
  r.State = (out.Result && out.Result->Valid) ? kJobVerified : kJobProblems;
}

// Each job adds to at most one state count; files and bytes are summed over every job with a
// result, whatever its state. An empty queue is not valid.
QueueSummary Summarise(const std::vector<JobResult>& jobs) {
  QueueSummary s;
  s.Jobs = static_cast<int64_t>(jobs.size());
  for (const JobResult& j : jobs) {
    if (j.State == kJobVerified) s.Verified++;
    if (j.State == kJobProblems) s.Problems++;
    if (j.State == kJobFailed) s.Failed++;
    if (j.State == kJobCanceled) s.Canceled++;
    if (j.State == kJobNotRun) s.NotRun++;
    if (j.Result) {
      s.Files += j.Result->Files;
      s.Bytes += j.Result->Bytes;
    }
  }
  s.Valid = s.Jobs > 0 && s.Verified == s.Jobs;
  return s;
}

}  // namespace

QueueResult RunQueue(const base::Context& ctx, const CopyFunc& copy, const std::vector<Job>& jobs,
                     const std::function<bool()>& stop_after_current, bool stop_on_problem,
                     const std::function<void(int, const Job&)>& on_start,
                     const std::function<void(const JobResult&)>& on_done) {
  const base::SysTime started = base::Now();
  QueueResult out;
  bool stopped = false;
  for (size_t i = 0; i < jobs.size(); ++i) {
    JobResult r;
    r.Index = static_cast<int>(i);
    r.Name = jobs[i].Name;
    // Jobs after a stop keep the not-run state and no error.
    if (stopped) {
      out.Jobs.push_back(std::move(r));
      continue;
    }
    // Only the first job found after cancellation gets the canceled state and message; the stop
    // flag leaves the jobs after it not-run.
    if (ctx.Done()) {
      r.State = kJobCanceled;
      r.Error = "Not started: you cancelled the copy";
      stopped = true;
      out.Jobs.push_back(std::move(r));
      continue;
    }
    // The first job always starts, even if a stop is already asked; a job at which the stop is
    // seen stays not-run and gets no callbacks.
    if (i > 0 && stop_after_current && stop_after_current()) {
      stopped = true;
      out.Jobs.push_back(std::move(r));
      continue;
    }
    if (on_start) on_start(r.Index, jobs[i]);
    transfer::Request request = jobs[i].Request;
    // 1-based for display: index 0 in a queue of 3 is reported as job 1 of 3.
    request.queueJob = r.Index + 1;
    request.queueJobs = static_cast<int>(jobs.size());
    Finish(r, copy(ctx, std::move(request)), ctx);
    if (r.State == kJobCanceled) stopped = true;
    // A stop on a problem still records this job and lets on_done see it before later jobs are
    // marked not-run.
    if (stop_on_problem && (r.State == kJobFailed || r.State == kJobProblems)) stopped = true;
    if (on_done) on_done(r);
    // The done callback has had the file records (for the job's reports);
    // the queue keeps only the rest, so a queue of many large cards holds no
    // more per-file state than one card does.
    if (r.Result && !r.Result->Records.empty()) r.Result = WithoutRecords(*r.Result);
    // What the job's threads freed would otherwise stay with the process.
    platform::ReleaseFreeMemory();
    out.Jobs.push_back(std::move(r));
  }
  out.Summary = Summarise(out.Jobs);
  // The times span from before the first job to after the summary is built.
  out.Summary.StartedAt = started;
  out.Summary.CompletedAt = base::Now();
  return out;
}

// result, error and preflight are written only when present.
void WriteJson(base::JsonWriter& w, const JobResult& j) {
  w.BeginObject();
  w.Key("index").Int(j.Index);
  w.Key("name").String(j.Name);
  w.Key("state").String(j.State);
  if (j.Result) {
    w.Key("result");
    WriteJson(w, *j.Result);
  }
  if (!j.Error.empty()) w.Key("error").String(j.Error);
  if (j.Preflight) {
    w.Key("preflight");
    WriteJson(w, *j.Preflight);
  }
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const QueueSummary& s) {
  w.BeginObject();
  w.Key("jobs").Int(s.Jobs);
  w.Key("verified").Int(s.Verified);
  w.Key("problems").Int(s.Problems);
  w.Key("failed").Int(s.Failed);
  w.Key("canceled").Int(s.Canceled);
  w.Key("notRun").Int(s.NotRun);
  w.Key("files").Int(s.Files);
  w.Key("bytes").Int(s.Bytes);
  w.Key("startedAt").String(base::FormatRFC3339(s.StartedAt, /*fraction=*/true));
  w.Key("completedAt").String(base::FormatRFC3339(s.CompletedAt, /*fraction=*/true));
  w.Key("valid").Bool(s.Valid);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const QueueResult& q) {
  w.BeginObject();
  WriteJsonList(w, "jobs", q.Jobs);
  w.Key("summary");
  WriteJson(w, q.Summary);
  w.EndObject();
}

}  // namespace tallyvane::transfer
