
/*
 * Tests the jobs view through the dispatcher and the bindings: the empty status, an operation
 * listed beside a copy queue, percent derivation, the copy-progress overlay, sort order,
 * jobs-changed events and log lines, and stopping all jobs against a deadline. Operations run
 * through runners installed by RunnerGuard, mostly Blockers, so the test decides when their work
 * ends. A copy queue is put straight into the registry by RunningQueue. Tests that start work wait
 * for it to end before their Desk is destroyed.
 */
#include "desktop/copy_queue_registry.h"
#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

using testing::Blocker;
using testing::Desk;
using testing::LogCapture;
using testing::RunnerGuard;
using testing::instant;

// A running copy queue put straight into the bindings' registry: its cancel
// only notes that it was asked, and it ends when the test says so.
struct RunningQueue {
  std::shared_ptr<CopyQueue> queue = std::make_shared<CopyQueue>();
  // The cancel callback holds its own reference to this flag and only sets it, so a test can see
  // that a cancel was asked without the queue stopping.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

  // Enters the queue as running, adding both the table entry and the order entry under reg.mu, as
  // one registry change.
  RunningQueue(DesktopBindings& b, base::SysTime started) : reg(b.copyQueues()) {
    queue->status.ID = "q1";
    queue->status.State = QueueState::Running;
    // The StartedAt text and the started time value come from one instant, because sorting and the
    // log order use the time value.
    queue->status.StartedAt = desktopTime(started);
    queue->started = started;
    queue->cancel = [flag = cancelled] { *flag = true; };
    std::lock_guard lock(reg.mu);
    reg.table["q1"] = queue;
    reg.order.push_back("q1");
  }
  // The final state is set under the registry lock before done is signalled, so anything woken by
  // the signal reads Cancelled.
  void end() {
    {
      std::lock_guard lock(reg.mu);
      queue->status.State = QueueState::Cancelled;
    }
    queue->done->Set();
  }
  // A reference into the bindings' registry, valid only while the Desk that owns those bindings
  // lives.
  CopyQueueRegistry& reg;
};

TEST(ActiveJobs, IdleIsExactlyTheEmptyStatus) {
  Desk desk;
  auto r = desk.d().Call("ActiveJobs", "[]");
  ASSERT_TRUE(r);
  // With no jobs the answer is exactly this text, keys included in this order. After setClosing
  // only closing changes, and CancelActiveJobs with nothing running answers the same shape.
  EXPECT_EQ(*r, R"({"running":false,"writing":false,"closing":false,"jobs":[]})");
  desk.b().setClosing();
  EXPECT_EQ(desk.d().Call("CancelActiveJobs", "[]").value(),
            R"({"running":false,"writing":false,"closing":true,"jobs":[]})");
}

TEST(ActiveJobs, HashBesideAWritingQueueIsListedAfterIt) {
  Desk desk;
  Blocker blocker;
  // Still running when the answer to the cancel is made, however fast the
  // cancel would otherwise end it.
  blocker.ignoreCancel = true;
  RunnerGuard guard(desk.b(), "hash", blocker.runner());
  json s = desk.start({{"kind", "hash"}});
  // A job cancelled before its work begins ends at once; this one must be
  // at work already.
  blocker.waitEntered();
  // The queue started one second after now, so by start time alone it would come second; it is
  // listed first because it writes and the hash does not.
  RunningQueue queue(desk.b(), base::Now() + std::chrono::seconds(1));  // started later
  json a = desk.ok("ActiveJobs");
  EXPECT_EQ(a["running"], true);
  EXPECT_EQ(a["writing"], true);
  ASSERT_EQ(a["jobs"].size(), 2u);
  EXPECT_EQ(a["jobs"][0]["source"], "queue");
  EXPECT_EQ(a["jobs"][1]["id"], s["id"]);
  EXPECT_EQ(a["jobs"][1]["source"], "operation");
  EXPECT_EQ(a["jobs"][1]["label"], "Hashing");
  EXPECT_EQ(a["jobs"][1]["writing"], false);
  // The blocker reports no progress, so the total stays -1 and the percent follows it.
  EXPECT_EQ(a["jobs"][1]["percent"], -1);
  EXPECT_EQ(a["jobs"][1]["bytesTotal"], -1);

  // Cancelling all answers at once, with the flags set, and waits for nothing.
  json c = desk.ok("CancelActiveJobs");
  EXPECT_TRUE(queue.cancelled->load());
  EXPECT_EQ(c["jobs"][1]["cancelRequested"], true);
  // Ending the queue and releasing the blocker let both jobs finish before the Desk is torn down.
  queue.end();
  blocker.released = true;
  desk.waitEnded(s["id"]);
}

TEST(ActiveJobs, PercentFromTheLastReport) {
  struct Case {
    int64_t done, total;
    double percent;
  } cases[] = {{0, 0, 0}, {5, -1, -1}, {50, 200, 25}, {300, 200, 100}};
  for (const Case& c : cases) {
    // A fresh Desk for each case, so the only job listed is this case's.
    Desk desk;
    std::atomic<bool> reported{false}, release{false};
    RunnerGuard guard(desk.b(), "hash", [&](DesktopBindings&, const json&) -> base::Result<OperationWork> {
      // c is captured by value and the flags by reference. The references stay valid because the
      // case waits for the job to end before the loop moves on.
      return [&, c](const Ctx& ctx) -> OperationOutcome {
        appliance::reportOperationProgress(ctx.ForServices(), "clip.mov", c.done, c.total);
        reported = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
      };
    });
    std::string id = desk.start({{"kind", "hash"}})["id"];
    while (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    json job = desk.ok("ActiveJobs")["jobs"][0];
    EXPECT_EQ(job["percent"].get<double>(), c.percent) << c.done << "/" << c.total;
    EXPECT_EQ(job["path"], "clip.mov");
    json st = desk.ok("GetOperation", {id});
    EXPECT_EQ(st["source"], "clip.mov");
    EXPECT_FALSE(st.contains("wholeJob"));
    release = true;
    desk.waitEnded(id);
  }
}

TEST(ActiveJobs, CopyProgressOverlaysTheOperationFigures) {
  ActiveJob j;
  j.Destinations = 2;
  transfer::Progress p;
  p.Phase = "verifying";
  p.Path = "A001/clip.mov";
  p.FilesDone = 3;
  p.FilesTotal = 9;
  p.BytesRead = 100;
  p.BytesTotal = 400;
  p.Percent = 12.5;
  p.BytesPerSecond = 1e6;
  p.SecondsRemaining = 7;
  // Three destination slots replace the job's 2, as the destinations value in the JSON shows.
  p.Destinations.resize(3);
  OverlayCopyProgress(j, p);
  base::JsonWriter w;
  WriteJson(w, j);
  // The overlay supplies phase, path, percent, file and byte counts, rate and time left; id, kind
  // and startedAt keep the job's empty values.
  EXPECT_EQ(w.str(),
            R"({"id":"","source":"","kind":"","label":"","writing":false,"phase":"verifying",)"
            R"("path":"A001/clip.mov","percent":12.5,"filesDone":3,"filesTotal":9,"bytesDone":100,)"
            R"("bytesTotal":400,"destinations":3,"bytesPerSecond":1000000,"secondsRemaining":7,)"
            R"("cancelRequested":false,"startedAt":""})");
}

TEST(ActiveJobs, SortedByStartInstantNotByText) {
  using namespace std::chrono;
  base::SysTime second = sys_days{2026y / 3 / 1} + 9h + 15min + 2s;
  ActiveJob later, earlier, writer;
  later.ID = "later";
  later.started = second + 500ms;  // "…02.5Z"
  earlier.ID = "earlier";
  earlier.started = second;  // "…02Z": earlier, yet after "…02.5Z" as text
  writer.ID = "writer";
  writer.Writing = true;
  writer.started = second + 900ms;
  for (ActiveJob* j : {&later, &earlier, &writer}) j->StartedAt = desktopTime(j->started);
  // Checks that the text order really is the reverse of the time order, so the sort below must use
  // the time value to pass.
  ASSERT_GT(earlier.StartedAt, later.StartedAt);
  std::vector<ActiveJob> jobs = {later, earlier, writer};
  SortActiveJobs(jobs);
  // The writing job comes first though it started last; the other two follow by start instant.
  EXPECT_EQ(jobs[0].ID, "writer");
  EXPECT_EQ(jobs[1].ID, "earlier");
  EXPECT_EQ(jobs[2].ID, "later");
}

TEST(JobsChanged, EventsAndLogLinesAtStartAndEnd) {
  LogCapture log;
  Desk desk;
  // Each job waits for the start notice, so the notice sees it running.
  Blocker hashWork, batchWork;
  RunnerGuard hash(desk.b(), "hash", hashWork.runner());
  RunnerGuard batch(desk.b(), "batch", [&](DesktopBindings& b, const json& j) -> base::Result<OperationWork> {
    // Wraps a blocker's work and then answers an error, so this job's end is logged as failed with
    // that message.
    auto inner = batchWork.runner()(b, j).value();
    return [inner](const Ctx& ctx) -> OperationOutcome {
      inner(ctx);
      return {"", base::Error("no inputs")};
    };
  });
  std::string ok = desk.start({{"kind", "hash"}})["id"];
  hashWork.released = true;
  desk.waitEnded(ok);
  std::string bad = desk.start({{"kind", "batch"}})["id"];
  batchWork.released = true;
  desk.waitEnded(bad);
  // The end notice runs after the state is set: wait for it (30 s at most).
  for (int i = 0; i < 15000 && log.text().find("Finished: Hashing files") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::string text = log.text();
  // The log file writes long tokens such as job ids as "<redacted>".
  auto has = [&](const std::string& a, const std::string& id, const std::string& b) {
    // Either the plain id or its redacted form counts. The two lookups are joined, so an empty
    // result means neither line was found.
    return testing::LineWith(text, a + id + b) + testing::LineWith(text, a + "<redacted>" + b);
  };
  EXPECT_NE(has("Started: Hashing (hash ", ok, ")").find("INFO"), std::string::npos) << text;
  EXPECT_NE(has("Finished: Hashing (hash ", ok, "): completed").find("INFO"), std::string::npos)
      << text;
  EXPECT_NE(has("Started: Hashing files and folders (batch ", bad, ")"), "") << text;
  EXPECT_NE(has("Finished: Hashing files and folders (batch ", bad, "): failed: no inputs")
                .find("WARN"),
            std::string::npos)
      << text;

  auto events = desk.events();
  // Four notices, two for each job as it starts and ends, each carrying a jobs list; the last
  // shows everything idle.
  ASSERT_EQ(events.size(), 4u);
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "tallyvane:jobs-changed");
    EXPECT_TRUE(json::parse(payload).contains("jobs"));
  }
  EXPECT_EQ(json::parse(events[0].second)["jobs"][0]["id"], ok);
  EXPECT_EQ(events.back().second, R"({"running":false,"writing":false,"closing":false,"jobs":[]})");
}

TEST(JobsChanged, NothingGoesOutBeforeStartup) {
  LogCapture log;
  // Desk(false) leaves the bindings before startup, so notifyJobsChanged returns before logging or
  // emitting anything.
  Desk desk(false);
  RunnerGuard hash(desk.b(), "hash", instant(R"({"results":[]})"));
  std::string id = desk.start({{"kind", "hash"}})["id"];
  desk.waitEnded(id);
  EXPECT_TRUE(desk.events().empty());
  EXPECT_EQ(log.text().find("Started:"), std::string::npos);
}

TEST(StopAllJobs, GivesUpAtTheDeadlineAndShutdownLogsIt) {
  Desk desk;
  Blocker stubborn;
  stubborn.ignoreCancel = true;
  RunnerGuard guard(desk.b(), "hash", stubborn.runner());
  std::string id = desk.start({{"kind", "hash"}})["id"];
  stubborn.waitEntered();
  // With a 100 ms limit and a job that ignores cancel, the stop fails with the deadline as its
  // cause, yet the bindings are already closing and the job's cancel flag is set.
  auto st = desk.b().ShutdownDesktop(std::chrono::milliseconds(100));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "a cancelled job did not stop in time: context deadline exceeded");
  EXPECT_TRUE(st.error().Is(base::ErrDeadlineExceeded()));
  EXPECT_TRUE(desk.b().closing());
  EXPECT_EQ(desk.ok("GetOperation", {id})["cancelRequested"], true);
  // Once closing, any new start is refused with this text.
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "hash"}}}),
            "Tallyvane is closing; no new work can start");
  stubborn.released = true;
  EXPECT_EQ(desk.waitEnded(id)["state"], "cancelled");
  // Everything stopped: the next stop finds nothing to wait for.
  EXPECT_TRUE(desk.b().stopAllJobs(base::Context::Background()));
}

}  // namespace
}  // namespace tallyvane::desktop
