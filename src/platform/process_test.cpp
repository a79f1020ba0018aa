/*
 * Checks that ExecutablePath gives an absolute path to the platform_test binary and that the first
 * CommandLine argument names that same program.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace tallyvane::platform {
namespace {

TEST(Process, ExecutableIsThisTestProgram) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "platform_test");
}

TEST(Process, CommandLineStartsWithTheProgram) {
  auto args = CommandLine();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(std::filesystem::path(args[0]).filename(), "platform_test");
}

}  // namespace
}  // namespace tallyvane::platform
