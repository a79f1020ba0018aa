/*
 * Tests lock files through the public calls. They cover exclusion between two handles of one
 * process and between two processes, waiting that succeeds and waiting that runs out, the open
 * error, and the busy-error text. Holder builds a fixed record so the stored compact JSON and the
 * decoded record can be compared exactly.
 */
#include "archive/locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "archive/errors.h"
#include "archive/test_support.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

using namespace std::chrono_literals;

LockInfo Holder(std::string what) {
  LockInfo h;
  h.PID = 4242;
  h.By = "ann";
  h.Via = "command line";
  h.What = std::move(what);
  h.Since = base::ParseRFC3339("2024-03-05T09:30:00.5Z").value();
  return h;
}

TEST(Locks, TwoHandlesOfOneProcessExcludeEachOther) {
  testing::TempDir tmp;
  std::string path = (tmp / "check.lock").string();
  auto first = acquire(path, 0ms, Holder("checking"));
  ASSERT_TRUE(first) << first.error().Message();
  auto second = acquire(path, 0ms, Holder("building the baseline"));
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(errLockHeld()));
  EXPECT_EQ(second.error().Message(), "lock held");

  // The record is stored as compact JSON in field order, and reading it back decodes to an equal
  // LockInfo.
  EXPECT_EQ(readLockInfo(path), Holder("checking"));
  EXPECT_EQ(testing::ReadText(path),
            R"({"pid":4242,"by":"ann","via":"command line","what":"checking",)"
            R"("since":"2024-03-05T09:30:00.5Z"})");

  first->release();
  first->release();  // a second release does nothing
  // Once released the file is empty, and an empty file reads back as a zero record.
  EXPECT_EQ(testing::ReadText(path), "");
  EXPECT_EQ(readLockInfo(path), LockInfo{});
  EXPECT_TRUE(acquire(path, 0ms, Holder("again")));
}

TEST(Locks, AnotherProcessIsExcludedUntilRelease) {
  testing::TempDir tmp;
  std::string path = (tmp / "registry.lock").string();
  auto held = acquire(path, 0ms, Holder("settings"));
  ASSERT_TRUE(held);
  // The child's exit code reports the outcome: 0 took the lock, 1 found it held, 2 any other
  // error, and -1 means the child did not exit normally.
  auto tryInChild = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      auto got = acquire(path, 0ms, Holder("child"));
      _exit(got ? 0 : got.error().Is(errLockHeld()) ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(tryInChild(), 1);
  held->release();
  EXPECT_EQ(tryInChild(), 0);
}

TEST(Locks, AWaiterGetsTheLockOnceReleased) {
  testing::TempDir tmp;
  std::string path = (tmp / "history.lock").string();
  auto held = acquire(path, 0ms, Holder("settings"));
  ASSERT_TRUE(held);
  // The releaser lets go after 100 ms while the main thread waits up to 60 s, so the polling loop
  // takes the lock soon after the release.
  std::jthread releaser([&] {
    std::this_thread::sleep_for(100ms);
    held->release();
  });
  auto waited = acquire(path, 60s, Holder("history"));
  ASSERT_TRUE(waited) << waited.error().Message();
  EXPECT_EQ(readLockInfo(path).What, "history");
}

TEST(Locks, AWaitRunsOutWithLockHeld) {
  testing::TempDir tmp;
  std::string path = (tmp / "x.lock").string();
  auto held = acquire(path, 0ms, {});
  ASSERT_TRUE(held);
  auto start = std::chrono::steady_clock::now();
  auto late = acquire(path, 60ms, {});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(errLockHeld()));
  // Measured on the steady clock, the failed wait lasts at least the 60 ms asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
}

TEST(Locks, MissingFolderGivesTheOpenError) {
  testing::TempDir tmp;
  auto got = acquire((tmp / "gone/check.lock").string(), 0ms, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "open " + (tmp / "gone/check.lock").string() + ": no such file or directory");
}

TEST(Locks, BusyErrorText) {
  // The zone is fixed so the start time shown in the message does not depend on the machine. The
  // last two checks show how an empty folder name or holder shortens the sentence.
  testsupport::ScopedZone zone("Europe/Berlin");
  BusyError busy{"Masters", Holder("checking")};
  busy.Holder.Via = "scheduled task";
  base::Error e = MakeBusyError(busy);
  EXPECT_TRUE(e.Is(ErrBusy()));
  ASSERT_NE(e.As<BusyError>(), nullptr);
  EXPECT_EQ(e.As<BusyError>()->Folder, "Masters");
  EXPECT_EQ(e.Message(),
            "a check of \"Masters\" is already running (started 5 Mar 10:30 from the scheduled "
            "task)");
  EXPECT_EQ(MakeBusyError({"", {}}).Message(), "a check is already running");
  EXPECT_EQ(MakeBusyError({"A", {}}).Message(), "a check of \"A\" is already running");
}

}  // namespace
}  // namespace tallyvane::archive
