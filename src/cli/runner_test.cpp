// The command table's parser glue, run in-process on a small app.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/commands.h"

namespace tallyvane::cli {
namespace {

// Records what the last action to run read from its Invocation, so a test can check the parse
// after RunApp returns.
struct Seen {
  std::vector<std::string> list;
  std::vector<std::string> args;
  int64_t number = 0;
  bool flag = false;
  // Whether "to" was given on the command line; it stays false when only its default "x,y"
  // applied.
  bool list_set = false;
  std::string ran;
};

// Builds one group holding one leaf, plus a root action. Both actions capture `seen` by reference,
// so `seen` must outlive every run of the returned app.
App SmallApp(Seen& seen) {
  App app;
  app.name = "small";
  app.version = "v9";
  Command leaf;
  leaf.name = "leaf";
  leaf.aliases = {"lf"};
  // Defaults are texts parsed like command-line values: "x,y" becomes two list items, "7" the int
  // 7 and "true" the bool true.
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

// "lf" reaches the leaf by alias, "-d" and "-o" are short names, and "=" joins a value to its
// flag. The first positional word "s1" ends flag parsing, so the later "--to z" are plain
// arguments and the list stays a, b, c.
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

// With no flags given, each accessor returns the parsed default, yet IsSet still reports "to" as
// not given.
TEST(RunnerTest, DefaultsApplyWhenFlagsAreAbsent) {
  Seen seen;
  App app = SmallApp(seen);
  ASSERT_TRUE(RunSmall(app, {"group", "leaf"}));
  EXPECT_EQ(seen.list, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(seen.list_set);
  EXPECT_EQ(seen.number, 7);
  EXPECT_TRUE(seen.flag);
}

// Command words match case-sensitively: "Group" names no command, so the root action runs with
// every word as an argument. A leading "--" is dropped, and "-x" after it becomes an argument.
TEST(RunnerTest, UnknownWordsGoToTheRootAction) {
  Seen seen;
  App app = SmallApp(seen);
  ASSERT_TRUE(RunSmall(app, {"Group", "leaf"}));
  EXPECT_EQ(seen.ran, "root");
  EXPECT_EQ(seen.args, (std::vector<std::string>{"Group", "leaf"}));
  ASSERT_TRUE(RunSmall(app, {"--", "-x"}));
  EXPECT_EQ(seen.args, (std::vector<std::string>{"-x"}));
}

// A bad int value fails with no exit status, while an unknown help topic fails with status 3.
// ExitError carries its status and a plain error carries none.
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

// Counts BuildNamed calls, so the test can tell when the lazy build ran.
int built_count = 0;

Command BuildNamed() {
  ++built_count;
  Command leaf;
  leaf.name = "inner";
  // Fails with status 4, so the test can tell that the built subcommand is the one that ran.
  leaf.action = [](Invocation&) -> base::Status { return base::Fail(ExitError("inner ran", 4)); };
  Command named;
  named.name = "named";
  named.aliases = {"nm"};
  named.usage = "A command built on entry";
  named.subcommands = {leaf};
  return named;
}

// A command the table only names is built when a run enters it, and only
// then: the root action builds nothing.
TEST(RunnerTest, ANamedCommandIsBuiltWhenEntered) {
  Seen seen;
  App app = SmallApp(seen);
  Command named;
  named.name = "named";
  named.aliases = {"nm"};
  named.build = BuildNamed;
  app.commands.push_back(named);
  // Reset once the table is set up, so only builds caused by the runs below are counted.
  built_count = 0;
  ASSERT_TRUE(RunSmall(app, {"file.txt"}));
  EXPECT_EQ(seen.ran, "root");
  EXPECT_EQ(built_count, 0);
  base::Status inner = RunSmall(app, {"nm", "inner"});
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().Message(), "inner ran");
  EXPECT_EQ(built_count, 1);
  // Each run builds anew: entering the command through help is a second build, so the count
  // reaches 2.
  base::Status topic = RunSmall(app, {"help", "named", "nosuch"});
  ASSERT_FALSE(topic);
  EXPECT_EQ(topic.error().Message(), "No help topic for 'nosuch'");
  EXPECT_EQ(built_count, 2);
}

// The table names each top-level command with the name and aliases its
// builder gives it, or the command would answer to words its help does not
// show.
TEST(RunnerTest, TheTableNamesEachCommandAsItsBuilderDoes) {
  // Each entry of the real table must be a stub with a builder. The built command must carry no
  // builder of its own and must have a non-empty usage.
  std::vector<Command> commands = cliCommands();
  ASSERT_FALSE(commands.empty());
  for (const Command& named : commands) {
    ASSERT_NE(named.build, nullptr) << named.name;
    Command full = named.build();
    EXPECT_EQ(full.name, named.name);
    EXPECT_EQ(full.aliases, named.aliases) << named.name;
    EXPECT_EQ(full.build, nullptr) << named.name;
    EXPECT_FALSE(full.usage.empty()) << named.name;
  }
}

}  // namespace
}  // namespace tallyvane::cli
