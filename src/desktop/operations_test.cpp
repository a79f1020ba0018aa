/*
 * Tests the registry and the desktop operation calls. They cover time text and job ids, how finish
 * sorts errors into states and which results survive, and whether progress reports reach the
 * running view. Through the Desk bindings they exercise StartOperation, GetOperation,
 * LastOperation and CancelOperation: the one-running rule, forgetting beyond sixteen jobs, result
 * retention and the refusal while closing. Blocker runners are used where a job must stay running
 * until cancelled; instant runners finish with a fixed result.
 */
#include "desktop/operations.h"

#include <set>
#include <tuple>

#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

using testing::Blocker;
using testing::Desk;
using testing::RunnerGuard;
using testing::instant;


// 250 ms prints as ".25", a whole second prints no fraction, and one extra nanosecond needs all
// nine digits.
TEST(DesktopTime, ZeroIsEmptyAndFractionsLoseTrailingZeros) {
  using namespace std::chrono;
  EXPECT_EQ(desktopTime(base::SysTime{}), "");
  base::SysTime t = sys_days{2026y / 3 / 1} + 9h + 15min + 2s + 250ms;
  EXPECT_EQ(desktopTime(t), "2026-03-01T09:15:02.25Z");
  EXPECT_EQ(desktopTime(sys_days{2026y / 3 / 1} + 9h), "2026-03-01T09:00:00Z");
  EXPECT_EQ(desktopTime(t + 1ns), "2026-03-01T09:15:02.250000001Z");
}

// A hundred draws must all be well formed and all distinct.
TEST(NewJobID, ThirtyTwoLowerHexDigitsEachTimeNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = newJobID();
    ASSERT_TRUE(id);
    EXPECT_TRUE(testing::IsJobID(*id)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// IsCancellation follows the wrap chain to the sentinel rather than matching text, so an error
// that merely has the same message is not a cancellation.
TEST(Ctx, CancellationKindSurvivesWrapping) {
  EXPECT_EQ(base::ErrCanceled().Message(), "context canceled");
  EXPECT_EQ(base::ErrDeadlineExceeded().Message(), "context deadline exceeded");
  EXPECT_TRUE(IsCancellation(base::Error::Wrap("hashing x", base::ErrCanceled())));
  EXPECT_TRUE(IsCancellation(
      base::Error::Wrap("outer", base::Error::Wrap("inner", base::ErrDeadlineExceeded()))));
  EXPECT_FALSE(IsCancellation(base::Error("context canceled")));  // same text, other error

  OperationRegistry reg;
  // A result given with an error is dropped, except a checksum list's that
  // failed: the list was saved all the same.
  for (const auto& [err, kind, state, kept] :
       std::vector<std::tuple<base::Error, JobKind, std::string, bool>>{
           {base::Error::Wrap("reading a", base::ErrDeadlineExceeded()), JobKind::Hash, "cancelled", false},
           {base::Error("disk on fire"), JobKind::Hash, "failed", false},
           {base::Error("disk on fire"), JobKind::Copy, "failed", false},
           {base::Error::Wrap("reading a", base::ErrDeadlineExceeded()), JobKind::Manifest, "cancelled", false},
           {base::Error("1 item could not be read"), JobKind::Manifest, "failed", true}}) {
    // Each row needs a new id, and its begin succeeds only because the previous row's job was
    // already finished.
    auto id = newJobID().value();
    ASSERT_TRUE(reg.begin(base::Context::Background(), id, kind));
    reg.finish(id, R"({"x":1})", err);
    auto s = reg.status(id).value();
    EXPECT_EQ(Text(s.State), state);
    EXPECT_EQ(s.Error, err.Message());
    // Of the five rows, only the failed Manifest job keeps the result passed to finish.
    EXPECT_EQ(s.Result && *s.Result == R"({"x":1})", kept) << state;
  }
}

TEST(Ctx, ProgressFieldsReachTheServicesAndTheJob) {
  OperationRegistry reg;
  auto begun = reg.begin(base::Context::Background(), "a", JobKind::Hash).value();
  // The services' total-progress report arrives through ctx.progress with the whole-job flag set,
  // so WholeJob reads true.
  appliance::reportOperationTotalProgress(begun.ctx.ForServices(), "f.mov", 5, 10);
  transfer::Progress p;
  p.Phase = "copying";
  p.Destinations.resize(3);
  // Copy progress is stored beside the status, not in it, and comes back through running().
  reportCopyProgress(begun.ctx, p);
  auto running = reg.running();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].status.Source, "f.mov");
  EXPECT_EQ(running[0].status.BytesRead, 5);
  EXPECT_EQ(running[0].status.TotalBytes, 10);
  EXPECT_TRUE(running[0].status.WholeJob);
  ASSERT_TRUE(running[0].copyProgress);
  EXPECT_EQ(running[0].copyProgress->Destinations.size(), 3u);
}

// "Hash" is refused while "hash" starts. The refused kind is quoted with control characters
// escaped, and a missing kind shows as empty.
TEST(Operations, UnsupportedKindsNameTheKind) {
  Desk desk;
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "Hash"}}}), "unsupported operation \"Hash\"");
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "a\nb"}}}), "unsupported operation \"a\\nb\"");
  EXPECT_EQ(desk.fails("StartOperation", {json::object()}), "unsupported operation \"\"");
}

TEST(Operations, FreshStatusSecondStartAndCancel) {
  Desk desk;
  Blocker blocker;
  // The blocked first job stays running, so every later start meets the one-running rule until it
  // is cancelled.
  RunnerGuard guard(desk.b(), "hash", blocker.runner());
  json s = desk.start({{"kind", "hash"}, {"hash", {{"text", "x"}}}});
  ASSERT_TRUE(s.is_object());
  std::vector<std::string> keys;
  auto ordered = nlohmann::ordered_json::parse(s.dump());
  // The raw answer is parsed with ordered_json because plain json sorts its keys and would hide
  // the order WriteJson emits.
  auto raw = desk.d().Call("GetOperation", json::array({s["id"]}).dump()).value();
  ordered = nlohmann::ordered_json::parse(raw);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "state", "bytesRead", "totalBytes",
                                            "cancelRequested", "startedAt"}));
  EXPECT_TRUE(testing::IsJobID(s["id"].get<std::string>()));
  EXPECT_EQ(s["state"], "running");
  EXPECT_EQ(s["totalBytes"], -1);
  EXPECT_TRUE(testing::IsTimeText(s["startedAt"].get<std::string>())) << s["startedAt"];

  // Every kind is refused, not only the kind already running.
  for (const char* kind : {"hash", "batch", "report", "manifest", "verifyManifest", "evidence"}) {
    EXPECT_EQ(desk.fails("StartOperation", {{{"kind", kind}}}),
              "another operation is running; wait for it or cancel it")
        << kind;
  }
  std::string id = s["id"];
  // The cancel answer already shows the request while the job is still winding down.
  json c = desk.ok("CancelOperation", {id});
  EXPECT_EQ(c["cancelRequested"], true);
  json end = desk.waitEnded(id);
  EXPECT_EQ(end["state"], "cancelled");
  // The error text is the cancellation sentinel's own message.
  EXPECT_EQ(end["error"], "context canceled");
  EXPECT_TRUE(testing::IsTimeText(end["completedAt"].get<std::string>()));
  EXPECT_FALSE(end.contains("result"));
  // Cancelling a finished operation changes nothing and is no error.
  EXPECT_EQ(desk.ok("CancelOperation", {id}), end);
}

// Each start waits for the previous job to end, so all seventeen begin. The first id is then
// unknown to both Get and Cancel, each with its own message.
TEST(Operations, SeventeenthForgetsTheFirst) {
  Desk desk;
  RunnerGuard guard(desk.b(), "hash", instant(R"({"results":[]})"));
  std::vector<std::string> ids;
  for (int i = 0; i < 17; ++i) {
    json s = desk.start({{"kind", "hash"}});
    ids.push_back(s["id"]);
    EXPECT_EQ(desk.waitEnded(ids.back())["state"], "completed");
  }
  EXPECT_EQ(desk.fails("GetOperation", {ids[0]}), "operation was not found in this app session");
  EXPECT_EQ(desk.fails("CancelOperation", {ids[0]}), "operation was not found");
  for (int i = 1; i < 17; ++i) EXPECT_EQ(desk.ok("GetOperation", {ids[i]})["id"], ids[i]);
}

TEST(Operations, ReadResultsGoAndOnlyFourUnreadStay) {
  // Not started: the end of each job is not logged, so nothing reads it.
  Desk desk(false);
  RunnerGuard guard(desk.b(), "hash", instant(R"({"results":[]})"));
  OperationRegistry& reg = desk.b().operations();
  // Polling uses status, which never marks a result delivered, for up to 30000 one-millisecond
  // sleeps.
  auto runOne = [&] {
    std::string id = desk.start({{"kind", "hash"}})["id"];
    for (int i = 0; i < 30000 && reg.status(id)->State == OperationState::Running; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return id;
  };
  std::string read = runOne();
  // This read marks the result delivered, so any later begin drops it.
  json first = desk.ok("GetOperation", {read});
  EXPECT_EQ(first["result"], json::parse(R"({"results":[]})"));
  std::vector<std::string> unread;
  // None of these six is read through GetOperation, so all stay unread.
  for (int i = 0; i < 6; ++i) unread.push_back(runOne());
  // The begin of the last one dropped the read result.
  json again = desk.ok("GetOperation", {read});
  EXPECT_FALSE(again.contains("result"));
  EXPECT_EQ(again["state"], "completed");
  // Only the result goes; the job record and its timestamps remain.
  EXPECT_EQ(again["startedAt"], first["startedAt"]);
  EXPECT_EQ(again["completedAt"], first["completedAt"]);
  // Walking from the newest, unread[5] to unread[2] fill the four places and unread[1] and
  // unread[0] lose their results.
  runOne();
  // Six unread before that begin: only the four newest kept theirs.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bool(reg.status(unread[i])->Result), i >= 2) << i;
}

TEST(Operations, LastIsTheNewestRunningOrEndedAndReadsItsResult) {
  Desk desk(false);
  // With no job yet the answer is null, and the argument count is still checked.
  EXPECT_EQ(desk.d().Call("LastOperation", "[]").value(), "null");
  EXPECT_EQ(desk.fails("LastOperation", {"x"}), "LastOperation takes 0 arguments, got 1");
  RunnerGuard done(desk.b(), "hash", instant(R"({"results":[]})"));
  std::string first = desk.start({{"kind", "hash"}})["id"];
  desk.waitEnded(first);
  {
    Blocker blocker;
    // The blocked batch runner is in place only inside this scope, so the later hash starts use
    // the instant runner again.
    RunnerGuard blocked(desk.b(), "batch", blocker.runner());
    std::string second = desk.start({{"kind", "batch"}})["id"];
    json running = desk.ok("LastOperation");
    EXPECT_EQ(running["id"], second);
    EXPECT_EQ(running["kind"], "batch");
    EXPECT_EQ(running["state"], "running");
    desk.ok("CancelOperation", {second});
    EXPECT_EQ(desk.waitEnded(second)["state"], "cancelled");
    // Last reports the newest job in whatever state it ended.
    EXPECT_EQ(desk.ok("LastOperation")["state"], "cancelled");
  }
  std::string third = desk.start({{"kind", "hash"}})["id"];
  OperationRegistry& reg = desk.b().operations();
  // Polling through status leaves the third job unread until LastOperation reads it.
  for (int i = 0; i < 30000 && reg.status(third)->State == OperationState::Running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Read only here, its result is delivered as a GetOperation would leave
  // it: the next begin drops it.
  json last = desk.ok("LastOperation");
  EXPECT_EQ(last["id"], third);
  EXPECT_EQ(last["result"], json::parse(R"({"results":[]})"));
  desk.waitEnded(desk.start({{"kind", "hash"}})["id"]);
  EXPECT_FALSE(desk.ok("GetOperation", {third}).contains("result"));
}

// An unstarted Desk logs no events, yet the job runs and can still be cancelled.
TEST(Operations, BeforeStartupRunsUnderABackgroundContextThatCancelStops) {
  Desk desk(false);
  Blocker blocker;
  RunnerGuard guard(desk.b(), "hash", blocker.runner());
  std::string id = desk.start({{"kind", "hash"}})["id"];
  EXPECT_TRUE(desk.events().empty());
  desk.ok("CancelOperation", {id});
  EXPECT_EQ(desk.waitEnded(id)["state"], "cancelled");
}

TEST(Operations, ClosingRefusesEveryStart) {
  Desk desk;
  // After setClosing, a start through any entry point fails with the closing sentinel, including a
  // synchronous operation that would otherwise succeed.
  desk.b().setClosing();
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "hash"}}}),
            "Tallyvane is closing; no new work can start");
  EXPECT_EQ(desk.fails("GenerateManifest", {{{"basePath", "/tmp"}}}),
            "Tallyvane is closing; no new work can start");
  auto st = desk.b().runSyncOperation(JobKind::Manifest, [](const Ctx&) { return base::Status{}; });
  ASSERT_FALSE(st);
  // The error is compared by identity with the sentinel, not by its text.
  EXPECT_TRUE(st.error().Is(ErrClosing()));
}

TEST(Operations, MalformedMembersRefuseTheStart) {
  Desk desk;
  // A member of the wrong type refuses the start before any job is registered.
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "hash"}, {"hash", {{"path", 3}}}}}),
            "json: field \"path\" of HashRequest must be a string");
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", 5}}}), "the operation kind must be a text");
  // Only the member of the kind is read; keys not known are ignored.
  json s = desk.start(
      {{"kind", "hash"}, {"hash", {{"text", "abc"}}}, {"batch", "ignored"}, {"bogus", 1}});
  json end = desk.waitEnded(s["id"]);
  EXPECT_EQ(end["state"], "completed");
  // The result of the text member comes back inside the job's result wrapper.
  EXPECT_EQ(end["result"]["results"][0]["value"],
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tallyvane::desktop
