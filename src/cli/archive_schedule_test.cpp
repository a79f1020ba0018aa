// `archive schedule`, `list`, `run-due` and `appliance status`: the timers
// written through a fake systemctl in this process, the refusals and the
// due run as the built program gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "appliance/data_folder.h"
#include "cli/archive_inprocess_test_support.h"
#include "cli/archive_test_support.h"
#include "platform/scheduler.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// systemctl as far as the timers need it: a timer whose unit file exists is
// loaded and active; `fail` makes every other call fail.
struct FakeSystemctl {
  // SetUp points this at the folder the scheduler writes units into, so a timer the installer
  // wrote reads as loaded and a deleted one as not found.
  fs::path unitDir;
  bool fail = false;
  std::vector<std::vector<std::string>> calls;

  platform::CommandResult Run(const std::vector<std::string>& args) {
    calls.push_back(args);
    // Show queries are answered before fail is looked at, so a refused install can still be
    // queried; an existing timer answers loaded, with the fixed next run that the weekly test
    // expects word for word.
    bool show = std::find(args.begin(), args.end(), "show") != args.end();
    if (show) {
      for (const std::string& a : args) {
        if (a.ends_with(".timer")) {
          if (!fs::exists(unitDir / a)) return {"LoadState=not-found\n", std::nullopt};
          return {"LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n"
                  "NextElapseUSecRealtime=Fri 2026-12-18 07:15:00 UTC\nLastTriggerUSec=n/a\n",
                  std::nullopt};
        }
      }
      // A show that names no timer answers as an inactive service that exited with status 0.
      return {"ActiveState=inactive\nExecMainStatus=0\nExecMainExitTimestamp=n/a\n",
              std::nullopt};
    }
    // With fail set, every call that is not a show returns an error along with systemctl-like
    // text.
    if (fail) return {"Failed to connect to bus\n", base::Error("exit status 1")};
    return {"", std::nullopt};
  }
};

class ArchiveScheduleTest : public ArchiveCliTest {
 protected:
  void SetUp() override {
    ArchiveCliTest::SetUp();
    systemctl_.unitDir = units_.path();
    // Every scheduler the command asks for sends its systemctl calls to the fake, writes units
    // into units_ and has a fixed CLIPath.
    inProcess_.Hooks().newTaskScheduler = [this] {
      platform::TaskScheduler s;
      s.Run = [this](const base::Context&, const std::vector<std::string>& args) {
        return systemctl_.Run(args);
      };
      s.CLIPath = "/usr/local/bin/tallyvane-cli";
      s.UnitDir = units_.path().string();
      return s;
    };
  }

  testing::TempDir units_;
  FakeSystemctl systemctl_;
  // Declared after units_ and systemctl_, so both exist when it is built; its archive lies under
  // the data folder's archive subfolder.
  InProcessArchive inProcess_{DataDir() / "archive"};
};

// "Week" and "FRI" check that --every is lowercased and that the weekday is matched as a prefix;
// the next run printed is the fake's text, not a computed one.
TEST_F(ArchiveScheduleTest, AWeeklyScheduleWritesTheTimerAndTellsItsNextRun) {
  std::string id = AddMasters();
  auto r = inProcess_.Archive(
      {"schedule", "--folder", "Masters", "--every", "Week", "--weekday", "FRI", "--at", "07:15"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Masters is checked every Friday at 07:15.\nsystemd user timer "
                   "\"tallyvane-archive-" + id + ".timer\", next run Fri 2026-12-18 07:15:00 UTC.\n");
  std::string timer = testing::ReadText(units_.path() / ("tallyvane-archive-" + id + ".timer"));
  EXPECT_NE(timer.find("Fri"), std::string::npos) << timer;
  EXPECT_NE(timer.find("07:15"), std::string::npos) << timer;

  // Switching off must remove the timer file that the first run wrote.
  auto off = inProcess_.Archive({"schedule", "--folder", "Masters", "--off"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Masters is no longer checked on a schedule.\n");
  EXPECT_FALSE(fs::exists(units_.path() / ("tallyvane-archive-" + id + ".timer")));
}

TEST_F(ArchiveScheduleTest, ARelativeDataFolderReachesTheTimerAbsolute) {
  std::string id = AddMasters();
  // The timer runs the program in another folder: a relative data folder
  // must reach it as the folder the user meant, not as "reldata".
  testing::TempDir work;
  fs::path was = fs::current_path();
  // The working folder belongs to the whole test process, so it is set back right after the block.
  fs::current_path(work.path());
  {
    // The spaces and the trailing slash check that the value is trimmed as well as made absolute.
    testing::ScopedEnv data("TALLYVANE_APPLIANCE_DATA_DIR", " reldata/ ");
    appliance::settleDataDirVariable();  // as the program does at start-up
    auto r = inProcess_.Archive({"schedule", "--folder", "Masters", "--every", "day"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The program's own environment now holds the absolute path, and that path is what the service
    // file must carry.
    EXPECT_EQ(std::string(std::getenv("TALLYVANE_APPLIANCE_DATA_DIR")),
              (work.path() / "reldata").string());
  }
  fs::current_path(was);
  std::string service =
      testing::ReadText(units_.path() / ("tallyvane-archive-" + id + ".service"));
  EXPECT_NE(service.find("Environment=\"TALLYVANE_APPLIANCE_DATA_DIR=" +
                         (work.path() / "reldata").string() + "\"\n"),
            std::string::npos)
      << service;
}

// With systemctl refusing, the command must still save the schedule and print its JSON, yet end
// with status 1 and the warning on standard error.
TEST_F(ArchiveScheduleTest, ARefusedTimerKeepsTheScheduleAndWarns) {
  AddMasters();
  systemctl_.fail = true;
  auto r = inProcess_.Archive({"schedule", "--folder", "Masters", "--every", "day", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Warning: the schedule was saved, but ", 0), 0u) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["folder"]["schedule"]["every"], "day");
  EXPECT_EQ(j["task"]["installed"], false);
  EXPECT_TRUE(j.contains("warning"));
}

// remove must take the folder's timer file away as well.
TEST_F(ArchiveScheduleTest, RemoveDeletesTheTimerFirst) {
  std::string id = AddMasters();
  ASSERT_EQ(inProcess_.Archive({"schedule", "--folder", "Masters", "--every", "day"}).status, 0);
  auto r = inProcess_.Archive({"remove", "--folder", "Masters"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(units_.path() / ("tallyvane-archive-" + id + ".timer")));
}

// Runs the built program with no fake scheduler; each flag refusal must give status 1, the exact
// error and nothing on standard output.
TEST_F(ArchiveCliTest, ScheduleRefusals) {
  AddMasters();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--every", "week", "--weekday", "fr"}, "Error: \"fr\" is not a day of the week\n"},
      {{"--every", "week"}, "Error: \"\" is not a day of the week\n"},
      {{}, "Error: give --every day, week or month, or --off\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"schedule", "--folder", "Masters"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Archive(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Day 31 passes the flag checks and is refused further on; only the Error: prefix is checked.
  auto month = Archive({"schedule", "--folder", "Masters", "--every", "month", "--day", "31"});
  EXPECT_EQ(month.status, 1);
  EXPECT_EQ(month.err.rfind("Error: ", 0), 0u);
}

// With no folders, run-due has nothing to do; a folder without a schedule is reported as skipped,
// and an unknown folder is an error.
TEST_F(ArchiveCliTest, RunDueWithNothingDue) {
  auto none = Archive({"run-due"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No scheduled check is due.\n");
  AddMasters();
  auto unscheduled = Archive({"run-due", "--folder", "Masters", "--json"});
  EXPECT_EQ(unscheduled.status, 0) << unscheduled.err;
  auto j = nlohmann::json::parse(unscheduled.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["skipped"], "no schedule");
  auto unknown = Archive({"run-due", "--folder", "Nowhere"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind("Error: ", 0), 0u);
}

// An empty store seen through list, status --json and appliance status; appliance status has no
// Archive helper, so the data folder is passed as a variable.
TEST_F(ArchiveCliTest, ListAndApplianceStatusOfAnEmptyStore) {
  auto list = Archive({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "No folders are watched. Add one with: tallyvane-cli archive add --name NAME "
            "--root FOLDER\n");
  EXPECT_EQ(Archive({"status", "--json"}).out, "{\n  \"folders\": [],\n  \"notes\": null\n}\n");
  std::string env = "TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string();
  auto status = Cli({"appliance", "status"}, {}, {env});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out,
            "Archive: 0 watched folders, 0 files recorded, 0 findings waiting for a decision, 0 "
            "checks overdue\n");
  auto json = Cli({"appliance", "status", "--json"}, {}, {env});
  EXPECT_EQ(json.out, "{\n  \"archive\": {\n    \"folders\": [],\n    \"overdue\": 0\n  }\n}\n");
}

TEST_F(ArchiveCliTest, ListShowsEachFoldersState) {
  std::string id = AddMasters();
  auto r = Archive({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The three files come from the fixture's SetUp; a folder that was never checked says so.
  EXPECT_EQ(r.out, "Masters (" + Path("masters") + ")  id " + id +
                       "\n  3 files recorded. Not checked yet.\n");
  auto status = Cli({"appliance", "status"}, {},
                    {"TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string()});
  EXPECT_EQ(status.out,
            "Archive: 1 watched folders, 3 files recorded, 0 findings waiting for a decision, 0 "
            "checks overdue\n");
}

}  // namespace
}  // namespace tallyvane::cli
