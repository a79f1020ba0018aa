/*
 * Tests the facade's direct archive calls against a sandboxed data folder and a fake systemctl
 * runner. It covers when the store is opened, the JSON shapes, failures that carry the archive's
 * results, the path rule for unwatching, timer installs with their warnings, and the order of
 * removal. FakeTimers supplies the facade's hooks and records each systemctl call. XDG_CONFIG_HOME
 * points into the sandbox, where the tests look for unit files. Add creates folders through a
 * separately opened store.
 */
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "appliance/facade.h"
#include "appliance/test_support.h"
#include "archive/errors.h"
#include "archive/store.h"
#include "base/format.h"

namespace tallyvane::appliance {
namespace {

namespace fs = std::filesystem;

// The systemctl runner and program finder of the test's facade; the runner
// answers from a table of argument prefixes and records calls.
struct FakeTimers {
  // One entry per runner call, with its arguments joined by single spaces, in call order.
  std::vector<std::string> calls;
  // The first matching prefix in map order wins. If both "--user" and "--user show ..." are set,
  // "--user" sorts first and answers every call. A line that matches no prefix gets a default
  // CommandResult.
  std::map<std::string, platform::CommandResult> replies;
  // Returned by the findCLI hook; clearing it makes the program look missing.
  std::string cli = "/usr/bin/tallyvane-cli";

  Hooks hooks() {
    Hooks h;
    // The hooks capture this, so the FakeTimers object must outlive the facade; the fixture
    // declares timers before facade for that reason.
    h.taskRunner = [this](const base::Context&, const std::vector<std::string>& args) {
      std::string line;
      for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
      calls.push_back(line);
      for (const auto& [prefix, reply] : replies) {
        if (line.starts_with(prefix)) return reply;
      }
      return platform::CommandResult{};
    };
    h.findCLI = [this] { return cli; };
    return h;
  }
  // Every call whose line starts with `prefix` returns `output` together with an "exit status 1"
  // error.
  void Fail(const std::string& prefix, const std::string& output) {
    replies[prefix] = {output, base::Error("exit status 1")};
  }
};

struct ArchiveOpsTest : ::testing::Test {
  testing::Sandbox box;
  // Points the user config folder into the sandbox for the fixture's lifetime; Unit() looks for
  // systemd unit files under it.
  tallyvane::testing::ScopedEnv xdg{"XDG_CONFIG_HOME", (box.root() / "config").c_str()};
  FakeTimers timers;
  ServiceFacade facade{timers.hooks()};
  base::Context ctx = base::Context::Background();

  // Writes one a.mov and adds the folder through its own store opened as "command line", so its
  // baseline holds exactly one file.
  archive::Folder Add(const std::string& name) {
    fs::path root = box.root() / "footage" / name;
    tallyvane::testing::WriteText(root / "a.mov", "frame");
    auto store = facade.OpenArchiveStore({.Via = "command line"});
    EXPECT_TRUE(store);
    auto built = store->AddFolder(ctx, {.Name = name, .Root = root.string()});
    EXPECT_TRUE(built) << built.error().Message();
    return built->Folder;
  }
  // Unit files are named tallyvane-archive-<folder ID> with ".service" or ".timer".
  fs::path Unit(const archive::Folder& f, const char* ext) {
    return box.root() / "config/systemd/user" / ("tallyvane-archive-" + f.ID + ext);
  }
};

// The first call opens the store and creates the archive's folders directory even when there are
// no folders.
TEST_F(ArchiveOpsTest, EmptyStore) {
  auto overview = facade.ArchiveFolders();
  ASSERT_TRUE(overview) << overview.error().Message();
  base::JsonWriter w;
  WriteJson(w, *overview);
  EXPECT_EQ(w.str(), R"({"folders":[],"overdue":0})");
  EXPECT_TRUE(fs::is_directory(box.data() / "archive/folders"));
}

// A file stands where the data folder should be, so opening fails. Calls that need no store still
// work. Because the failure is not cached, the next call after the folder is restored succeeds.
TEST_F(ArchiveOpsTest, TheStoreIsOpenedOnFirstUseAndRetriedAfterAFailure) {
  fs::remove_all(box.data());
  tallyvane::testing::WriteText(box.data(), "a file where the data folder should be");
  auto failed = facade.ArchiveFolders();
  ASSERT_FALSE(failed);
  // Work that needs no store goes on.
  EXPECT_EQ(facade.ArchiveDefaultExclusions().size(), 13u);
  EXPECT_FALSE(facade.ArchiveHasMHLHistory((box.root() / "nothing").string()));
  fs::remove(box.data());
  fs::create_directories(box.data());
  EXPECT_TRUE(facade.ArchiveFolders());
}

// The folder added through the other store shows up here, since both stores read the same data
// folder.
TEST_F(ArchiveOpsTest, OverviewHistoryAndStatus) {
  archive::Folder f = Add("Masters");
  auto overview = facade.ArchiveFolders();
  ASSERT_TRUE(overview);
  ASSERT_EQ(overview->Folders.size(), 1u);
  EXPECT_EQ(overview->Folders[0].Folder.ID, f.ID);
  EXPECT_EQ(overview->Overdue, 0);
  auto status = facade.ArchiveFolderStatus(f.ID);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->BaselineFiles, 1);
  auto history = facade.ArchiveHistory(f.ID, 10);
  ASSERT_TRUE(history) << history.error().Message();
  ASSERT_EQ(history->Records.size(), 1u);
  EXPECT_EQ(history->Records[0].Kind, archive::RecordKind::BaselineCreated);
  auto unknown = facade.ArchiveHistory("nope", 10);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(archive::ErrNoFolder()));
  base::JsonWriter w;
  WriteJson(w, ArchiveHistoryPage{});
  EXPECT_EQ(w.str(), R"({"records":[]})");
  auto overdue = facade.ArchiveOverdue();
  ASSERT_TRUE(overdue);
  EXPECT_TRUE(overdue->empty());
}

// Every decision call on an unknown folder fails with ErrNoFolder and still carries a
// DecisionResult, because Outcome wraps the result into the error.
TEST_F(ArchiveOpsTest, ArchiveFailuresAreResultsCarryingWhatTheArchiveHanded) {
  archive::Folder f = Add("Masters");
  auto page = facade.ArchiveFindings(f.ID, {});
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_TRUE(page->Findings.empty());
  // The archive's own failures keep their identity and bring the result the
  // archive handed back with them.
  auto findings = facade.ArchiveFindings("nope", {});
  ASSERT_FALSE(findings);
  EXPECT_TRUE(findings.error().Is(archive::ErrNoFolder()));
  EXPECT_NE(findings.error().As<archive::FindingsPage>(), nullptr);
  for (auto r :
       {facade.ArchiveAccept("nope", {"a.mov"}), facade.ArchiveAcceptUnder("nope", "", false),
        facade.ArchiveAcceptMove("nope", "b.mov"), facade.ArchiveStopWatching("nope", {"a.mov"})}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(archive::ErrNoFolder())) << r.error().Message();
    EXPECT_NE(r.error().As<archive::DecisionResult>(), nullptr);
  }
}

// The page's unwatch takes paths by the store's one rule.
TEST_F(ArchiveOpsTest, UnwatchTakesPathsAsTheStoreDoes) {
  archive::Folder f = Add("Masters");
  auto whole = facade.ArchiveStopWatching(f.ID, {f.Root + "/a.mov"});
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->Message, "Stopped watching 1 file.");
  auto outside = facade.ArchiveStopWatching(f.ID, {"/etc/passwd"});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(),
            "\"/etc/passwd\" is outside the watched folder " + base::Quote(f.Root));
  auto status = facade.ArchiveFolderStatus(f.ID);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Folder.Unwatched, std::vector<std::string>{"a.mov"});
}

TEST_F(ArchiveOpsTest, SavingAScheduleInstallsAndReadsTheEntryBack) {
  archive::Folder f = Add("Masters");
  // This reply to "show" is what lets the query after installing report the timer as installed.
  timers.replies["--user show tallyvane-archive-" + f.ID + ".timer"] = {
      "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n"
      "NextElapseUSecRealtime=Tue 2026-12-15 02:00:00 UTC\nLastTriggerUSec=n/a\n",
      {}};
  auto r = facade.ArchiveSetSchedule(ctx, f.ID, {"day", "02:00"});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Folder.Schedule, (archive::Schedule{"day", "02:00"}));
  EXPECT_EQ(r->Warning, "");
  EXPECT_EQ(r->Task,
            (platform::TaskStatus{true, "Tue 2026-12-15 02:00:00 UTC", "", "267011", "ready"}));
  EXPECT_NE(tallyvane::testing::ReadText(Unit(f, ".service"))
                .find("ExecStart=\"/usr/bin/tallyvane-cli\" archive run-due --folder " + f.ID +
                      " --scheduled\n"),
            std::string::npos);
  // The first systemctl call of an install reloads the user units.
  EXPECT_EQ(timers.calls[0], "--user daemon-reload");

  // Off: the entry goes.
  timers.calls.clear();
  // An empty schedule turns checks off: the timer file is removed and no warning is given.
  auto off = facade.ArchiveSetSchedule(ctx, f.ID, {});
  ASSERT_TRUE(off);
  EXPECT_FALSE(fs::exists(Unit(f, ".timer")));
  EXPECT_EQ(off->Warning, "");

  // The store refuses the day before any install, so this is an error, not a warning.
  auto bad = facade.ArchiveSetSchedule(ctx, f.ID, {"month", "09:00", 0, 31});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "choose a day of the month from 1 to 28, so the check runs in every month");
}

TEST_F(ArchiveOpsTest, ARefusedEntryIsAWarningAndTheScheduleStays) {
  archive::Folder f = Add("Masters");
  // Every systemctl call fails, so installing fails and the query is dropped, leaving a default
  // task.
  timers.Fail("--user", "Failed to connect to bus: No medium found\n");
  auto r = facade.ArchiveSetSchedule(ctx, f.ID, {"week", "07:15", 1});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Warning,
            "The schedule was saved, but the systemd user timer did not take it, so the check will "
            "not start on its own. Tallyvane will say when it is overdue. systemd did not accept "
            "the schedule: exit status 1 Failed to connect to bus: No medium found");
  EXPECT_EQ(r->Task, platform::TaskStatus{});
  EXPECT_EQ(facade.ArchiveFolderStatus(f.ID)->Folder.Schedule,
            (archive::Schedule{"week", "07:15", 1}));
  base::JsonWriter w;
  WriteJson(w, *r);
  // A failed query writes the task as only {"installed":false}, followed by the warning.
  EXPECT_NE(w.str().find(R"("task":{"installed":false},"warning":"The schedule was saved)"),
            std::string::npos);

  timers.replies.clear();
  timers.calls.clear();
  // With no program path, the warning carries the missing-program message, and the schedule is
  // still saved.
  timers.cli.clear();
  auto nocli = facade.ArchiveSetSchedule(ctx, f.ID, {"day", "02:00"});
  ASSERT_TRUE(nocli);
  EXPECT_EQ(nocli->Warning,
            "The schedule was saved, but the systemd user timer did not take it, so the check will "
            "not start on its own. Tallyvane will say when it is overdue. the Tallyvane "
            "command-line program was not found, so no scheduled task was created");
}

// While systemctl fails, removing the timer fails and the folder stays watched. Once "show"
// answers, removal disables the timer, deletes its unit file and drops the folder. Task status
// then fails, because the folder lookup fails first.
TEST_F(ArchiveOpsTest, RemovingAFolderRemovesItsEntryFirst) {
  archive::Folder f = Add("Masters");
  ASSERT_TRUE(facade.ArchiveSetSchedule(ctx, f.ID, {"day", "02:00"}));
  ASSERT_TRUE(fs::exists(Unit(f, ".timer")));
  // systemd can no longer be asked: the entry might still run, so the
  // folder stays watched.
  timers.Fail("--user", "Failed to connect to bus: No medium found\n");
  auto st = facade.ArchiveRemoveFolder(ctx, f.ID);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "the scheduled task could not be removed: systemd could not read the scheduled task "
            "\"tallyvane-archive-" +
                f.ID +
                ".timer\": exit status 1 Failed to connect to bus: No "
                "medium found");
  EXPECT_TRUE(facade.ArchiveFolderStatus(f.ID));

  timers.replies.clear();
  timers.replies["--user show tallyvane-archive-" + f.ID + ".timer"] = {
      "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n", {}};
  timers.calls.clear();
  ASSERT_TRUE(facade.ArchiveRemoveFolder(ctx, f.ID));
  EXPECT_FALSE(fs::exists(Unit(f, ".timer")));
  EXPECT_NE(std::find(timers.calls.begin(), timers.calls.end(),
                      "--user disable --now tallyvane-archive-" + f.ID + ".timer"),
            timers.calls.end());
  EXPECT_TRUE(facade.ArchiveFolderStatus(f.ID).error().Is(archive::ErrNoFolder()));
  auto task = facade.ArchiveTaskStatus(ctx, f.ID);
  ASSERT_FALSE(task);
}

}  // namespace
}  // namespace tallyvane::appliance
