/*
 * Tests folder statuses and the due run against a real archive in a temporary directory, with the
 * process zone set to UTC. The store's clock reads the fixture's clock field, so each case sets
 * the time it looks at. Add creates a folder holding one five-byte file, with a daily 09:00
 * schedule by default. Started and Finished append check records directly, and StatusAt sets the
 * clock and reads a status.
 */
#include "archive/status.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "archive/test_support.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

using testsupport::At;

// Members initialise in order, so the zone and the temporary directory exist before the store
// opens. Now reads clock on each call, so assigning clock moves the store's time.
struct StatusTest : ::testing::Test {
  testsupport::ScopedZone zone{"UTC"};
  testing::TempDir tmp;
  Time clock = At("2024-05-01T08:00:00Z");
  Store store = Store::Open((tmp / "archive").string(),
                            {.By = "ann", .Via = "desktop app", .Now = [this] { return clock; }})
                    .value();

  // The folder's creation time is the clock at the call, and its last run starts from that time. A
  // failed add records a test failure and returns an empty Folder.
  Folder Add(const std::string& name, Schedule schedule = {"day", "09:00"}) {
    const fs::path root = tmp / "footage" / name;
    testing::WriteText(root / "a.mov", "hello");
    FolderSpec wanted;
    wanted.Name = name;
    wanted.Root = root.string();
    wanted.Schedule = schedule;
    auto r = store.AddFolder(base::Context::Background(), wanted);
    if (!r) ADD_FAILURE() << r.error().Message();
    return r ? r->Folder : Folder{};
  }
  FolderStatus StatusAt(const Folder& f, const char* now) {
    clock = At(now);
    auto s = store.Status(f.ID);
    EXPECT_TRUE(s) << s.error().Message();
    return *s;
  }
  void Started(const Folder& f, const std::string& id, const char* at) {
    Record r;
    r.Kind = RecordKind::CheckStarted;
    r.CheckID = id;
    r.Time = At(at);
    ASSERT_TRUE(store.appendRecord(f.ID, r));
  }
  // The finish lies five minutes after startedAt, and its verdict is parsed from the text given.
  void Finished(const Folder& f, const std::string& id, const char* startedAt,
                const std::string& verdict, bool cancelled = false) {
    Record r;
    r.Kind = RecordKind::CheckFinished;
    r.CheckID = id;
    r.Time = At(startedAt) + std::chrono::minutes(5);
    CheckSummary s;
    s.ID = id;
    s.FolderID = f.ID;
    s.StartedAt = At(startedAt);
    s.FinishedAt = r.Time;
    s.Verdict = ParseVerdict(verdict).value();
    s.Cancelled = cancelled;
    r.Check = s;
    ASSERT_TRUE(store.appendRecord(f.ID, r));
  }
  std::string LockPath(const Folder& f) { return store.folderDir(f.ID) + "/check.lock"; }
};

// A rewritten baseline that cannot be read as one reports damage, and a removed one reports that
// there is no baseline. Both leave the counts at zero.
TEST_F(StatusTest, BaselineCountsAndProblems) {
  Folder f = Add("Masters");
  FolderStatus s = StatusAt(f, "2024-05-01T08:30:00Z");
  EXPECT_EQ(s.Folder, f);
  EXPECT_EQ(s.BaselineFiles, 1);
  EXPECT_EQ(s.BaselineBytes, 5);
  EXPECT_EQ(s.Problem, "");

  const fs::path baseline = store.folderDir(f.ID) + "/baseline.jsonl";
  testing::WriteText(baseline, "{\"format\":1}\n{\"path\":\"a.mov\"}\n");
  s = StatusAt(f, "2024-05-01T08:30:00Z");
  EXPECT_EQ(s.Problem,
            "The stored record of this folder is damaged. Rebuild it from the files or from the "
            "ASC MHL history.");
  EXPECT_EQ(s.BaselineFiles, 0);

  fs::remove(baseline);
  s = StatusAt(f, "2024-05-01T08:30:00Z");
  EXPECT_EQ(s.Problem, "There is no baseline yet. Build one to start checking this folder.");
  EXPECT_EQ(s.BaselineFiles, 0);
  EXPECT_EQ(s.BaselineBytes, 0);
}

// Before 09:00 the latest occurrence is the day before, which is earlier than the creation, so
// nothing is due. From 09:00 the 08:00 creation lies before the occurrence. Overdue begins exactly
// fifteen minutes later.
TEST_F(StatusTest, DueAndOverdueAtTheQuarterHour) {
  Folder f = Add("Masters");  // created 08:00, a day before nothing
  struct Case {
    const char* now;
    bool due, overdue;
  };
  for (const Case& c : {Case{"2024-05-01T08:59:59Z", false, false},
                        Case{"2024-05-01T09:10:00Z", true, false},
                        Case{"2024-05-01T09:14:59.999Z", true, false},
                        Case{"2024-05-01T09:15:00Z", true, true},
                        Case{"2024-05-01T20:00:00Z", true, true}}) {
    SCOPED_TRACE(c.now);
    FolderStatus s = StatusAt(f, c.now);
    EXPECT_EQ(s.DueSince.has_value(), c.due);
    if (c.due) {
      EXPECT_EQ(*s.DueSince, At("2024-05-01T09:00:00Z"));
    }
    EXPECT_EQ(s.Overdue, c.overdue);
  }
  EXPECT_EQ(*StatusAt(f, "2024-05-01T08:59:59Z").NextCheck, At("2024-05-01T09:00:00Z"));
  EXPECT_EQ(*StatusAt(f, "2024-05-01T09:10:00Z").NextCheck, At("2024-05-02T09:00:00Z"));
}

// Created at 09:05, after that day's occurrence, the folder starts with a last run later than the
// occurrence.
TEST_F(StatusTest, AFolderAddedAfterTheOccurrenceIsNotDueUntilTheNext) {
  clock = At("2024-05-01T09:05:00Z");
  Folder f = Add("Late");
  FolderStatus s = StatusAt(f, "2024-05-01T12:00:00Z");
  EXPECT_FALSE(s.DueSince);
  EXPECT_FALSE(s.Overdue);
  EXPECT_EQ(*s.NextCheck, At("2024-05-02T09:00:00Z"));

  Folder off = Add("Off", Schedule{});
  s = StatusAt(off, "2024-06-01T12:00:00Z");
  EXPECT_FALSE(s.NextCheck);
  EXPECT_FALSE(s.DueSince);
}

TEST_F(StatusTest, WhichChecksEndTheDueState) {
  // At 10:00 the occurrence is an hour old and nothing runs, so a case that is still due is also
  // overdue. Only a check that started after the occurrence, was not cancelled and found the
  // folder available ends the due state.
  struct Case {
    const char* name;
    const char* started;
    const char* verdict;
    bool cancelled;
    bool stillDue;
    bool lastRan;
  };
  for (const Case& c : {
           Case{"clean after the occurrence", "2024-05-01T09:20:00Z", "clean", false, false, true},
           Case{"findings after the occurrence", "2024-05-01T09:20:00Z", "findings", false, false,
                true},
           Case{"drive missing", "2024-05-01T09:20:00Z", "not_available", false, true, false},
           Case{"cancelled", "2024-05-01T09:20:00Z", "incomplete", true, true, true},
           Case{"started before, finished after", "2024-05-01T08:58:00Z", "clean", false, true,
                true},
       }) {
    SCOPED_TRACE(c.name);
    // StatusAt left the clock at 10:00, and each folder must be created before the occurrence.
    clock = At("2024-05-01T08:00:00Z");
    Folder f = Add(c.name);
    Started(f, "c1", c.started);
    Finished(f, "c1", c.started, c.verdict, c.cancelled);
    FolderStatus s = StatusAt(f, "2024-05-01T10:00:00Z");
    ASSERT_TRUE(s.LastCheck);
    EXPECT_EQ(Text(s.LastCheck->Verdict), c.verdict);
    EXPECT_EQ(s.LastRan.has_value(), c.lastRan);
    EXPECT_EQ(s.DueSince.has_value(), c.stillDue);
    EXPECT_EQ(s.Overdue, c.stillDue);
    EXPECT_FALSE(s.Interrupted);
  }
}

TEST_F(StatusTest, InterruptedCheckUnlessOneRuns) {
  Folder f = Add("Masters");
  // "old" never finishes but started before the last check. "done" has no start record. "lost"
  // started later and never finished, so only it is interrupted.
  Started(f, "old", "2024-05-01T08:10:00Z");
  Finished(f, "done", "2024-05-01T08:20:00Z", "clean");
  Started(f, "lost", "2024-05-01T09:30:00Z");
  FolderStatus s = StatusAt(f, "2024-05-01T10:00:00Z");
  ASSERT_TRUE(s.Interrupted);
  EXPECT_EQ(*s.Interrupted, At("2024-05-01T09:30:00Z"));  // "old" started before the last check

  LockInfo holder{.PID = 99, .By = "bob", .Via = "scheduled task", .What = "checking",
                  .Since = At("2024-05-01T09:59:00Z")};
  // With the lock held here, the status sees a running check: the unfinished start is no longer
  // interrupted, and the due folder is not overdue.
  auto lock = acquire(LockPath(f), std::chrono::milliseconds(0), holder);
  ASSERT_TRUE(lock);
  s = StatusAt(f, "2024-05-01T10:00:00Z");
  EXPECT_FALSE(s.Interrupted);
  ASSERT_TRUE(s.Running);
  EXPECT_EQ(*s.Running, holder);
  EXPECT_TRUE(s.DueSince);
  EXPECT_FALSE(s.Overdue);  // a check runs
}

// The holder is another process; looking neither takes the lock nor writes
// the file, so the holder and any check starting meanwhile are undisturbed.
TEST_F(StatusTest, RunningCheckOfAnotherProcess) {
  Folder f = Add("Masters");
  EXPECT_FALSE(StatusAt(f, "2024-05-01T10:00:00Z").Running);
  // ready carries the child's report of whether it took the lock, and quit keeps the child holding
  // it until the parent writes.
  int ready[2], quit[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(quit), 0);
  pid_t pid = fork();
  if (pid == 0) {
    LockInfo holder{.PID = getpid(), .By = "sched", .Via = "scheduled task", .What = "checking"};
    auto lock = acquire(LockPath(f), std::chrono::milliseconds(0), holder);
    char c = lock ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(quit[0], &c, 1);
    // _exit runs no destructors, so the child's copy of the fixture does not remove the temporary
    // directory.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Comparing the file before and after shows that the status writes nothing to it.
  const std::string before = testing::ReadText(LockPath(f));
  FolderStatus s = StatusAt(f, "2024-05-01T10:00:00Z");
  EXPECT_EQ(testing::ReadText(LockPath(f)), before);
  ASSERT_TRUE(s.Running);
  EXPECT_EQ(s.Running->PID, pid);
  EXPECT_EQ(s.Running->Via, "scheduled task");
  EXPECT_FALSE(s.Overdue);
  // The holder still holds it: a check from here is refused as busy.
  auto busy = store.lockFolder("checking", f);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Is(ErrBusy()));
  (void)!write(quit[1], "x", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], quit[0], quit[1]}) close(fd);
  // With the child gone the lock is free, so nothing runs and the due folder is overdue.
  EXPECT_FALSE(StatusAt(f, "2024-05-01T10:00:00Z").Running);
  EXPECT_TRUE(StatusAt(f, "2024-05-01T10:00:00Z").Overdue);
}

TEST_F(StatusTest, UnreadableHistoryLinesBecomeNotes) {
  Folder f = Add("Masters");
  const fs::path history = store.folderDir(f.ID) + "/history.jsonl";
  std::string text = testing::ReadText(history);
  // A broken line appended to the history becomes exactly one note, and the status is still built.
  testing::WriteText(history, text + "{broken\n");
  FolderStatus s = StatusAt(f, "2024-05-01T08:30:00Z");
  ASSERT_EQ(s.Notes.size(), 1u);
  EXPECT_FALSE(s.Overdue);
}

TEST_F(StatusTest, StatusesAndOverdueInListingOrder) {
  clock = At("2024-05-01T08:00:00Z");
  Folder b = Add("beta");
  Folder a = Add("Alpha", Schedule{"day", "11:00"});
  Folder c = Add("gamma", Schedule{});
  // At 10:00 only beta is overdue. Alpha's 11:00 occurrence has not come, and its previous one
  // precedes Alpha's creation. Gamma has no schedule. The listing puts Alpha first despite the
  // capital letter.
  clock = At("2024-05-01T10:00:00Z");
  auto all = store.Statuses();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->statuses.size(), 3u);
  EXPECT_EQ(all->statuses[0].Folder.ID, a.ID);
  EXPECT_EQ(all->statuses[1].Folder.ID, b.ID);
  EXPECT_EQ(all->statuses[2].Folder.ID, c.ID);
  auto overdue = store.Overdue();
  ASSERT_TRUE(overdue);
  ASSERT_EQ(overdue->size(), 1u);
  EXPECT_EQ((*overdue)[0].Folder.ID, b.ID);
  auto unknown = store.Status("nope");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(ErrNoFolder()));
}

// A front end that shows the history learns from the status when there is
// more to read: any new record, not only a check's, names a newer one.
TEST_F(StatusTest, LastSeqNamesTheNewestRecordOfAnyKind) {
  Folder f = Add("Masters");
  // Adding the folder already wrote records, so the sequence starts above zero. An exclusion adds
  // one record, and a check's start and finish add two.
  const int64_t added = StatusAt(f, "2024-05-01T08:10:00Z").LastSeq;
  EXPECT_GT(added, 0);
  ASSERT_TRUE(store.SetExclusions("Masters", {"*.tmp"}));
  const int64_t excluded = StatusAt(f, "2024-05-01T08:10:00Z").LastSeq;
  EXPECT_EQ(excluded, added + 1);
  Started(f, "c1", "2024-05-01T08:20:00Z");
  Finished(f, "c1", "2024-05-01T08:20:00Z", "clean");
  FolderStatus s = StatusAt(f, "2024-05-01T08:30:00Z");
  EXPECT_EQ(s.LastSeq, excluded + 2);
  base::JsonWriter w;
  WriteJson(w, s);
  EXPECT_NE(w.str().find(R"("lastSeq":)" + std::to_string(excluded + 2) + R"(,"open":)"), std::string::npos)
      << w.str();
  // A line cut short at the end is no record.
  std::ofstream(store.folderDir(f.ID) + "/history.jsonl", std::ios::app) << R"({"seq":99,"kind":"acc)";
  // LastSeq stays where it was, even though the cut line names a higher number.
  EXPECT_EQ(StatusAt(f, "2024-05-01T08:30:00Z").LastSeq, excluded + 2);
}

TEST_F(StatusTest, JsonWithLocalTimes) {
  testsupport::ScopedZone berlin("Europe/Berlin");
  clock = At("2024-05-01T06:00:00Z");
  Folder f = Add("Masters");
  Started(f, "lost", "2024-05-01T07:30:00.25Z");
  // The folder was created at 08:00 Berlin time, so the 09:00 occurrence (07:00Z) is due and an
  // hour old. A start record alone is no run.
  FolderStatus s = StatusAt(f, "2024-05-01T08:00:00Z");  // 10:00 in Berlin
  base::JsonWriter w;
  WriteJson(w, s);
  const std::string json = w.str();
  EXPECT_NE(json.find(R"("baselineFiles":1,"baselineBytes":5,"lastSeq":2,"open":{)"), std::string::npos)
      << json;
  // interrupted stays in UTC with its fraction of a second, while nextCheck and dueSince carry the
  // +02:00 summer offset.
  EXPECT_NE(json.find(R"("interrupted":"2024-05-01T07:30:00.25Z","nextCheck":"2024-05-02T09:00:00+02:00","overdue":true,"dueSince":"2024-05-01T09:00:00+02:00"})"),
            std::string::npos)
      << json;
  // 08:00Z in March is winter time, one hour ahead, so the sentence shows 09:00, with no leading
  // zero on the day.
  EXPECT_EQ(notDueUntil(At("2026-03-05T08:00:00Z")), "not due until 5 Mar 2026 09:00");
}

TEST_F(StatusTest, OpenFindingsLeaveLinksOut) {
  Folder f = Add("Masters");
  const fs::path root = tmp / "footage" / "Masters";
  testing::WriteText(root / "a.mov", "changed!");
  testing::WriteText(root / "b.mov", "new");
  fs::create_symlink("a.mov", root / "link.mov");
  clock = At("2024-05-01T08:30:00Z");
  auto [summary, err] = store.Check(base::Context::Background(), f.ID, {});
  ASSERT_FALSE(err) << err->Message();
  ASSERT_EQ(Text(summary.Verdict), "findings");
  ASSERT_EQ(summary.Counts.Links, 1);
  FolderStatus s = StatusAt(f, "2024-05-01T08:40:00Z");
  // The test accepts either kind for the altered file. The check counted the link, but the status
  // leaves it out.
  EXPECT_EQ(s.Open.Changed + s.Open.PossiblyCorrupted, 1);
  EXPECT_EQ(s.Open.New, 1);
  EXPECT_EQ(s.Open.Links, 0);
  ASSERT_TRUE(s.LastRan);
  EXPECT_EQ(s.LastRan->ID, summary.ID);
}

TEST_F(StatusTest, DueRunOverThreeFolders) {
  // Folders a to c are created at 08:00 and d at 09:30, after the occurrence. So at 10:00 a and b
  // are due, c has no schedule, and d waits for the next day. Removing b's root makes its check
  // end as not available. Outcomes follow the listing order, which the names fix.
  Folder due = Add("a due");
  Folder gone = Add("b drive missing");
  Folder off = Add("c no schedule", Schedule{});
  clock = At("2024-05-01T09:30:00Z");
  Folder later = Add("d not due");
  fs::remove_all(tmp / "footage" / "b drive missing");
  clock = At("2024-05-01T10:00:00Z");
  auto [outcomes, err] = store.RunDue(base::Context::Background(), "", {});
  ASSERT_FALSE(err) << err->Message();
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].Folder.ID, due.ID);
  ASSERT_TRUE(outcomes[0].Summary);
  EXPECT_EQ(Text(outcomes[0].Summary->Verdict), "clean");
  EXPECT_EQ(outcomes[0].Summary->Trigger, "scheduled");
  EXPECT_EQ(outcomes[0].Skipped, "");
  EXPECT_FALSE(outcomes[0].Err);

  EXPECT_EQ(outcomes[1].Folder.ID, gone.ID);
  ASSERT_TRUE(outcomes[1].Summary);
  EXPECT_EQ(Text(outcomes[1].Summary->Verdict), "not_available");
  EXPECT_EQ(outcomes[2].Folder.ID, off.ID);
  EXPECT_EQ(outcomes[2].Skipped, "no schedule");
  EXPECT_FALSE(outcomes[2].Summary);
  EXPECT_EQ(outcomes[3].Folder.ID, later.ID);
  EXPECT_EQ(outcomes[3].Skipped, "not due until 2 May 2024 09:00");

  // The check that ran ended the due state; the missing drive did not.
  EXPECT_FALSE(StatusAt(due, "2024-05-01T10:30:00Z").DueSince);
  // The not-available check leaves the last run unchanged, so b stays due and, an hour after the
  // occurrence, overdue.
  EXPECT_TRUE(StatusAt(gone, "2024-05-01T10:30:00Z").Overdue);

  base::JsonWriter w;
  WriteJson(w, outcomes[2]);
  // The last 25 characters are exactly the skipped key and the closing brace, so no summary or
  // error follows it.
  EXPECT_EQ(w.str().substr(w.str().size() - 25), R"(,"skipped":"no schedule"})");
}

TEST_F(StatusTest, DueRunOfOneFolderBusyAndCancelled) {
  Folder a = Add("a");
  Folder b = Add("b");
  clock = At("2024-05-01T10:00:00Z");
  auto lock = acquire(LockPath(a), std::chrono::milliseconds(0), LockInfo{.What = "checking"});
  ASSERT_TRUE(lock);
  // With a's check lock held, the due run of a alone records ErrBusy in the folder's outcome and
  // reports no run-level error.
  auto [busy, err] = store.RunDue(base::Context::Background(), "a", {});
  ASSERT_FALSE(err);
  ASSERT_EQ(busy.size(), 1u);
  ASSERT_TRUE(busy[0].Err);
  EXPECT_TRUE(busy[0].Err->Is(ErrBusy()));
  EXPECT_EQ(busy[0].Error, busy[0].Err->Message());
  lock->release();

  auto unknown = store.RunDue(base::Context::Background(), "nope", {});
  ASSERT_TRUE(unknown.second);
  EXPECT_TRUE(unknown.second->Is(ErrNoFolder()));

  // Cancelled during the first folder's check: the run stops before the second.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  CheckOptions options;
  options.Trigger = "command line";
  // The callback cancels during the first folder's check, so the run returns one outcome and
  // ErrCanceled. That check need not leave a summary, so its trigger is checked only when there is
  // one. The caller's trigger replaces the scheduled default.
  options.Progress = [&cancel](Progress) { cancel(); };
  auto [some, stopped] = store.RunDue(ctx, "", options);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->Is(base::ErrCanceled()));
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].Folder.ID, a.ID);
  if (some[0].Summary) {
    EXPECT_EQ(some[0].Summary->Trigger, "command line");
  }
  (void)b;
}

}  // namespace
}  // namespace tallyvane::archive
