// The command table's parser glue, run in-process on a small app.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"

namespace tallyvane::cli {
namespace {

struct Seen {
  std::vector<std::string> list;
  std::vector<std::string> args;
  int64_t number = 0;
  bool flag = false;
  bool list_set = false;
  std::string ran;
};

App SmallApp(Seen& seen) {
  App app;
  app.name = "small";
  app.version = "v9";
  Command leaf;
  leaf.name = "leaf";
  leaf.aliases = {"lf"};
  leaf.flags = {
      Flag{"to", {"d"}, FlagKind::kStringList, "x,y", "Destinations"},
      Flag{"count", {}, FlagKind::kInt, "7", "A number"},
      Flag{"on", {"o"}, FlagKind::kBool, "true", "A switch"},
  };
  leaf.action = [&seen](Invocation& inv) -> base::Status {
    seen.ran = "leaf";
    seen.list = inv.StringList("to");
    seen.list_set = inv.IsSet("to");
    seen.number = inv.Int("count");
    seen.flag = inv.Bool("on");
    seen.args = inv.Args();
    return {};
  };
  Command group;
  group.name = "group";
  group.subcommands = {leaf};
  app.commands = {group};
  app.action = [&seen](Invocation& inv) -> base::Status {
    seen.ran = "root";
    seen.args = inv.Args();
    return {};
  };
  return app;
}

base::Status RunSmall(const App& app, std::vector<std::string> args) {
  return RunApp(app, base::Context::Background(), args);
}

TEST(RunnerTest, ListFlagsSplitAtCommasAndRepeat) {
  Seen seen;
  App app = SmallApp(seen);
  ASSERT_TRUE(RunSmall(
      app, {"group", "lf", "--to", "a,b", "-d", "c", "--count=3", "-o=false", "s1", "--to", "z"}));
  EXPECT_EQ(seen.ran, "leaf");
  EXPECT_EQ(seen.list, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(seen.list_set);
  EXPECT_EQ(seen.number, 3);
  EXPECT_FALSE(seen.flag);
  EXPECT_EQ(seen.args, (std::vector<std::string>{"s1", "--to", "z"}));
}

TEST(RunnerTest, DefaultsApplyWhenFlagsAreAbsent) {
  Seen seen;
  App app = SmallApp(seen);
  ASSERT_TRUE(RunSmall(app, {"group", "leaf"}));
  EXPECT_EQ(seen.list, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(seen.list_set);
  EXPECT_EQ(seen.number, 7);
  EXPECT_TRUE(seen.flag);
}

TEST(RunnerTest, UnknownWordsGoToTheRootAction) {
  Seen seen;
  App app = SmallApp(seen);
  ASSERT_TRUE(RunSmall(app, {"Group", "leaf"}));
  EXPECT_EQ(seen.ran, "root");
  EXPECT_EQ(seen.args, (std::vector<std::string>{"Group", "leaf"}));
  ASSERT_TRUE(RunSmall(app, {"--", "-x"}));
  EXPECT_EQ(seen.args, (std::vector<std::string>{"-x"}));
}

TEST(RunnerTest, ErrorsOfTheFramework) {
  Seen seen;
  App app = SmallApp(seen);
  base::Status wrong = RunSmall(app, {"group", "leaf", "--count", "many"});
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(ExitStatusOf(wrong.error()).has_value());
  base::Status topic = RunSmall(app, {"group", "help", "nosuch"});
  ASSERT_FALSE(topic);
  EXPECT_EQ(topic.error().Message(), "No help topic for 'nosuch'");
  EXPECT_EQ(ExitStatusOf(topic.error()), 3);
  EXPECT_EQ(ExitStatusOf(ExitError("", 2)), 2);
  EXPECT_EQ(ExitStatusOf(base::Error("plain")), std::nullopt);
}

}  // namespace
}  // namespace tallyvane::cli
