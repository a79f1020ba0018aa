// The copy queue: a list of copies (typically one camera card each) run one
// after another on the caller's task, with a stop after the current job, an
// optional stop at the first problem, and a summary of their outcomes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "base/json.h"
#include "transfer/preflight.h"
#include "transfer/request.h"
#include "transfer/result.h"

namespace tallyvane::transfer {

// Job states.
inline constexpr std::string_view kJobNotRun = "not-run";
inline constexpr std::string_view kJobCanceled = "canceled";
inline constexpr std::string_view kJobFailed = "failed";
inline constexpr std::string_view kJobVerified = "verified";
inline constexpr std::string_view kJobProblems = "problems";

// One queued copy.
struct Job {
  std::string Name;  // as shown to people
  transfer::Request Request;
};

// The outcome of one job.
struct JobResult {
  int Index = 0;  // 0-based place in the queue
  std::string Name;
  std::string State{kJobNotRun};
  // Also a cancelled copy's partial result. The file records are dropped once
  // the done callback has seen them.
  std::shared_ptr<const transfer::Result> Result;
  std::string Error;                               // why the job failed or did not run
  std::optional<PreflightReport> Preflight;  // the report of a preflight that refused the copy
};

struct QueueSummary {
  int64_t Jobs = 0;
  int64_t Verified = 0;
  int64_t Problems = 0;
  int64_t Failed = 0;
  int64_t Canceled = 0;
  int64_t NotRun = 0;
  int64_t Files = 0;  // over every job that has a result
  int64_t Bytes = 0;
  base::SysTime StartedAt{};
  base::SysTime CompletedAt{};
  bool Valid = false;  // at least one job, and every job verified
};

struct QueueResult {
  std::vector<JobResult> Jobs;
  QueueSummary Summary;
};

void WriteJson(base::JsonWriter& w, const JobResult& job);
void WriteJson(base::JsonWriter& w, const QueueSummary& summary);
void WriteJson(base::JsonWriter& w, const QueueResult& queue);

// One verified copy, as the queue runs it for each job.
using CopyFunc = std::function<CopyOutcome(const base::Context&, transfer::Request)>;

// Runs the jobs in order, each through `copy`. `stop_after_current` is
// asked before every job but the first; `on_start` is called just before a
// job's copy starts and `on_done` with its final result after the copy
// returned (never for a job that was not started). Only `on_done` sees a job's file records: the
// returned job results keep everything else of each copy's result. Never
// fails: every problem is in the job results.
QueueResult RunQueue(const base::Context& ctx, const CopyFunc& copy, const std::vector<Job>& jobs,
                     const std::function<bool()>& stop_after_current, bool stop_on_problem,
                     const std::function<void(int, const Job&)>& on_start,
                     const std::function<void(const JobResult&)>& on_done);

}  // namespace tallyvane::transfer
