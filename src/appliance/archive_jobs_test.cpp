/*
 * Runs the facade's background archive jobs end to end inside a sandbox: add, check and rebuild
 * jobs, job states and errors, the cap on the job table, cancelling, shutdown, notices for
 * findings, and thread joining. The fixture's helpers chain together. Footage writes clip files,
 * AddRequest and Request build requests, Run starts a job and expects it to come back queued, and
 * Wait polls GetArchiveJob until the job carries a completion time. The thread checks count
 * entries under /proc/self/task, so they depend on Linux's proc filesystem.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "appliance/facade.h"
#include "appliance/test_support.h"
#include "archive/errors.h"
#include "archive/locks.h"
#include "archive/texts.h"

namespace tallyvane::appliance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// box is declared before facade, so the sandbox exists before the facade is built and is destroyed
// after it.
struct ArchiveJobsTest : ::testing::Test {
  testing::Sandbox box;
  ServiceFacade facade;

  // Writes `files` clips named clip0.mov, clip1.mov and so on under footage/<name>, each with its
  // own content ("frame 0", "frame 1", ...). With the default of 3 the folder holds three files.
  // The tests pass 3000 to keep an add job busy while they cancel it or shut down.
  fs::path Footage(const std::string& name, int files = 3) {
    fs::path root = box.root() / "footage" / name;
    for (int i = 0; i < files; ++i) {
      tallyvane::testing::WriteText(root / ("clip" + std::to_string(i) + ".mov"),
                                    "frame " + std::to_string(i));
    }
    return root;
  }
  // An add request carries no folder ID, only a FolderSpec with the name and root path.
  ArchiveJobRequest AddRequest(const std::string& name, const fs::path& root) {
    ArchiveJobRequest r;
    r.Kind = "add";
    r.Spec = archive::FolderSpec{};
    r.Spec->Name = name;
    r.Spec->Root = root.string();
    return r;
  }
  // A check or rebuild names its folder by ID alone; tests pass blank or unknown IDs here to reach
  // the validation and failure paths.
  ArchiveJobRequest Request(const std::string& kind, const std::string& id) {
    ArchiveJobRequest r;
    r.Kind = kind;
    r.FolderID = id;
    return r;
  }
  // The loop's step sleeps 5 ms between polls for up to 60 s. It stops when a lookup fails, which
  // records a failure and yields an empty status, or when CompletedAt is set. A timeout records a
  // failure and also yields an empty status.
  ArchiveJobStatus Wait(const std::string& id) {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      auto s = facade.GetArchiveJob(id);
      if (!s) ADD_FAILURE() << s.error().Message();
      if (!s || s->CompletedAt) return s ? *s : ArchiveJobStatus{};
    }
    ADD_FAILURE() << "job " << id << " did not finish";
    return {};
  }
  // A start answers before the job runs, so the returned status must still be Queued with no
  // completion time; the finished status comes from Wait.
  ArchiveJobStatus Run(const ArchiveJobRequest& r) {
    auto started = facade.StartArchiveJob(r);
    if (!started) {
      ADD_FAILURE() << started.error().Message();
      return {};
    }
    EXPECT_EQ(started->State, ArchiveJobState::Queued);
    EXPECT_FALSE(started->CompletedAt);
    return Wait(started->ID);
  }
  // Adds a folder of three fresh clips and returns its ID, so later checks have something to
  // examine.
  std::string AddFolder(const std::string& name) {
    ArchiveJobStatus s = Run(AddRequest(name, Footage(name)));
    EXPECT_EQ(s.State, ArchiveJobState::Completed) << s.Error;
    return s.FolderID;
  }
};

// An add reports a build of 3 files and a 16-character folder ID inside a 32-character job ID. A
// check reports a Summary and no Build, and a rebuild reports a Build again. A rebuild of an
// unknown folder is still accepted and fails later as a job.
TEST_F(ArchiveJobsTest, AddCheckAndRebuildComplete) {
  ArchiveJobStatus add = Run(AddRequest("Masters", Footage("Masters")));
  EXPECT_EQ(add.State, ArchiveJobState::Completed) << add.Error;
  EXPECT_EQ(add.Kind, ArchiveJobKind::Add);
  ASSERT_TRUE(add.Build);
  EXPECT_EQ(add.FolderID, add.Build->Folder.ID);
  EXPECT_EQ(add.FolderID.size(), 16u);
  EXPECT_EQ(add.Build->Files, 3);
  EXPECT_EQ(add.Progress.FilesDone, 3);  // the last progress the archive reported
  EXPECT_FALSE(add.Summary);
  EXPECT_EQ(add.ID.size(), 32u);
  EXPECT_LE(add.CreatedAt, *add.CompletedAt);
  // The completion time is also the job's last update.
  EXPECT_EQ(add.UpdatedAt, *add.CompletedAt);

  ArchiveJobStatus check = Run(Request("check", add.FolderID));
  EXPECT_EQ(check.State, ArchiveJobState::Completed) << check.Error;
  ASSERT_TRUE(check.Summary);
  EXPECT_EQ(Text(check.Summary->Verdict), "clean");
  // The trigger matches the Via that archive_ops.cpp opens the facade's shared store with.
  EXPECT_EQ(check.Summary->Trigger, "desktop app");
  EXPECT_FALSE(check.Build);

  ArchiveJobStatus rebuild = Run(Request("rebuild", add.FolderID));
  EXPECT_EQ(rebuild.State, ArchiveJobState::Completed) << rebuild.Error;
  ASSERT_TRUE(rebuild.Build);
  EXPECT_EQ(rebuild.Build->Files, 3);

  // Run succeeds here, so an unknown ID is not refused at start; it ends as a Failed job whose
  // Error names the ID.
  ArchiveJobStatus missing = Run(Request("rebuild", "no such folder"));
  EXPECT_EQ(missing.State, ArchiveJobState::Failed);
  EXPECT_EQ(missing.Error, "no watched folder by that name: \"no such folder\"");
  EXPECT_FALSE(missing.Build);
}

// Validation happens at start and depends on the kind. An add needs its spec, a whitespace-only ID
// counts as no folder, and kinds match case-sensitively, so "Check" is refused.
TEST_F(ArchiveJobsTest, RequestsAreCheckedByKind) {
  struct Case {
    ArchiveJobRequest request;
    const char* want;
  };
  for (const Case& c : {Case{Request("add", ""), "adding a folder needs its name and location"},
                        Case{Request("check", "  "), "choose a folder"},
                        Case{Request("rebuild", ""), "choose a folder"},
                        Case{Request("Check", "x"),
                             "an archive job adds, checks or rebuilds a folder, not \"Check\""}}) {
    auto r = facade.StartArchiveJob(c.request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

// Another holder keeps the folder's check.lock, so the check ends Busy, not Failed, and its
// message names the folder rather than its ID.
TEST_F(ArchiveJobsTest, ACheckOfABusyFolderEndsBusy) {
  std::string id = AddFolder("Masters");
  auto store = facade.OpenArchiveStore({});
  ASSERT_TRUE(store);
  archive::LockInfo holder{.PID = 7, .By = "sched", .Via = "scheduled task", .What = "checking"};
  // A 0 ms wait takes the lock at once or fails. `lock` holds it until the test ends, which covers
  // the whole check job.
  auto lock = archive::acquire(store->folderDir(id) + "/check.lock", 0ms, holder);
  ASSERT_TRUE(lock);
  ArchiveJobStatus s = Run(Request("check", id));
  EXPECT_EQ(s.State, ArchiveJobState::Busy);
  EXPECT_EQ(s.Error, "a check of \"Masters\" is already running");
  EXPECT_FALSE(s.Summary);
}

// While one job is unfinished, any other start is refused outright, even for a different folder.
// Cancelling sets CancelRequested, and the job ends Cancelled with no build and no folder ID.
// Unknown IDs give different messages from CancelArchiveJob and GetArchiveJob.
TEST_F(ArchiveJobsTest, OneUnfinishedJobAndCancelling) {
  fs::path big = Footage("Big", 3000);
  auto started = facade.StartArchiveJob(AddRequest("Big", big));
  ASSERT_TRUE(started);
  auto second = facade.StartArchiveJob(Request("check", "other"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(),
            "another archive operation is running; wait for it or cancel it");
  auto cancelled = facade.CancelArchiveJob(started->ID);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->CancelRequested);
  ArchiveJobStatus s = Wait(started->ID);
  EXPECT_EQ(s.State, ArchiveJobState::Cancelled) << s.Error;
  EXPECT_TRUE(s.CancelRequested);
  EXPECT_FALSE(s.Build);
  EXPECT_EQ(s.FolderID, "");

  // A finished job comes back unchanged.
  auto again = facade.CancelArchiveJob(started->ID);
  ASSERT_TRUE(again);
  // An unchanged UpdatedAt shows that the second cancel did not touch the record.
  EXPECT_EQ(again->UpdatedAt, s.UpdatedAt);
  EXPECT_EQ(again->State, ArchiveJobState::Cancelled);
  EXPECT_EQ(facade.CancelArchiveJob("nope").error().Message(), "archive operation not found");
  EXPECT_EQ(facade.GetArchiveJob("nope").error().Message(),
            "archive operation not found; Tallyvane may have restarted");
}

// Each job is waited on before the next starts, so the one-unfinished-job rule never refuses.
// After 33 jobs only the first is gone, so the table holds the 32 most recent.
TEST_F(ArchiveJobsTest, The33rdJobEvictsTheEarliest) {
  std::vector<std::string> ids;
  for (int i = 0; i < 33; ++i) {
    auto started = facade.StartArchiveJob(Request("check", "missing"));
    ASSERT_TRUE(started) << started.error().Message();
    ids.push_back(started->ID);
    EXPECT_EQ(Wait(started->ID).State, ArchiveJobState::Failed);
  }
  EXPECT_EQ(facade.GetArchiveJob(ids[0]).error().Message(),
            "archive operation not found; Tallyvane may have restarted");
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(facade.GetArchiveJob(ids[i])) << i;
}

// Shutdown with a job running returns only after that job is completed and Cancelled. From then on
// every kind of start is refused with the closing message, including adds that would otherwise be
// valid.
TEST_F(ArchiveJobsTest, ShutdownCancelsAndThenRefusesEveryStart) {
  auto started = facade.StartArchiveJob(AddRequest("Big", Footage("Big", 3000)));
  ASSERT_TRUE(started);
  ASSERT_TRUE(facade.ShutdownArchiveJobs(base::Context::Background()));
  auto s = facade.GetArchiveJob(started->ID);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->CompletedAt);
  EXPECT_EQ(s->State, ArchiveJobState::Cancelled);
  EXPECT_FALSE(s->CancelRequested);  // shutdown cancels without asking
  for (const auto& r : {AddRequest("x", Footage("x")), Request("check", "x")}) {
    auto refused = facade.StartArchiveJob(r);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(), "Tallyvane is closing");
  }
}

// The context is cancelled before shutdown is called, so the shutdown either finds the job already
// ended or gives up with ErrCanceled. The final Wait still requires the job to reach completion.
TEST_F(ArchiveJobsTest, ShutdownEndsWithItsContext) {
  auto started = facade.StartArchiveJob(AddRequest("Big", Footage("Big", 3000)));
  ASSERT_TRUE(started);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto st = facade.ShutdownArchiveJobs(ctx);
  // Either the job already ended or the wait gave up with the context.
  if (!st) {
    EXPECT_TRUE(st.error().Is(base::ErrCanceled()));
  }
  Wait(started->ID);
}

// Three checks, of which two find changed files, plus an add job are passed together. One notice
// names only the two folders with findings, and the add and the clean check are left out. A second
// call with the same IDs sends nothing and reports false.
TEST_F(ArchiveJobsTest, FinishedChecksWithFindingsAreAnnouncedOnce) {
  std::string a = AddFolder("Alpha");
  std::string b = AddFolder("Beta");
  std::string c = AddFolder("Clean");
  for (const char* name : {"Alpha", "Beta"}) {
    // Overwriting clip0 changes a baselined file, so each later check of these folders has a
    // finding.
    tallyvane::testing::WriteText(box.root() / "footage" / name / "clip0.mov", "changed!");
  }
  std::vector<std::string> checks;
  for (const auto& id : {a, b, c}) {
    ArchiveJobStatus s = Run(Request("check", id));
    checks.push_back(s.ID);
  }
  auto add = facade.StartArchiveJob(AddRequest("Later", Footage("Later")));
  ASSERT_TRUE(add);
  checks.push_back(add->ID);
  Wait(add->ID);

  std::vector<std::pair<std::string, std::string>> sent;
  archive::Notifier notify = [&](const std::string& title, const std::string& body) {
    sent.emplace_back(title, body);
    return base::Status();
  };
  auto first = facade.ArchiveNotifyFinished(checks, notify);
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "Archive checks: problems in 2 folders");
  EXPECT_EQ(sent[0].second,
            "Problems were found in \"Alpha\", \"Beta\". Open Tallyvane to review.");
  auto second = facade.ArchiveNotifyFinished(checks, notify);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(sent.size(), 1u);
}

// A single check with findings is announced with the archive's own NotificationText. A failing
// notifier's error comes back as the result, but the job still counts as announced. Later calls,
// including one with an unknown ID and a null notifier, report false.
TEST_F(ArchiveJobsTest, OneCheckWithFindingsUsesTheArchiveNotice) {
  std::string a = AddFolder("Alpha");
  tallyvane::testing::WriteText(box.root() / "footage/Alpha/clip1.mov", "changed!");
  ArchiveJobStatus s = Run(Request("check", a));
  ASSERT_TRUE(s.Summary);
  archive::Notification want = archive::NotificationText(false, *s.Summary);
  std::vector<std::string> sent;
  auto failing = [&](const std::string& title, const std::string& body) {
    sent.push_back(title + "|" + body);
    return base::Status(base::Fail("no session bus"));
  };
  auto r = facade.ArchiveNotifyFinished({s.ID}, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "no session bus");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], want.Title + "|" + want.Body);
  // Marked before the notifier ran, so a failed notice is not repeated.
  auto again = facade.ArchiveNotifyFinished({s.ID}, failing);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  // Nothing is left to announce here, so the null notifier is never called.
  auto none = facade.ArchiveNotifyFinished({s.ID, "unknown"}, nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// A queued status writes its fields in a fixed order. Unset CompletedAt, folder, build, summary
// and error are left out rather than written empty. A default progress reports remainingNs as -1,
// and a half-second time keeps its ".5".
TEST_F(ArchiveJobsTest, StatusJson) {
  ArchiveJobStatus s;
  s.ID = "0123456789abcdef0123456789abcdef";
  s.Kind = ArchiveJobKind::Check;
  s.State = ArchiveJobState::Queued;
  s.CreatedAt = base::ParseRFC3339("2026-03-05T09:00:00.5Z").value();
  s.UpdatedAt = s.CreatedAt;
  base::JsonWriter w;
  WriteJson(w, s);
  EXPECT_EQ(w.str(),
            R"({"id":"0123456789abcdef0123456789abcdef","kind":"check","state":"queued",)"
            R"("progress":{"phase":"","filesDone":0,"filesTotal":0,"bytesDone":0,"bytesTotal":0,)"
            R"("bytesPerSecond":0,"remainingNs":-1,"elapsedNs":0},)"
            R"("createdAt":"2026-03-05T09:00:00.5Z","updatedAt":"2026-03-05T09:00:00.5Z",)"
            R"("cancelRequested":false})");
}

// Text and ParseArchiveJobKind round-trip each kind. Parsing is exact, so different case,
// surrounding whitespace, empty text and unknown words all give nullopt.
TEST(ArchiveJobTexts, OneTextPerKindAndState) {
  const std::pair<ArchiveJobKind, const char*> kinds[] = {{ArchiveJobKind::Add, "add"},
                                                          {ArchiveJobKind::Check, "check"},
                                                          {ArchiveJobKind::Rebuild, "rebuild"}};
  for (const auto& [kind, text] : kinds) {
    EXPECT_EQ(Text(kind), text);
    EXPECT_EQ(ParseArchiveJobKind(text), kind);
  }
  for (const char* other : {"Check", " add", "", "rebuild\n", "remove"}) {
    EXPECT_EQ(ParseArchiveJobKind(other), std::nullopt) << other;
  }
  const std::pair<ArchiveJobState, const char*> states[] = {
      {ArchiveJobState::Queued, "queued"},       {ArchiveJobState::Running, "running"},
      {ArchiveJobState::Completed, "completed"}, {ArchiveJobState::Busy, "busy"},
      {ArchiveJobState::Cancelled, "cancelled"}, {ArchiveJobState::Failed, "failed"}};
  for (const auto& [state, text] : states) EXPECT_EQ(Text(state), text);
}

// Each entry in /proc/self/task is one thread of this process.
size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The count once a task that raised its done signal has also returned.
size_t SettledThreadCount() {
  // Samples every 10 ms, at most 100 times. It stops at the first sample from i = 5 onward that
  // equals the one before. For example, counts of 4, 5, 5, 5, 5, 5, 5 stop at i = 5 and return 5.
  size_t last = ThreadCount();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(10ms);
    size_t now = ThreadCount();
    if (now == last && i >= 5) break;
    last = now;
  }
  return last;
}

// A facade that goes out of scope with a job running must cancel it and join its thread, so the
// count returns to the settled baseline. Job tables are per facade, so the fixture's facade does
// not know the ID.
TEST_F(ArchiveJobsTest, AFacadeThatGoesJoinsItsRunningJob) {
  fs::path big = Footage("Big", 3000);
  Run(AddRequest("Warm", Footage("Warm")));  // any lasting helper threads start here
  const size_t before = SettledThreadCount();
  std::string id;
  {
    ServiceFacade other;
    auto started = other.StartArchiveJob(AddRequest("Big", big));
    ASSERT_TRUE(started) << started.error().Message();
    id = started->ID;
  }
  // The job was cancelled and its task joined, not left running.
  EXPECT_LE(ThreadCount(), before);
  EXPECT_FALSE(facade.GetArchiveJob(id)) << "the job table went with its facade";
}

// Once ShutdownArchiveJobs returns, the cancelled job's thread has been joined, and the count is
// back at or below the settled baseline.
TEST_F(ArchiveJobsTest, ShutdownJoinsTheTasksThatEnded) {
  Run(AddRequest("Warm", Footage("Warm")));
  const size_t before = SettledThreadCount();
  auto started = facade.StartArchiveJob(AddRequest("Big", Footage("Big", 3000)));
  ASSERT_TRUE(started);
  ASSERT_TRUE(facade.ShutdownArchiveJobs(base::Context::Background()));
  EXPECT_LE(ThreadCount(), before);
}

}  // namespace
}  // namespace tallyvane::appliance
