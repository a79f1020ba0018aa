/*
 * Exercises the byte-range locks on one temporary file opened several times within one process, so
 * what gets tested is exclusion between open files of a single process. The tests cover exclusive
 * and shared locks between open files, release by Unlock and by closing, LockWait ending at its
 * deadline, on cancellation or when the holder lets go, and a blocking Lock that returns only
 * after another thread closes the holder.
 */
#include "platform/locks.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

using namespace std::chrono_literals;

// Creates the file when it is absent, so each test can open the same path several times and get
// separate open files on it.
File OpenRW(const std::filesystem::path& p) {
  OpenOptions o;
  o.access = OpenOptions::Access::kReadWrite;
  o.create = true;
  auto f = Open(p, o);
  EXPECT_TRUE(f) << f.error().Message();
  return std::move(*f);
}

// One byte at offset 2^40, far past the end of the empty file, so locking it needs no file content
// and byte 0 remains a separate, free range.
constexpr LockRange kFar{int64_t{1} << 40, 1};

TEST(Locks, TwoOpenFilesOfOneProcessExcludeEachOther) {
  testing::TempDir tmp;
  File a = OpenRW(tmp / "lock");
  File b = OpenRW(tmp / "lock");
  EXPECT_TRUE(TryLock(a, LockMode::kExclusive, kFar).value());
  EXPECT_FALSE(TryLock(b, LockMode::kExclusive, kFar).value());
  EXPECT_FALSE(TryLock(b, LockMode::kShared, kFar).value());
  // IsLockedElsewhere looks only at other open files: b sees a's lock, while a, the holder, sees
  // no conflict even when it asks about exclusive mode.
  EXPECT_TRUE(IsLockedElsewhere(b, LockMode::kShared, kFar).value());
  EXPECT_FALSE(IsLockedElsewhere(a, LockMode::kExclusive, kFar).value());
  // Another byte is free.
  EXPECT_TRUE(TryLock(b, LockMode::kExclusive, LockRange{0, 1}).value());

  // Once a unlocks, b can take the range; closing b then frees it for a again without any Unlock
  // call.
  ASSERT_TRUE(Unlock(a, kFar));
  EXPECT_TRUE(TryLock(b, LockMode::kExclusive, kFar).value());
  ASSERT_TRUE(b.Close());  // closing releases
  EXPECT_TRUE(TryLock(a, LockMode::kExclusive, kFar).value());
}

TEST(Locks, SharedLocksCoexistAndKeepAnExclusiveOneOut) {
  testing::TempDir tmp;
  File a = OpenRW(tmp / "lock");
  File b = OpenRW(tmp / "lock");
  File c = OpenRW(tmp / "lock");
  EXPECT_TRUE(TryLock(a, LockMode::kShared, kFar).value());
  EXPECT_TRUE(TryLock(b, LockMode::kShared, kFar).value());
  // Two shared holders are enough to keep the exclusive request out.
  EXPECT_FALSE(TryLock(c, LockMode::kExclusive, kFar).value());
}

TEST(Locks, LockWaitEndsAtTheDeadlineOrOnCancelOrWhenReleased) {
  testing::TempDir tmp;
  File holder = OpenRW(tmp / "lock");
  File waiter = OpenRW(tmp / "lock");
  ASSERT_TRUE(TryLock(holder, LockMode::kExclusive, kFar).value());
  auto ctx = base::Context::Background();

  // The holder never releases, so the 5 ms retries run for about 50 ms and end with ErrLockHeld,
  // whose message is exactly "lock held".
  auto held =
      LockWait(ctx, waiter, LockMode::kExclusive, kFar, base::Context::Clock::now() + 50ms, 5ms);
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().Is(ErrLockHeld()));
  EXPECT_EQ(held.error().Message(), "lock held");

  // The context is canceled before the call, so LockWait reports ErrCanceled even though its
  // deadline is 10 s away.
  auto [cctx, cancel] = ctx.WithCancel();
  cancel();
  auto canceled =
      LockWait(cctx, waiter, LockMode::kExclusive, kFar, base::Context::Clock::now() + 10s, 5ms);
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(canceled.error().Is(base::ErrCanceled()));

  // The holder unlocks after 30 ms, and the waiter, retrying every 5 ms, takes the lock well
  // before its 10 s deadline; the jthread joins when it goes out of scope.
  std::jthread release([&] {
    std::this_thread::sleep_for(30ms);
    (void)Unlock(holder, kFar);
  });
  EXPECT_TRUE(
      LockWait(ctx, waiter, LockMode::kExclusive, kFar, base::Context::Clock::now() + 10s, 5ms));
}

TEST(Locks, BlockingLockWaitsForTheHolder) {
  testing::TempDir tmp;
  File holder = OpenRW(tmp / "lock");
  File waiter = OpenRW(tmp / "lock");
  ASSERT_TRUE(Lock(holder, LockMode::kExclusive, kFar));
  // Set before the close, so reading true once Lock returns shows that the waiter blocked until
  // the holder was gone.
  std::atomic<bool> released{false};
  std::jthread release([&] {
    std::this_thread::sleep_for(20ms);
    released = true;
    (void)holder.Close();
  });
  ASSERT_TRUE(Lock(waiter, LockMode::kExclusive, kFar));
  EXPECT_TRUE(released.load());
}

}  // namespace
}  // namespace tallyvane::platform
