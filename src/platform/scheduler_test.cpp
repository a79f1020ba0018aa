/*
 * Tests the scheduler through FakeSystemd, which records every systemctl call as one line and
 * answers from a prefix table. The tests check the unit text written into a temporary unit folder,
 * the order of calls, refusals made before any call, roll-back of a refused first schedule,
 * changes that are kept, and how Query maps unit states. Each SchedulerTest builds TaskSchedulers
 * whose runner points at the fixture's fake, with the data-folder variable set to null. The last
 * tests run real programs: systemd-analyze, systemctl and a shell script. Two of them skip when
 * systemd-analyze or a user systemd instance is missing.
 */
#include "platform/scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

// Sixteen lower-case hex digits, so CheckTaskID accepts it.
constexpr const char* kID = "0123456789abcdef";

// The description stays the same for every `every`, so the expected Description= line never
// changes.
TimerEntry Entry(std::string every, int hour = 9, int minute = 0) {
  TimerEntry e;
  e.id = kID;
  e.description = "Tallyvane checks the archive folder \"Masters\" (/mnt/Masters) every day at 09:00.";
  e.every = std::move(every);
  e.hour = hour;
  e.minute = minute;
  return e;
}

// Answers systemctl from a table of "first arguments -> reply" and records
// every call as one line.
struct FakeSystemd {
  // Each entry holds the arguments joined by blanks, "--user" first, for example "--user
  // daemon-reload".
  std::vector<std::string> calls;
  std::map<std::string, CommandResult> replies;  // key: args joined by blanks

  CommandRunner Runner() {
    // The lambda captures `this`, so the FakeSystemd must outlive every scheduler that holds the
    // runner; as a fixture member it does.
    return [this](const base::Context&, const std::vector<std::string>& args) {
      std::string line;
      for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
      calls.push_back(line);
      // std::map visits keys in sorted order, so when several prefixes match, the smallest key
      // wins. "--user" sorts before every longer key that starts with it.
      for (const auto& [prefix, reply] : replies) {
        if (line.starts_with(prefix)) return reply;
      }
      // A call with no matching prefix succeeds with empty output.
      return CommandResult{};
    };
  }
  void Fail(const std::string& prefix, const std::string& output, int status = 1) {
    // The error text copies a real runner's, so Failure() gives, for example, "exit status 1
    // Failed.".
    replies[prefix] = {output, base::Error("exit status " + std::to_string(status))};
  }
  void Reply(const std::string& prefix, const std::string& output) { replies[prefix] = {output, {}}; }
};

// Without the property list, so a prefix match covers the exact call Query makes.
const std::string kShowTimer = std::string("--user show ") + "tallyvane-archive-" + kID + ".timer";
const std::string kShowService = std::string("--user show ") + "tallyvane-archive-" + kID + ".service";
const std::string kTimerProps =
    " --property=LoadState,UnitFileState,ActiveState,NextElapseUSecRealtime,LastTriggerUSec";
const std::string kServiceProps = " --property=ActiveState,ExecMainStatus,ExecMainExitTimestamp";

class SchedulerTest : public ::testing::Test {
 protected:
  TaskScheduler Scheduler() {
    TaskScheduler ts;
    ts.Run = fake_.Runner();
    ts.CLIPath = "/opt/tallyvane/tallyvane-cli";
    // Points the units at the temporary folder, so no test touches the real user unit folder.
    ts.UnitDir = (dir_ / "systemd/user").string();
    return ts;
  }
  fs::path Unit(const std::string& ext) const {
    return dir_ / "systemd/user" / (std::string("tallyvane-archive-") + kID + ext);
  }
  void Installed() {
    // Makes Query see a loaded, enabled, active timer. The service show gets the empty default
    // success.
    fake_.Reply(kShowTimer, "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n");
  }

  testing::TempDir dir_;
  // Null for the whole test, which is why the expected service text has no Environment= line.
  testing::ScopedEnv data_{"TALLYVANE_APPLIANCE_DATA_DIR", nullptr};
  FakeSystemd fake_;
  base::Context ctx_ = base::Context::Background();
};

// Each case installs over the same id, so every case after the first takes the replacing path.
TEST_F(SchedulerTest, UnitsForDayWeekAndMonth) {
  struct Case {
    TimerEntry entry;
    const char* calendar;
  };
  TimerEntry week = Entry("week", 7, 15);
  week.weekday = 1;
  TimerEntry month = Entry("month", 23, 5);
  month.day = 28;
  // Weekday keeps its default 0, which gives "Sun"; midnight checks the lower edges of hour and
  // minute.
  TimerEntry sunday = Entry("week", 0, 0);
  for (const Case& c : {Case{Entry("day"), "*-*-* 09:00:00"}, Case{week, "Mon *-*-* 07:15:00"},
                        Case{sunday, "Sun *-*-* 00:00:00"}, Case{month, "*-*-28 23:05:00"}}) {
    SCOPED_TRACE(c.calendar);
    ASSERT_TRUE(Scheduler().Install(ctx_, c.entry));
    EXPECT_EQ(testing::ReadText(Unit(".timer")),
              "[Unit]\n"
              "Description=Tallyvane checks the archive folder \"Masters\" (/mnt/Masters) every "
              "day at 09:00.\n"
              "\n"
              "[Timer]\n"
              "OnCalendar=" + std::string(c.calendar) + "\n"
              "Persistent=true\n"
              "Unit=tallyvane-archive-0123456789abcdef.service\n"
              "\n"
              "[Install]\n"
              "WantedBy=timers.target\n");
  }
  // Only the last installed service is checked; its text does not depend on the calendar.
  EXPECT_EQ(testing::ReadText(Unit(".service")),
            "[Unit]\n"
            "Description=Tallyvane checks the archive folder \"Masters\" (/mnt/Masters) every day "
            "at 09:00.\n"
            "\n"
            "[Service]\n"
            "Type=oneshot\n"
            "Nice=10\n"
            "ExecStart=\"/opt/tallyvane/tallyvane-cli\" archive run-due --folder 0123456789abcdef "
            "--scheduled\n");
  struct stat st {};
  ASSERT_EQ(stat(Unit(".timer").c_str(), &st), 0);
  // The 0600 create mode from WriteUnit survives the rename.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SchedulerTest, InstallReloadsEnablesAndRestarts) {
  ASSERT_TRUE(Scheduler().Install(ctx_, Entry("day")));
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{
                             "--user daemon-reload",
                             "--user enable tallyvane-archive-0123456789abcdef.timer",
                             "--user restart tallyvane-archive-0123456789abcdef.timer"}));
  // No temporary file is left beside the units.
  int files = 0;
  // Two entries, the two units, show that each temporary file was renamed. The fake enable makes
  // no wants folder.
  for (const auto& e : fs::directory_iterator(dir_ / "systemd/user")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(SchedulerTest, HostileNamesAndPathsStayInsideTheirValue) {
  TimerEntry e = Entry("day");
  // The description carries a newline, a carriage return, an escape byte, "%h" and a trailing
  // backslash. The expected line has the controls removed, "%%h", and the final backslash doubled.
  e.description = "Tallyvane checks the archive folder \"a\nExecStartPre=/bin/rm -rf ~\r%h $HOME\x1b\" "
                  "(/mnt/x) every day at 09:00. \\";
  TaskScheduler ts = Scheduler();
  ts.CLIPath = "/opt/a b/$HOME %h/tallyvane-cli";
  // The surrounding blanks and the newline are trimmed by Install; the inner quotes are escaped
  // and "%i" is doubled.
  testing::ScopedEnv data("TALLYVANE_APPLIANCE_DATA_DIR", "  /srv/data $USER %i \"x\"\n  ");
  ASSERT_TRUE(ts.Install(ctx_, e));
  EXPECT_EQ(testing::ReadText(Unit(".service")),
            "[Unit]\n"
            "Description=Tallyvane checks the archive folder \"aExecStartPre=/bin/rm -rf ~%%h "
            "$HOME\" (/mnt/x) every day at 09:00. \\\\\n"
            "\n"
            "[Service]\n"
            "Type=oneshot\n"
            "Nice=10\n"
            "Environment=\"TALLYVANE_APPLIANCE_DATA_DIR=/srv/data $USER %%i \\\"x\\\"\"\n"
            "ExecStart=\"/opt/a b/$HOME %%h/tallyvane-cli\" archive run-due "
            "--folder 0123456789abcdef --scheduled\n");
  std::string timer = testing::ReadText(Unit(".timer"));
  // Ten newlines is exactly the timer's fixed lines, so the hostile description added none.
  EXPECT_EQ(std::count(timer.begin(), timer.end(), '\n'), 10);
}

TEST_F(SchedulerTest, BytesThatAreNotUTF8) {
  TimerEntry e = Entry("day");
  // The stray bytes are replaced one for one, and the valid sequence after them is kept as it is.
  e.description = "folder \xff\xfe name \xc3\xa9";
  ASSERT_TRUE(Scheduler().Install(ctx_, e));
  EXPECT_NE(testing::ReadText(Unit(".service")).find("Description=folder \xEF\xBF\xBD\xEF\xBF\xBD name \xc3\xa9\n"),
            std::string::npos);
}

// systemd would refuse the program or drop the variable, so the schedule
// is refused before anything is written.
TEST_F(SchedulerTest, PathsSystemdCannotCarry) {
  struct Case {
    std::string cli, data, want;
  };
  const std::string tail =
      " holds a quote, a backslash, a control character or bytes that are not UTF-8, which "
      "systemd cannot start, so no scheduled task was created";
  // One rule per case: a newline, a byte that is not UTF-8, a quote or a backslash in the program
  // path, then DEL in the data folder. Quote shows each one escaped in the message.
  for (const Case& c : std::vector<Case>{
           {"/opt/a\nb/tallyvane-cli", "",
            "the path of the command-line program \"/opt/a\\nb/tallyvane-cli\"" + tail},
           {"/opt/\xe9/tallyvane-cli", "",
            "the path of the command-line program \"/opt/\\xe9/tallyvane-cli\"" + tail},
           {"/opt/\"q\"/tallyvane-cli", "",
            "the path of the command-line program \"/opt/\\\"q\\\"/tallyvane-cli\"" + tail},
           {"/opt/a\\b/tallyvane-cli", "",
            "the path of the command-line program \"/opt/a\\\\b/tallyvane-cli\"" + tail},
           {"/opt/tallyvane-cli", "/srv/\x7f",
            "the data folder \"/srv/\\x7f\" holds a control character or bytes that are not "
            "UTF-8, which systemd cannot pass on, so no scheduled task was created"},
       }) {
    TaskScheduler ts = Scheduler();
    ts.CLIPath = c.cli;
    testing::ScopedEnv data("TALLYVANE_APPLIANCE_DATA_DIR", c.data.c_str());
    auto st = ts.Install(ctx_, Entry("day"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
  }
  // Across all cases nothing reached systemctl and no unit was written.
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_FALSE(fs::exists(Unit(".service")));
}

TEST_F(SchedulerTest, RefusedEntryLeavesNothing) {
  // Only enable fails, so restart is never called and the roll-back disables, deletes and reloads.
  fake_.Fail("--user enable", "Failed to enable unit: Unit file not found.\n");
  auto st = Scheduler().Install(ctx_, Entry("day"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "systemd did not accept the schedule: exit status 1 Failed to enable unit: Unit file "
            "not found.");
  EXPECT_FALSE(fs::exists(Unit(".timer")));
  EXPECT_FALSE(fs::exists(Unit(".service")));
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{
                             "--user daemon-reload",
                             "--user enable tallyvane-archive-0123456789abcdef.timer",
                             "--user disable --now tallyvane-archive-0123456789abcdef.timer",
                             "--user daemon-reload"}));
}

TEST_F(SchedulerTest, ARefusedChangeKeepsTheNewUnits) {
  // Taking back the units of a change would leave the folder without the
  // timer it had; the new ones are whole and follow the saved schedule.
  for (std::string step : {"--user daemon-reload", "--user enable", "--user restart"}) {
    SCOPED_TRACE(step);
    fake_.replies.clear();
    ASSERT_TRUE(Scheduler().Install(ctx_, Entry("day")));
    fake_.Fail(step, "Failed.\n");
    fake_.calls.clear();
    TimerEntry week = Entry("week", 7, 15);
    week.weekday = 5;
    auto st = Scheduler().Install(ctx_, week);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "systemd did not accept the schedule: exit status 1 Failed.");
    // The failing step is the last call, which shows that a change triggers no roll-back calls. A
    // reload carries no unit name.
    EXPECT_EQ(fake_.calls.back(),
              step + (step.ends_with("reload") ? "" : " tallyvane-archive-0123456789abcdef.timer"));
    EXPECT_EQ(testing::ReadText(Unit(".timer")), *TimerUnit(week));
    EXPECT_EQ(testing::ReadText(Unit(".service")),
              *ServiceUnit(week, "/opt/tallyvane/tallyvane-cli", ""));
  }
}

TEST_F(SchedulerTest, InstallRefusalsBeforeAnyCall) {
  struct Case {
    TimerEntry entry;
    std::string cli;
    std::string want;
  };
  TimerEntry badID = Entry("day");
  // A path-like id is refused before anything is written.
  badID.id = "../../etc/passwd";
  TimerEntry badDay = Entry("month");
  badDay.day = 29;
  TimerEntry badEvery = Entry("Day");
  for (const Case& c : std::vector<Case>{
           {Entry("day"), "",
            "the Tallyvane command-line program was not found, so no scheduled task was created"},
           {Entry("day"), "tallyvane-cli",
            "the command-line program \"tallyvane-cli\" is not an absolute path, so no scheduled "
            "task was created"},
           {badID, "/x", "the folder id \"../../etc/passwd\" is not 16 hexadecimal digits"},
           {badDay, "/x",
            "choose a day of the month from 1 to 28, so the check runs in every month"},
           {badEvery, "/x", "a schedule runs every day, week or month, not \"Day\""},
       }) {
    TaskScheduler ts = Scheduler();
    ts.CLIPath = c.cli;
    auto st = ts.Install(ctx_, c.entry);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
  }
  EXPECT_TRUE(fake_.calls.empty());
  // Even the unit folder is missing, because every refusal comes before CreateFolders.
  EXPECT_FALSE(fs::exists(dir_ / "systemd"));
}

TEST_F(SchedulerTest, NoRunner) {
  TaskScheduler ts = Scheduler();
  // The first step fails inside RunTool, and Install reports it like any refused call.
  ts.Run = nullptr;
  auto st = ts.Install(ctx_, Entry("day"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "systemd did not accept the schedule: no systemd runner configured");
}

TEST_F(SchedulerTest, ScheduleOffRemovesTheEntry) {
  ASSERT_TRUE(Scheduler().Install(ctx_, Entry("day")));
  Installed();
  fake_.calls.clear();
  // An empty `every` leads to Remove. Its Query makes two shows, then disable and reload follow,
  // and both units are deleted.
  ASSERT_TRUE(Scheduler().Install(ctx_, Entry("")));
  EXPECT_EQ(fake_.calls,
            (std::vector<std::string>{kShowTimer + kTimerProps, kShowService + kServiceProps,
                                      "--user disable --now tallyvane-archive-0123456789abcdef.timer",
                                      "--user daemon-reload"}));
  EXPECT_FALSE(fs::exists(Unit(".timer")));
  EXPECT_FALSE(fs::exists(Unit(".service")));
}

TEST_F(SchedulerTest, RemoveAndQueryOfAMissingEntry) {
  // "not-found" gives the default TaskStatus without asking about the service.
  fake_.Reply(kShowTimer, "LoadState=not-found\nUnitFileState=\nActiveState=inactive\n");
  auto q = Scheduler().Query(ctx_, kID);
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, TaskStatus{});
  ASSERT_TRUE(Scheduler().Remove(ctx_, kID));
  // The two calls are the Query above and Remove's own Query; nothing is disabled or reloaded.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{kShowTimer + kTimerProps, kShowTimer + kTimerProps}));
}

TEST_F(SchedulerTest, WithoutSystemdAMissingEntryIsNoFailure) {
  // "--user" prefixes every call, so every systemctl call fails as if no bus were reachable.
  fake_.Fail("--user", "Failed to connect to bus: No medium found\n");
  auto q = Scheduler().Query(ctx_, kID);
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->Installed);
  EXPECT_TRUE(Scheduler().Remove(ctx_, kID));
  // A unit file systemd cannot be asked about is an error: it may still run.
  testing::WriteText(Unit(".timer"), "[Timer]\n");
  q = Scheduler().Query(ctx_, kID);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().Message(),
            "systemd could not read the scheduled task \"tallyvane-archive-0123456789abcdef.timer\": "
            "exit status 1 Failed to connect to bus: No medium found");
  auto st = Scheduler().Remove(ctx_, kID);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the scheduled task could not be removed: " + q.error().Message());
  EXPECT_TRUE(fs::exists(Unit(".timer")));
}

TEST_F(SchedulerTest, FailedDisableOfAnEntryThatIsGoneCountsAsRemoved) {
  Installed();
  fake_.Fail("--user disable", "Failed to disable unit\n");
  fake_.replies["--user daemon-reload"] = {};
  TaskScheduler ts = Scheduler();
  // Wraps the fake so that after daemon-reload the timer reports not-found. a[1] is checked
  // because a[0] is always "--user".
  ts.Run = [&, inner = fake_.Runner()](const base::Context& c, const std::vector<std::string>& a) {
    auto r = inner(c, a);
    if (a.size() > 1 && a[1] == "daemon-reload") {
      fake_.Reply(kShowTimer, "LoadState=not-found\n");
    }
    return r;
  };
  // The disable failed, but Remove's second Query finds the timer gone, so the removal counts.
  EXPECT_TRUE(ts.Remove(ctx_, kID));

  Installed();
  // With the plain fake the timer still reports loaded, so the disable failure is returned.
  auto st = Scheduler().Remove(ctx_, kID);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "the scheduled task could not be removed: exit status 1 Failed to disable unit");
}

TEST_F(SchedulerTest, QueryMapsUnitStates) {
  struct Case {
    const char* name;
    std::string timer;
    std::string service;
    TaskStatus want;
  };
  const std::string loaded = "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n";
  const std::string next = "NextElapseUSecRealtime=Tue 2026-12-15 09:00:00 UTC\n";
  const std::string last = "LastTriggerUSec=Mon 2026-12-14 09:00:03 UTC\n";
  const std::string never = "LastTriggerUSec=n/a\n";
  const std::string exited = "ExecMainExitTimestamp=Mon 2026-12-14 09:01:10 UTC\n";
  // Expected fields follow TaskStatus order: Installed, NextRun, LastRun, LastResult, State.
  for (const Case& c : std::vector<Case>{
           {"ran clean", loaded + next + last, "ActiveState=inactive\nExecMainStatus=0\n" + exited,
            {true, "Tue 2026-12-15 09:00:00 UTC", "Mon 2026-12-14 09:00:03 UTC", "0", "ready"}},
           {"found problems", loaded + next + last,
            "ActiveState=failed\nExecMainStatus=2\n" + exited,
            {true, "Tue 2026-12-15 09:00:00 UTC", "Mon 2026-12-14 09:00:03 UTC", "2", "ready"}},
           {"never ran", loaded + next + never,
            "ActiveState=inactive\nExecMainStatus=0\nExecMainExitTimestamp=\n",
            {true, "Tue 2026-12-15 09:00:00 UTC", "", "267011", "ready"}},
           {"running", loaded + next + last, "ActiveState=activating\nExecMainStatus=0\n",
            {true, "Tue 2026-12-15 09:00:00 UTC", "Mon 2026-12-14 09:00:03 UTC", "267009",
             "running"}},
           {"ran before systemd restarted", loaded + next + last,
            "ActiveState=inactive\nExecMainStatus=0\nExecMainExitTimestamp=n/a\n",
            {true, "Tue 2026-12-15 09:00:00 UTC", "Mon 2026-12-14 09:00:03 UTC", "", "ready"}},
           {"disabled", "LoadState=loaded\nUnitFileState=disabled\nActiveState=inactive\n" + next,
            "ActiveState=inactive\n", {true, "", "", "267011", "disabled"}},
           {"stopped", "LoadState=loaded\nUnitFileState=enabled\nActiveState=inactive\n" + next + last,
            "ActiveState=inactive\n" + exited + "ExecMainStatus=1\n",
            {true, "", "Mon 2026-12-14 09:00:03 UTC", "1", "disabled"}},
           {"state unknown", "LoadState=loaded\n" + next, "",
            {true, "Tue 2026-12-15 09:00:00 UTC", "", "267011", ""}},
       }) {
    SCOPED_TRACE(c.name);
    fake_.Reply(kShowTimer, c.timer);
    fake_.Reply(kShowService, c.service);
    auto q = Scheduler().Query(ctx_, kID);
    ASSERT_TRUE(q) << q.error().Message();
    EXPECT_EQ(*q, c.want);
  }
}

TEST_F(SchedulerTest, QueryKeepsTheTimerWhenTheServiceCannotBeRead) {
  fake_.Reply(kShowTimer, "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n"
                          "NextElapseUSecRealtime=Tue 2026-12-15 09:00:00 UTC\n");
  fake_.Fail(kShowService, "boom");
  auto q = Scheduler().Query(ctx_, kID);
  ASSERT_TRUE(q);
  // LastResult is empty even without LastRun, because Query returns before the service's facts are
  // read.
  EXPECT_EQ(*q, (TaskStatus{true, "Tue 2026-12-15 09:00:00 UTC", "", "", "ready"}));
}

TEST_F(SchedulerTest, CancelledQueryReturnsTheContextError) {
  auto [ctx, cancel] = ctx_.WithCancel();
  cancel();
  fake_.replies[kShowTimer] = {"", base::ErrCanceled()};
  // The unit file makes the non-context path an error, so this shows that the context error is
  // checked first.
  testing::WriteText(Unit(".timer"), "[Timer]\n");
  auto q = Scheduler().Query(ctx, kID);
  ASSERT_FALSE(q);
  EXPECT_TRUE(q.error().Is(base::ErrCanceled()));
}

TEST_F(SchedulerTest, StatusJson) {
  base::JsonWriter w;
  // The empty NextRun is left out of the JSON.
  WriteJson(w, TaskStatus{true, "", "x", "267011", "ready"});
  EXPECT_EQ(w.str(), R"({"installed":true,"lastRun":"x","lastResult":"267011","state":"ready"})");
  base::JsonWriter empty;
  WriteJson(empty, TaskStatus{});
  EXPECT_EQ(empty.str(), R"({"installed":false})");
}

TEST(SchedulerTexts, ToolAndTimeTexts) {
  // The mark is dropped and valid UTF-8 is otherwise kept as it is.
  EXPECT_EQ(toolText("\xEF\xBB\xBFok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(toolText("caf\xe9!"), "caf?!");
  for (const char* dropped : {"", "n/a", " N/A ", "12?3", "11/30/1999 00:00:00"}) {
    EXPECT_EQ(timeText(dropped), "") << dropped;
  }
  EXPECT_EQ(timeText(" Tue 2026-12-15 09:00:00 UTC\n"), "Tue 2026-12-15 09:00:00 UTC");
  EXPECT_EQ(TaskName(kID), "tallyvane-archive-0123456789abcdef.timer");
}

TEST(FindCLI, BesideSelfOrNothing) {
  testing::TempDir dir;
  testing::WriteText(dir / "Tallyvane", "");
  // No sibling, and "Tallyvane" does not contain the command-line name.
  EXPECT_EQ(FindCLIBeside(dir / "Tallyvane"), "");
  fs::create_directory(dir / "tallyvane-cli");  // a folder is no program
  EXPECT_EQ(FindCLIBeside(dir / "Tallyvane"), "");
  testing::TempDir other;
  testing::WriteText(other / "tallyvane-cli", "");
  EXPECT_EQ(FindCLIBeside(other / "Tallyvane"), (other / "tallyvane-cli").string());
  testing::TempDir lone;
  // No sibling, but the program's own name contains "tallyvane-cli" regardless of case.
  EXPECT_EQ(FindCLIBeside(lone / "Tallyvane-CLI-test"), (lone / "Tallyvane-CLI-test").string());
  EXPECT_EQ(FindCLIBeside(""), "");
}

// The generated units as systemd itself reads them, where its offline
// checker is installed: it finds the program through the escaped path (a
// wrong byte would leave it "not found") and prints the values it read.
TEST_F(SchedulerTest, SystemdReadsTheValuesBack) {
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  // A path with a blank, "$", "%h" and non-ASCII bytes, all of which must survive QuotedWord.
  const fs::path cli = dir_ / "a b $HOME %h \xc3\xa9" / "tallyvane-cli";
  // The shebang plus mode 0755 lets systemd-analyze count the path as an executable program.
  testing::WriteText(cli, "#!/bin/sh\n");
  chmod(cli.c_str(), 0755);
  TaskScheduler ts = Scheduler();
  ts.CLIPath = cli.string();
  TimerEntry e = Entry("week", 7, 15);
  e.weekday = 1;
  e.description = "name\nwith \"quotes\" %n $HOME and a \\ backslash";
  testing::ScopedEnv data("TALLYVANE_APPLIANCE_DATA_DIR", "/srv/a $USER %i \"x\"");
  ASSERT_TRUE(ts.Install(ctx_, e));
  std::string dump;
  for (const char* unit : {".timer", ".service"}) {
    auto r = testing::Run({"/usr/bin/systemd-analyze", "verify", "--man=no", Unit(unit).string()},
                          {}, {"SYSTEMD_LOG_LEVEL=debug"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* bad : {"not found", "not executable", "special characters", "ignoring",
                            "Unknown", "bad unit file"}) {
      // Only our own units' lines: debug output also lists the system's.
      for (size_t at = r.err.find(bad); at != std::string::npos; at = r.err.find(bad, at + 1)) {
        // When `bad` is on the first line, rfind returns npos, and npos plus one wraps to 0.
        size_t begin = r.err.rfind('\n', at) + 1;
        std::string line = r.err.substr(begin, r.err.find('\n', at) - begin);
        EXPECT_EQ(line.find("tallyvane-archive"), std::string::npos) << line;
      }
    }
    dump += r.out + r.err;
  }
  // The newline is gone, and both "%n" and the backslash come back literally after systemd undoes
  // the escaping.
  EXPECT_NE(dump.find("Description: namewith \"quotes\" %n $HOME and a \\ backslash\n"),
            std::string::npos);
  EXPECT_NE(dump.find("Environment: TALLYVANE_APPLIANCE_DATA_DIR=/srv/a $USER %i \"x\"\n"),
            std::string::npos);
  // Checks that systemd accepts the calendar form Calendar builds for the weekly case.
  auto cal = testing::Run({"/usr/bin/systemd-analyze", "calendar", "Mon *-*-* 07:15:00"});
  EXPECT_EQ(cal.status, 0) << cal.err;
}

TEST(SystemctlRunner, RunsTheToolAndEndsWithTheContext) {
  auto r = SystemctlRunner(base::Context::Background(), {"--version"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_TRUE(r.output.starts_with("systemd ")) << r.output;
  // An unknown option makes the real systemctl exit with status 1.
  auto bad = SystemctlRunner(base::Context::Background(), {"--no-such-option"});
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.err->Message(), "exit status 1");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  // Cancelled before the call, so Spawn kills the child on its first pass and reports the
  // context's error.
  auto cancelled = SystemctlRunner(ctx, {"--version"});
  ASSERT_TRUE(cancelled.err);
  EXPECT_TRUE(cancelled.err->Is(base::ErrCanceled()));
}

TEST(ProgramRunner, RunsTheNamedProgramWithTheArguments) {
  testing::TempDir dir;
  auto script = dir / "fake-systemctl";
  // The script prints its arguments and exits with 3; "$*" joins "a b" with the others using
  // blanks.
  testing::WriteText(script, "#!/bin/sh\necho \"called: $*\"\nexit 3\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  auto r = ProgramRunner(script.string())(base::Context::Background(), {"--user", "show", "a b"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "exit status 3");
  EXPECT_EQ(r.output, "called: --user show a b\n");
  // A missing program fails inside posix_spawn and keeps ENOENT.
  auto missing = ProgramRunner((dir / "nothing").string())(base::Context::Background(), {});
  ASSERT_TRUE(missing.err);
  EXPECT_EQ(missing.err->Errno(), ENOENT);
}

// A real user systemd instance, where one runs for this account.
TEST(SchedulerSystemd, InstallQueryRemove) {
  // Asking for the environment is only a probe; a failure means no user instance, and the test
  // skips.
  auto probe = SystemctlRunner(base::Context::Background(), {"--user", "show-environment"});
  if (probe.err) {
    GTEST_SKIP() << "no user systemd instance here (" << toolText(probe.output) << ")";
  }
  TaskScheduler ts;
  ts.Run = SystemctlRunner;
  // /bin/true stands in for the CLI, so a timer that fires does nothing.
  ts.CLIPath = "/bin/true";
  TimerEntry e = Entry("day", 3, 7);
  // A separate id keeps this test apart from kID.
  e.id = "fedcba9876543210";
  auto ctx = base::Context::Background();
  ASSERT_TRUE(ts.Install(ctx, e));
  auto q = ts.Query(ctx, e.id);
  EXPECT_TRUE(q && q->Installed && q->State == "ready" && !q->NextRun.empty());
  ASSERT_TRUE(ts.Remove(ctx, e.id));
  q = ts.Query(ctx, e.id);
  // After Remove, systemd must no longer know the timer.
  EXPECT_TRUE(q && !q->Installed);
}

}  // namespace
}  // namespace tallyvane::platform
