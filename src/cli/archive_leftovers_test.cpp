// What `archive remove` and `archive schedule` leave when they are killed
// part of the way (strace kills them on entering a chosen call), and the
// next run that clears it: only the program's own leftovers go, never a
// user's file whose name merely looks like one, nor a file a live writer
// holds.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/archive_test_support.h"
#include "platform/files.h"
#include "platform/locks.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

class ArchiveLeftoverTest : public ArchiveCliTest {
 protected:
  void SetUp() override {
    ArchiveCliTest::SetUp();
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  }

  fs::path Folders() const { return DataDir() / "archive" / "folders"; }

  // The environment of every run: the store, the user's systemd folder and
  // the stand-in systemctl's state under the test's folders.
  std::vector<std::string> Env() const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string(),
            "APPDATA=" + appdata_.path().string(), "XDG_CONFIG_HOME=" + Path("config"),
            "TALLYVANE_FAKE_SYSTEMCTL=" + Path("systemctl-state"),
            // The sanitizers' leak check cannot run under a tracer.
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
  }

  // "archive ARGS", under strace with `options` when they are given.
  testing::RunResult Run(const std::vector<std::string>& options,
                         const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (!options.empty()) {
      argv = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.push_back("--");
    }
    argv.push_back(program_);
    argv.push_back("archive");
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::Run(argv, {}, Env());
  }

  // The same with the stand-in systemctl over the real one, in a mount
  // namespace of the run's own; empty when no namespace can be made.
  std::optional<testing::RunResult> RunFaked(const std::vector<std::string>& options,
                                             const std::vector<std::string>& args) {
    const std::string fake = (testing::TestdataDir() / "fake-systemctl" / "systemctl").string();
    std::vector<std::string> argv = {
        "/usr/bin/unshare",
        "-rm",
        "/bin/sh",
        "-c",
        "mount --bind \"$1\" /usr/bin/systemctl || exit 99; shift; exec \"$@\"",
        "sh",
        fake};
    if (!options.empty()) {
      argv.insert(argv.end(), {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"});
      argv.insert(argv.end(), options.begin(), options.end());
      argv.push_back("--");
    }
    argv.push_back(program_);
    argv.push_back("archive");
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing::Run(argv, {}, Env());
    if (r.status == 99 || !fs::exists("/usr/bin/systemctl")) return std::nullopt;
    return r;
  }
};

TEST_F(ArchiveLeftoverTest, ARemovalKilledPartOfTheWayIsFinishedByTheNextRun) {
  Write("others/B001.mov", "other");
  Write("kept/C001.mov", "kept");
  const std::string id = AddMasters();
  Add("Others", "others");
  const std::string kept = Add("Kept", "kept");
  // A folder whose settings went some other way keeps its record: nothing
  // tells it was being removed.
  fs::remove(Folders() / kept / "folder.json");
  // Names of the removal's form that are not the removal's own.
  fs::create_directories(Folders() / ".removing-notes");
  Write("lookalike", "a user's file");
  fs::copy_file(Path("lookalike"), Folders() / ".removing-0123456789abcdef");

  // Killed once the folder's files have started to go.
  auto killed = Run({"-e", "trace=unlink,unlinkat", "-e", "inject=unlinkat:signal=KILL:when=3"},
                    {"remove", "--folder", "Masters"});
  ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
  auto listed = Run({}, {"list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.find("Masters"), std::string::npos) << listed.out;
  EXPECT_FALSE(fs::exists(Folders() / id));

  auto next = Run({}, {"remove", "--folder", "Others"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(Names(Folders()),
            (std::set<std::string>{kept, ".removing-notes", ".removing-0123456789abcdef"}));
  EXPECT_TRUE(fs::exists(Folders() / kept / "history.jsonl"));
  EXPECT_TRUE(fs::exists(Folders() / kept / "baseline.jsonl"));

  // The same folder can be watched again.
  EXPECT_EQ(Run({}, {"add", "--name", "Masters", "--root", Path("masters")}).status, 0);
}

TEST_F(ArchiveLeftoverTest, TheSameRemovalRunAgainAfterAKillFinishesIt) {
  Write("others/B001.mov", "other");
  const std::string others = Add("Others", "others");
  // Killed on the first and a middle removal of the folder's own files, on
  // that of its directory and on that of its settings, which step out of
  // it and go last (the second unlink: the first meets the directory): up
  // to then its name names it, as its id does.
  struct Case {
    std::string call;
    int when;
    bool byID;
  };
  for (const Case& c :
       {Case{"unlinkat", 1, false}, Case{"unlinkat", 3, true}, Case{"rmdir", 1, false},
        Case{"rmdir", 1, true}, Case{"unlink", 2, false}}) {
    SCOPED_TRACE(c.call + "#" + std::to_string(c.when) + (c.byID ? " by id" : " by name"));
    const std::string id = AddMasters();
    ASSERT_FALSE(id.empty());
    const std::string ref = c.byID ? id : "masters ";
    auto killed = Run({"-e", "trace=" + c.call, "-e",
                       "inject=" + c.call + ":signal=KILL:when=" + std::to_string(c.when)},
                      {"remove", "--folder", ref});
    ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
    ASSERT_TRUE(fs::exists(Folders() / (".removing-" + id)) ||
                fs::exists(Folders() / (".removing-" + id + ".json")));

    auto again = Run({}, {"remove", "--folder", ref});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.out, "Masters is no longer watched. Its files were not touched.\n");
    EXPECT_EQ(Names(Folders()), std::set<std::string>{others});
    // Once finished, there is nothing by that name to remove.
    EXPECT_EQ(Run({}, {"remove", "--folder", ref}).status, 1);
  }
  EXPECT_EQ(Run({}, {"check", "--folder", "Others"}).status, 0);
}

TEST_F(ArchiveLeftoverTest, AScheduleKilledWhileWritingAUnitLeavesNothingTheNextOneKeeps) {
  const std::string id = AddMasters();
  const fs::path units = fs::path(Path("config")) / "systemd" / "user";
  fs::create_directories(units);
  const std::string unit = ".tallyvane-archive-" + id;
  // A user's files that only look like a unit being written, and one a
  // live writer holds.
  const std::set<std::string> foreign = {
      unit + ".service.abc.tmp",
      unit + ".timer.0123456789ab.tmp.bak",
      "tallyvane-archive-" + id + ".service.0123456789ab.tmp",
      unit + ".socket.0123456789ab.tmp",
      unit + ".timer.0123456789AB.tmp",
  };
  for (const std::string& name : foreign) fs::copy_file(Path("masters/A001.mov"), units / name);
  const std::string live = unit + ".timer.aaaaaaaaaaaa.tmp";
  fs::copy_file(Path("masters/A001.mov"), units / live);
  auto held = platform::Open(units / live, {.access = platform::OpenOptions::Access::kWrite});
  ASSERT_TRUE(held);
  ASSERT_TRUE(platform::Lock(*held, platform::LockMode::kExclusive, {0, 0}));

  // Killed on the rename of the service unit: written under its temporary
  // name and not yet moved.
  auto killed = RunFaked({"-P", units.string(), "-e", "trace=rename,renameat,renameat2", "-e",
                          "inject=rename,renameat,renameat2:signal=KILL:when=1"},
                         {"schedule", "--folder", "Masters", "--every", "day"});
  if (!killed) GTEST_SKIP() << "no mount namespace can be made here";
  ASSERT_EQ(killed->status, 128 + 9) << killed->out << killed->err;
  std::set<std::string> left;
  for (const std::string& name : Names(units)) {
    if (!foreign.contains(name) && name != live) left.insert(name);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->starts_with(unit + ".service.")) << *left.begin();

  auto next = RunFaked({}, {"schedule", "--folder", "Masters", "--every", "day"});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 0) << next->out << next->err;
  std::set<std::string> want = foreign;
  want.insert(live);
  want.insert("tallyvane-archive-" + id + ".service");
  want.insert("tallyvane-archive-" + id + ".timer");
  want.insert("timers.target.wants");
  EXPECT_EQ(Names(units), want);
}

TEST_F(ArchiveLeftoverTest, AChangedScheduleKilledAnywhereKeepsWholeUnits) {
  const std::string id = AddMasters();
  const fs::path units = fs::path(Path("config")) / "systemd" / "user";
  const fs::path timer = units / ("tallyvane-archive-" + id + ".timer");
  const fs::path service = units / ("tallyvane-archive-" + id + ".service");
  const std::vector<std::string> day = {"schedule", "--folder", "Masters", "--every", "day"};
  const std::vector<std::string> week = {"schedule",  "--folder", "Masters", "--every", "week",
                                         "--weekday", "fri",      "--at",    "07:15"};
  auto first = RunFaked({}, day);
  if (!first) GTEST_SKIP() << "no mount namespace can be made here";
  ASSERT_EQ(first->status, 0) << first->out << first->err;
  const std::string oldTimer = testing::ReadText(timer);
  const std::string oldService = testing::ReadText(service);
  ASSERT_TRUE(RunFaked({}, week));
  const std::string newTimer = testing::ReadText(timer);
  const std::string newService = testing::ReadText(service);
  ASSERT_NE(oldTimer, newTimer);

  // Each kill point: the call and its number, counted per process. The
  // second unlinkat falls in the stand-in systemctl's reload, which then
  // fails, and again in the program's own clearing up after that failure.
  struct Case {
    std::string call;
    int when;
  };
  for (const Case& c : std::vector<Case>{{"renameat", 2},
                                         {"renameat", 3},
                                         {"unlinkat", 1},
                                         {"unlinkat", 2},
                                         {"unlinkat", 3},
                                         {"openat", 40}}) {
    SCOPED_TRACE(c.call + "#" + std::to_string(c.when));
    ASSERT_TRUE(RunFaked({}, day));
    ASSERT_EQ(testing::ReadText(timer), oldTimer);
    auto killed = RunFaked({"-e", "trace=" + c.call, "-e",
                            "inject=" + c.call + ":signal=KILL:when=" + std::to_string(c.when)},
                           week);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(fs::exists(timer));
    ASSERT_TRUE(fs::exists(service));
    const std::string t = testing::ReadText(timer), s = testing::ReadText(service);
    EXPECT_TRUE(t == oldTimer || t == newTimer) << t;
    EXPECT_TRUE(s == oldService || s == newService) << s;
    // The next run puts the schedule the store holds in place.
    auto next = RunFaked({}, week);
    EXPECT_EQ(next->status, 0) << next->out << next->err;
    EXPECT_EQ(testing::ReadText(timer), newTimer);
  }
}

}  // namespace
}  // namespace tallyvane::cli
