#include "archive/tasks.h"

#include <gtest/gtest.h>

#include "base/testing.h"

namespace tallyvane::archive {
namespace {

Folder Masters(Schedule s) {
  Folder f;
  f.ID = "0123456789abcdef";
  f.Name = "Masters & \"Dailies\"";
  f.Root = "/mnt/Masters";
  f.Schedule = std::move(s);
  return f;
}

TEST(Tasks, EntryFromTheFoldersSchedule) {
  auto e = TimerEntry(Masters({"week", " 7:5 ", 1, 0}));
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->id, "0123456789abcdef");
  EXPECT_EQ(e->description,
            "Tallyvane checks the archive folder \"Masters & \"Dailies\"\" (/mnt/Masters) every "
            "Monday at 07:05.");
  EXPECT_EQ(e->every, "week");
  EXPECT_EQ(e->hour, 7);
  EXPECT_EQ(e->minute, 5);
  EXPECT_EQ(e->weekday, 1);
  auto month = TimerEntry(Masters({"month", "", 0, 28}));
  ASSERT_TRUE(month);
  EXPECT_EQ(month->hour, 9);
  EXPECT_EQ(month->day, 28);
}

TEST(Tasks, Refusals) {
  EXPECT_EQ(TimerEntry(Masters({})).error().Message(), "this folder has no schedule");
  EXPECT_EQ(TimerEntry(Masters({"day", "24:00"})).error().Message(),
            "the time \"24:00\" is not a time of day like 09:30");
  EXPECT_EQ(TimerEntry(Masters({"week", "25:00", 7})).error().Message(),
            "choose a day of the week");
}

TEST(Tasks, InstallWritesOrRemoves) {
  testing::TempDir dir;
  std::vector<std::string> calls;
  platform::TaskScheduler ts;
  ts.Run = [&](const base::Context&, const std::vector<std::string>& args) {
    calls.push_back(args[1]);
    return platform::CommandResult{args[1] == "show" ? "LoadState=not-found\n" : "", {}};
  };
  ts.CLIPath = "/usr/bin/tallyvane-cli";
  ts.UnitDir = dir.path().string();
  auto ctx = base::Context::Background();
  ASSERT_TRUE(InstallTask(ctx, ts, Masters({"day", "02:00"})));
  EXPECT_NE(testing::ReadText(dir / "tallyvane-archive-0123456789abcdef.timer")
                .find("OnCalendar=*-*-* 02:00:00\n"),
            std::string::npos);
  EXPECT_EQ(calls, (std::vector<std::string>{"daemon-reload", "enable", "restart"}));
  calls.clear();
  ASSERT_TRUE(InstallTask(ctx, ts, Masters({})));
  EXPECT_EQ(calls, (std::vector<std::string>{"show"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "tallyvane-archive-0123456789abcdef.timer"));
  auto bad = InstallTask(ctx, ts, Masters({"Day"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "a schedule runs every day, week or month, not \"Day\"");
}

}  // namespace
}  // namespace tallyvane::archive
