/*
 * Checks that each console printer puts its own prefix before the formatted text and ends the line
 * with one line feed, and that Println joins its arguments with blanks.
 */
#include "logger/console.h"

#include <gtest/gtest.h>

namespace tallyvane::logger {
namespace {

TEST(Console, PrefixesAndLineEnds) {
  ::testing::internal::CaptureStdout();
  Warning("disk {}", "low");
  Progress("copying");
  Success("{} files", 3);
  UserError("no {}", "source");
  Println("a", 1, "b");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\u26a0\ufe0f  disk low\n"
            "\U0001f504 copying\n"
            "\u2705 3 files\n"
            "\u274c no source\n"
            "a 1 b\n");
}

}  // namespace
}  // namespace tallyvane::logger
