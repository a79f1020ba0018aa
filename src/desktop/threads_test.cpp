// The registry and the writer gate from eight threads at once (run under
// ThreadSanitizer with scripts/build tsan desktop_test).
#include <set>

#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

using testing::Desk;
using testing::RunnerGuard;

// Drives the operation registry and the writer gate from eight threads at once. The first test
// swaps in a hash runner that reports progress 20 times and stops early on cancel. Each thread
// then starts, lists, polls and sometimes cancels operations 60 times, sharing the newest started
// id through a list guarded by a mutex. The second test has eight threads take and release a bare
// WriterGate 500 times each, recording the most holders ever seen at once.
TEST(Threads, StartPollCancelFromEightThreads) {
  Desk desk;
  RunnerGuard guard(desk.b(), "hash", [](DesktopBindings&, const json&) -> base::Result<OperationWork> {
    return [](const Ctx& ctx) -> OperationOutcome {
      for (int i = 0; i < 20 && !ctx.context.Done(); ++i) {
        appliance::reportOperationProgress(ctx.ForServices(), "f", i, 20);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      // A cancelled run answers with the context's error, so it ends as cancelled rather than
      // completed.
      if (auto e = ctx.context.Err()) return {"", *e};
      return {R"({"results":[]})", std::nullopt};
    };
  });
  std::mutex mu;
  std::vector<std::string> started;
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        auto r = desk.d().Call("StartOperation", R"([{"kind":"hash"}])");
        if (r) {
          std::lock_guard lock(mu);
          started.push_back(json::parse(*r)["id"]);
        } else {
          // Only one operation runs at a time, so a start made while another runs is refused with
          // this text.
          EXPECT_EQ(r.error().Message(), "another operation is running; wait for it or cancel it");
          ++refusals;
        }
        std::string last;
        {
          std::lock_guard lock(mu);
          // The newest id may belong to another thread's job.
          if (!started.empty()) last = started.back();
        }
        auto a = desk.d().Call("ActiveJobs", "[]");
        ASSERT_TRUE(a);
        EXPECT_LE(json::parse(*a)["jobs"].size(), 1u);  // one operation at a time
        if (!last.empty()) {
          // Threads 0, 3 and 6 cancel; the others only poll.
          if (t % 3 == 0) (void)desk.d().Call("CancelOperation", json::array({last}).dump());
          (void)desk.d().Call("GetOperation", json::array({last}).dump());
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_FALSE(started.empty());
  // No status lost: every job still remembered has ended in a final state.
  std::set<std::string> ids(started.begin(), started.end());
  EXPECT_EQ(ids.size(), started.size());
  int remembered = 0;
  for (const std::string& id : started) {
    auto r = desk.d().Call("GetOperation", json::array({id}).dump());
    if (!r) continue;
    ++remembered;
    json end = desk.waitEnded(id);
    EXPECT_TRUE(end["state"] == "completed" || end["state"] == "cancelled") << end.dump();
  }
  // The registry is expected to keep at most 16 statuses: for example, 40 starts leave 16 ids
  // answering, while 5 starts leave all 5.
  EXPECT_EQ(remembered, std::min<int>(16, static_cast<int>(started.size())));
}

TEST(Threads, TheGateHasOneHolderAtATime) {
  WriterGate gate;
  std::atomic<int> holders{0};
  std::atomic<int> maxHolders{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const JobKind kinds[] = {JobKind::Copy, JobKind::MHLCreate, JobKind::Queue};
      for (int i = 0; i < 500; ++i) {
        auto release = gate.acquire(kinds[(t + i) % 3], std::to_string(t) + ":" + std::to_string(i));
        if (!release) continue;
        int now = ++holders;
        int seen = maxHolders.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once the maximum is at
        // least now.
        while (now > seen && !maxHolders.compare_exchange_weak(seen, now)) {
        }
        ++taken;
        // The count drops before the release, so the next holder never sees a stale 1. The release
        // is then called twice, and the second call must leave the gate untouched.
        --holders;
        (*release)();
        (*release)();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(maxHolders.load(), 1);
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(gate.holder().first, "");
}

}  // namespace
}  // namespace tallyvane::desktop
