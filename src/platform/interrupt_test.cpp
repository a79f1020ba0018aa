#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace tallyvane::platform {
namespace {

bool WaitUntil(const std::atomic<int>& value, int want) {
  for (int i = 0; i < 3000 && value.load() != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return value.load() == want;
}

TEST(InterruptWatcherTest, FirstSignalRunsTheCallbackLaterOnesAreAbsorbed) {
  std::atomic<int> calls{0};
  {
    InterruptWatcher watcher([&] { calls.fetch_add(1); });
    raise(SIGINT);
    ASSERT_TRUE(WaitUntil(calls, 1));
    raise(SIGTERM);
    raise(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(calls.load(), 1);
}

// The watcher is woken at its end through the signal pipe; that wake-up must
// never pass for an interrupt.
TEST(InterruptWatcherTest, EndingTheWatcherIsNoInterrupt) {
  std::atomic<int> calls{0};
  for (int i = 0; i < 20; ++i) {
    InterruptWatcher watcher([&] { calls.fetch_add(1); });
  }
  EXPECT_EQ(calls.load(), 0);
}

// The end does not wait for the thread, but it must wait for a callback that
// is already running: what the callback uses may go away right after.
TEST(InterruptWatcherTest, EndingTheWatcherWaitsForARunningCallback) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  {
    InterruptWatcher watcher([&] {
      started.store(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      finished.store(1);
    });
    raise(SIGINT);
    ASSERT_TRUE(WaitUntil(started, 1));
  }
  EXPECT_EQ(finished.load(), 1);
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A watcher made to start later costs no thread until it starts, and from
// then on watches as one started at once; starting it again changes
// nothing.
TEST(InterruptWatcherTest, AWatcherStartedLaterWatchesFromItsStart) {
  std::atomic<int> calls{0};
  {
    // The threads of watchers that ended before may still be leaving.
    const size_t before = Threads();
    InterruptWatcher watcher([&] { calls.fetch_add(1); }, InterruptWatcher::When::kOnStart);
    EXPECT_LE(Threads(), before);
    watcher.Start();
    watcher.Start();
    raise(SIGINT);
    ASSERT_TRUE(WaitUntil(calls, 1));
    raise(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace tallyvane::platform
