// Lock files of the archive store. A holder keeps the file open with an
// exclusive lock on one byte far past any content; the lock belongs to the
// open file, so two tasks of one process exclude each other exactly as two
// processes do, and the system drops it when its holder ends. While held the
// file holds the holder's record; released, it is empty. Lock files are
// never deleted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/records.h"
#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::archive {

// The locked byte: 2^40.
inline constexpr int64_t kLockOffset = int64_t{1} << 40;

// A held lock; releasing (or destroying) it empties the file and unlocks.
class fileLock {
 public:
  fileLock() = default;
  explicit fileLock(platform::File file) : file_(std::move(file)) {}
  ~fileLock() { release(); }
  fileLock(fileLock&&) noexcept = default;
  fileLock& operator=(fileLock&& other) noexcept;
  fileLock(const fileLock&) = delete;
  fileLock& operator=(const fileLock&) = delete;

  bool held() const { return file_.is_open(); }
  // Empties the file, unlocks and closes; does nothing when nothing is held.
  void release();

 private:
  platform::File file_;
};

// Takes the lock file at `path` (created 0600 when missing), trying every
// 15 ms until `wait` has passed on the system clock; then errLockHeld(). A
// wait of 0 means one attempt. Once held, the file gets `holder` as compact
// JSON (failures to write it are ignored).
[[nodiscard]] base::Result<fileLock> acquire(const std::string& path,
                                             std::chrono::milliseconds wait,
                                             const LockInfo& holder);

// The holder record in a lock file; a zero record when it cannot be read.
LockInfo readLockInfo(const std::string& path);

// The whole of an open stored file of at most `cap` bytes; a larger one
// fails with "it is larger than CAP bytes" having read no more than that.
[[nodiscard]] base::Result<std::string> readCapped(platform::File& file, size_t cap);

// One attempt at the lock byte, and its release.
[[nodiscard]] base::Result<bool> tryLock(const platform::File& file);
[[nodiscard]] base::Status unlock(const platform::File& file);

}  // namespace tallyvane::archive
