// Byte-range locks on open files. They are open-file-description locks: a
// lock belongs to the open descriptor, so two descriptors of one process
// exclude each other exactly as two processes do, and closing the
// descriptor (or the process ending) releases it.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/context.h"
#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::platform {

enum class LockMode { kShared, kExclusive };

// A byte range; length 0 reaches past any end of file.
struct LockRange {
  int64_t offset = 0;
  int64_t length = 1;
};

// "lock held": a lock wait ended at its deadline with the range still held.
const base::Error& ErrLockHeld();

// One attempt: true when the lock was taken, false when another open file
// holds a conflicting lock.
[[nodiscard]] base::Result<bool> TryLock(const File& file, LockMode mode, LockRange range);
// Waits as long as it takes.
[[nodiscard]] base::Status Lock(const File& file, LockMode mode, LockRange range);
[[nodiscard]] base::Status Unlock(const File& file, LockRange range);
// True when another open file holds a lock that would conflict with `mode`.
[[nodiscard]] base::Result<bool> IsLockedElsewhere(const File& file, LockMode mode,
                                                   LockRange range);

// Tries every `retry` until the lock is taken, `deadline` passes
// (ErrLockHeld()) or the context ends (its error).
[[nodiscard]] base::Status LockWait(const base::Context& ctx, const File& file, LockMode mode,
                                    LockRange range, base::Context::Clock::time_point deadline,
                                    base::Context::Clock::duration retry);

}  // namespace tallyvane::platform
