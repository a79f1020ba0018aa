/*
 * Tests RunQueue, which runs a list of jobs through a copy function one after another and returns
 * each job's state along with a summary. FakeCopy stands in for the copy and picks its outcome
 * from the job's first source. Jobs builds named jobs from those kinds, States flattens the
 * resulting states, and Calls records the start and done callbacks so their order and count can be
 * checked. The tests cover a preflight refusal, stopping on a problem, a stop request asked
 * between jobs, cancellation before and during a job, the release of full results between jobs,
 * and the JSON form of a queue result.
 */
#include "transfer/queue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tallyvane::transfer {
namespace {

using base::Context;

// A fake copy run for each job, chosen by the job's first source:
//   "ok"       a valid result of 2 files and 20 bytes
//   "refused"  the preflight refuses the copy
//   "bad"      a finished copy whose result is not valid
//   "broken"   an error other than cancellation
//   "cancel"   cancels the queue while copying and returns 1 copied file
class FakeCopy {
 public:
  // The cancel function is called only for a "cancel" job, so a FakeCopy built without one must
  // not be given that kind.
  explicit FakeCopy(std::function<void()> cancel = {}) {
    // The lambda captures this, so the FakeCopy must outlive the queue run. Copying is deleted
    // below because a copied func would still record into the original object.
    func = [this, cancel](const Context& ctx, Request request) -> CopyOutcome {
      // Each call is recorded before branching, so tests can count the copies that ran and check
      // the queue position each Request carried.
      calls.push_back(request);
      // at(0) requires at least one source; every job that Jobs builds has exactly one.
      const std::string kind = request.Sources.at(0);
      auto result = std::make_shared<Result>();
      if (kind == "ok" || kind == "bad") {
        result->Files = 2;
        result->Bytes = 20;
        // "bad" differs from "ok" only here, so its 2 files and 20 bytes still count in the
        // summary while its state becomes "problems".
        result->Valid = kind == "ok";
        return {result, std::nullopt};
      }
      if (kind == "refused") {
        PreflightReport report;
        report.Problems = {"/backup needs 2.0 GB but only 1.0 GB is free on / (1.0 GB short)"};
        // The refusal comes with no result; the queue is expected to keep the report in Preflight
        // and to prefix the problem with "the copy was not started: ".
        return {nullptr, MakePreflightError(report)};
      }
      if (kind == "cancel") {
        // Cancels the queue's own context before returning, so the ctx.Err() returned below holds
        // the cancellation alongside a partial result.
        cancel();
        result->Files = 1;
        result->Bytes = 7;
        result->Cancelled = true;
        return {result, *ctx.Err()};
      }
      // Any other kind, "broken" included, fails without a result and with an error that is not a
      // cancellation.
      return {nullptr, base::Error("open /cards/A003: no such file or directory")};
    };
  }
  FakeCopy(const FakeCopy&) = delete;
  FakeCopy& operator=(const FakeCopy&) = delete;

  CopyFunc func;  // what the queue is handed
  std::vector<Request> calls;
};

// Names are "A00" plus a one-based counter in order, so three kinds give A001, A002 and A003.
std::vector<Job> Jobs(std::initializer_list<std::string> kinds) {
  std::vector<Job> jobs;
  int n = 1;
  for (const auto& kind : kinds) {
    Job job;
    job.Name = "A00" + std::to_string(n++);
    job.Request.Sources = {kind};
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::vector<std::string> States(const QueueResult& q) {
  std::vector<std::string> out;
  for (const auto& j : q.Jobs) out.push_back(j.State);
  return out;
}

// Records the callbacks.
struct Calls {
  std::vector<int> started;
  // Joining the name and state lets one vector check both the order and the outcome.
  std::vector<std::string> done;  // name:state
  std::function<void(int, const Job&)> Start() {
    return [this](int i, const Job&) { started.push_back(i); };
  }
  std::function<void(const JobResult&)> Done() {
    return [this](const JobResult& r) { done.push_back(r.Name + ":" + r.State); };
  }
};

// An empty queue has zero jobs, gets no callbacks and is not valid, yet its start and completion
// times still come out in order.
TEST(RunQueue, EmptyQueueIsNotValid) {
  FakeCopy copy;
  Calls calls;
  auto q =
      RunQueue(Context::Background(), copy.func, {}, nullptr, false, calls.Start(), calls.Done());
  EXPECT_TRUE(q.Jobs.empty());
  EXPECT_EQ(q.Summary.Jobs, 0);
  EXPECT_FALSE(q.Summary.Valid);
  EXPECT_TRUE(calls.started.empty());
  EXPECT_TRUE(calls.done.empty());
  EXPECT_LE(q.Summary.StartedAt, q.Summary.CompletedAt);
}

TEST(RunQueue, RefusedJobFailsWithItsPreflightAndTheQueueGoesOn) {
  FakeCopy copy;
  Calls calls;
  auto q = RunQueue(Context::Background(), copy.func, Jobs({"ok", "refused", "ok"}), nullptr, false,
                    calls.Start(), calls.Done());
  EXPECT_EQ(States(q), (std::vector<std::string>{"verified", "failed", "verified"}));
  const JobResult& refused = q.Jobs[1];
  EXPECT_EQ(refused.Index, 1);
  EXPECT_EQ(refused.Name, "A002");
  EXPECT_EQ(refused.Error,
            "the copy was not started: /backup needs 2.0 GB but only 1.0 GB is free on / "
            "(1.0 GB short)");
  ASSERT_TRUE(refused.Preflight.has_value());
  EXPECT_EQ(refused.Preflight->Problems.size(), 1u);
  EXPECT_EQ(refused.Result, nullptr);
  EXPECT_EQ(calls.started, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(calls.done,
            (std::vector<std::string>{"A001:verified", "A002:failed", "A003:verified"}));
  EXPECT_FALSE(q.Summary.Valid);
  EXPECT_EQ(q.Summary.Verified, 2);
  EXPECT_EQ(q.Summary.Failed, 1);
  // 4 files and 40 bytes are the two verified jobs' 2 files and 20 bytes each; the refused job
  // adds nothing.
  EXPECT_EQ(q.Summary.Files, 4);
  EXPECT_EQ(q.Summary.Bytes, 40);
  // Every copy knows its place in the queue.
  ASSERT_EQ(copy.calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // queueJob is one-based, while the callback index and JobResult.Index are zero-based.
    EXPECT_EQ(copy.calls[i].queueJob, i + 1);
    EXPECT_EQ(copy.calls[i].queueJobs, 3);
  }
}

TEST(RunQueue, StopOnProblemLeavesTheRestNotRun) {
  FakeCopy copy;
  Calls calls;
  // With stop-on-problem true, the refused second job ends the run, and the third job is left
  // "not-run" with an empty error.
  auto q = RunQueue(Context::Background(), copy.func, Jobs({"ok", "refused", "ok"}), nullptr, true,
                    calls.Start(), calls.Done());
  EXPECT_EQ(States(q), (std::vector<std::string>{"verified", "failed", "not-run"}));
  EXPECT_EQ(q.Jobs[2].Error, "");
  EXPECT_EQ(calls.done.size(), 2u) << "a job that never started gets no done callback";
  EXPECT_EQ(q.Summary.NotRun, 1);

  // A "bad" result in the "problems" state stops the queue just as a failure does. The callbacks
  // here are null, which the queue must accept.
  q = RunQueue(Context::Background(), copy.func, Jobs({"bad", "ok"}), nullptr, true, nullptr,
               nullptr);
  EXPECT_EQ(States(q), (std::vector<std::string>{"problems", "not-run"}));
}

TEST(RunQueue, JobWithProblemsOrAFailureDoesNotStopTheQueue) {
  FakeCopy copy;
  auto q = RunQueue(Context::Background(), copy.func, Jobs({"bad", "broken", "ok"}), nullptr, false,
                    nullptr, nullptr);
  EXPECT_EQ(States(q), (std::vector<std::string>{"problems", "failed", "verified"}));
  EXPECT_EQ(q.Jobs[1].Error, "open /cards/A003: no such file or directory");
  EXPECT_FALSE(q.Jobs[1].Preflight.has_value());
  EXPECT_EQ(q.Summary.Problems, 1);
  EXPECT_EQ(q.Summary.Files, 4);
}

TEST(RunQueue, StopAfterCurrentIsAskedBetweenJobsOnly) {
  Calls calls;
  int asked = 0;
  bool requested = false;
  // Ignores the job kinds and returns a valid one-file result for every job.
  CopyFunc copy = [&](const Context&, Request) {
    requested = true;  // the user asks to stop while the first job runs
    auto r = std::make_shared<Result>();
    r->Valid = true;
    r->Files = 1;
    return CopyOutcome{r, std::nullopt};
  };
  auto q = RunQueue(
      Context::Background(), copy, Jobs({"ok", "ok", "ok"}),
      [&] {
        ++asked;
        return requested;
      },
      false, calls.Start(), calls.Done());
  EXPECT_EQ(States(q), (std::vector<std::string>{"verified", "not-run", "not-run"}));
  EXPECT_EQ(q.Jobs[1].Error, "");
  EXPECT_EQ(q.Jobs[2].Error, "");
  // Asked once, between the first and second job: never before the first, and never again once the
  // answer was true.
  EXPECT_EQ(asked, 1) << "not before the first job, and not once the queue has stopped";
  EXPECT_EQ(calls.started, std::vector<int>{0});
  EXPECT_EQ(q.Summary.NotRun, 2);
}

TEST(RunQueue, CancellingDuringTheSecondJobKeepsItsPartialResult) {
  // WithCancel yields a context and its cancel function. The function goes to FakeCopy, so the
  // second job cancels the queue mid-copy.
  auto [ctx, cancel] = Context::Background().WithCancel();
  FakeCopy copy(cancel);
  Calls calls;
  auto q = RunQueue(ctx, copy.func, Jobs({"ok", "cancel", "ok"}), nullptr, false, calls.Start(),
                    calls.Done());
  EXPECT_EQ(States(q), (std::vector<std::string>{"verified", "canceled", "not-run"}));
  EXPECT_EQ(q.Jobs[1].Error, "Stopped: you cancelled the copy");
  ASSERT_NE(q.Jobs[1].Result, nullptr);
  EXPECT_TRUE(q.Jobs[1].Result->Cancelled);
  EXPECT_EQ(q.Jobs[2].Error, "");
  EXPECT_EQ(calls.done, (std::vector<std::string>{"A001:verified", "A002:canceled"}));
  EXPECT_EQ(q.Summary.Canceled, 1);
  EXPECT_EQ(q.Summary.NotRun, 1);
  // 3 files are the verified job's 2 plus the cancelled job's 1; 27 bytes are 20 plus 7.
  EXPECT_EQ(q.Summary.Files, 3) << "the cancelled job's copied file counts";
  EXPECT_EQ(q.Summary.Bytes, 27);
  EXPECT_FALSE(q.Summary.Valid);
}

TEST(RunQueue, CancelledBeforeAJobStartsMarksOnlyThatJob) {
  FakeCopy copy;
  Calls calls;
  auto [ctx, cancel] = Context::Background().WithCancel();
  // Cancelled before RunQueue starts: the first job is marked "canceled" without calling the copy
  // or any callback, and the rest are "not-run".
  cancel();
  auto q =
      RunQueue(ctx, copy.func, Jobs({"ok", "ok"}), nullptr, false, calls.Start(), calls.Done());
  EXPECT_EQ(States(q), (std::vector<std::string>{"canceled", "not-run"}));
  EXPECT_EQ(q.Jobs[0].Error, "Not started: you cancelled the copy");
  EXPECT_TRUE(calls.started.empty());
  EXPECT_TRUE(calls.done.empty());
  EXPECT_TRUE(copy.calls.empty());
}

TEST(RunQueue, CancellationErrorWithoutACancelledContextIsAFailure) {
  // The copy reports a cancellation error while the context was never cancelled. Each job
  // therefore fails with that error's own message, and the queue goes on to the next.
  CopyFunc copy = [](const Context&, Request) { return CopyOutcome{nullptr, base::ErrCanceled()}; };
  auto q =
      RunQueue(Context::Background(), copy, Jobs({"x", "ok"}), nullptr, false, nullptr, nullptr);
  EXPECT_EQ(States(q), (std::vector<std::string>{"failed", "failed"}));
  EXPECT_EQ(q.Jobs[0].Error, "context canceled");
}

// Stop-on-problem is true, but nothing goes wrong, so every job runs and the queue is valid.
TEST(RunQueue, AllVerifiedIsValid) {
  FakeCopy copy;
  auto q = RunQueue(Context::Background(), copy.func, Jobs({"ok", "ok"}), nullptr, true, nullptr,
                    nullptr);
  EXPECT_TRUE(q.Summary.Valid);
  EXPECT_EQ(q.Summary.Jobs, 2);
  EXPECT_EQ(q.Summary.Verified, 2);
}

TEST(RunQueue, AFinishedJobKeepsItsResultWithoutTheFileRecords) {
  // Each result has three records and one issue and is never marked Valid, so every job ends in
  // "problems".
  CopyFunc copy = [](const Context&, Request request) -> CopyOutcome {
    auto result = std::make_shared<Result>();
    result->Sources = request.Sources;
    for (int i = 0; i < 3; ++i) {
      result->Records.push_back(
          {.Path = fmt::format("A001/{}.mov", i), .Size = 4, .Hashes = {{"xxh128", "00"}}});
    }
    result->Issues.push_back({.Path = "A001/x.mov", .Problem = "could not be read"});
    result->Files = 3;
    result->Bytes = 12;
    return {result, std::nullopt};
  };
  std::vector<size_t> seen;  // records the done callback saw
  std::vector<std::weak_ptr<const Result>> full;
  std::vector<bool> heldAtNextStart;
  auto q = RunQueue(
      Context::Background(), copy, Jobs({"a", "b", "c"}), nullptr, false,
      [&](int, const Job&) {
        // As each later job starts, a weak pointer shows whether the previous job's full result is
        // still alive; expired means the queue has already released it.
        if (!full.empty()) heldAtNextStart.push_back(!full.back().expired());
      },
      [&](const JobResult& r) {
        // The done callback still sees all three records, before the queue trims them.
        seen.push_back(r.Result->Records.size());
        full.push_back(r.Result);
      });
  EXPECT_EQ(heldAtNextStart, (std::vector<bool>{false, false}))
      << "a card's full result is released before the next card starts";
  EXPECT_EQ(seen, (std::vector<size_t>{3, 3, 3})) << "the reports are made from every record";
  ASSERT_EQ(q.Jobs.size(), 3u);
  for (const JobResult& j : q.Jobs) {
    ASSERT_NE(j.Result, nullptr) << j.Name;
    // The kept result loses its records but keeps its counts and issues.
    EXPECT_TRUE(j.Result->Records.empty()) << j.Name;
    EXPECT_EQ(j.Result->Files, 3) << j.Name;
    EXPECT_EQ(j.Result->Bytes, 12) << j.Name;
    EXPECT_EQ(j.Result->Issues.size(), 1u) << j.Name << ": the problems stay";
    EXPECT_EQ(j.State, "problems") << j.Name;
  }
  // 9 files and 36 bytes are three jobs of 3 files and 12 bytes each.
  EXPECT_EQ(q.Summary.Files, 9);
  EXPECT_EQ(q.Summary.Bytes, 36);
  EXPECT_EQ(q.Summary.Problems, 3);
}

TEST(QueueResult, Json) {
  QueueResult q;
  // A failed job with an empty preflight report. The second job sets only its index and name, and
  // it serialises as "not-run" with no error or preflight keys.
  JobResult done{.Index = 0, .Name = "A001", .State = std::string(kJobFailed), .Error = "e"};
  done.Preflight = PreflightReport{};
  q.Jobs.push_back(done);
  q.Jobs.push_back(JobResult{.Index = 1, .Name = "A002"});
  q.Summary.Jobs = 2;
  q.Summary.Failed = 1;
  q.Summary.NotRun = 1;
  // The summary's times are left at their defaults, which the expected JSON shows as the epoch.
  base::JsonWriter w;
  WriteJson(w, q);
  EXPECT_EQ(
      w.Take(),
      R"({"jobs":[{"index":0,"name":"A001","state":"failed","error":"e","preflight":)"
      R"({"files":0,"bytes":0,"sources":null,"destinations":null,"problems":null,"ok":false}},)"
      R"({"index":1,"name":"A002","state":"not-run"}],"summary":{"jobs":2,"verified":0,)"
      R"("problems":0,"failed":1,"canceled":0,"notRun":1,"files":0,"bytes":0,)"
      R"("startedAt":"1970-01-01T00:00:00Z","completedAt":"1970-01-01T00:00:00Z",)"
      R"("valid":false}})");
}

}  // namespace
}  // namespace tallyvane::transfer
