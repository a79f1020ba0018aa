/*
 * Locks byte ranges of a file with the open-file-description fcntl commands, so a lock belongs to
 * the open file rather than to the process. Each call builds a flock with Range and issues a
 * single fcntl through Fcntl, which retries on EINTR. LockWait repeats TryLock until it gets the
 * lock, the deadline passes, or the context stops it.
 */
#include "platform/locks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace tallyvane::platform {
namespace {

struct flock Range(short type, LockRange range) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = range.offset;
  // By standard fcntl rules, a length of 0 covers everything from the offset to the end of the
  // file, however far the file grows.
  fl.l_len = range.length;
  fl.l_pid = 0;  // must be 0 for open-file-description locks
  return fl;
}

short Type(LockMode mode) { return mode == LockMode::kExclusive ? F_WRLCK : F_RDLCK; }

int Fcntl(const File& file, int cmd, struct flock* fl) {
  int rc;
  do {
    rc = fcntl(file.fd(), cmd, fl);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

const base::Error& ErrLockHeld() {
  static const base::Error e = base::Error::Sentinel("lock held");
  return e;
}

base::Result<bool> TryLock(const File& file, LockMode mode, LockRange range) {
  struct flock fl = Range(Type(mode), range);
  if (Fcntl(file, F_OFD_SETLK, &fl) == 0) return true;
  // POSIX lets a conflicting lock be reported as either EAGAIN or EACCES; both mean another holder
  // has it.
  if (errno == EAGAIN || errno == EACCES) return false;
  return base::Fail(base::MakePathError("lock", file.name(), errno));
}

base::Status Lock(const File& file, LockMode mode, LockRange range) {
  struct flock fl = Range(Type(mode), range);
  if (Fcntl(file, F_OFD_SETLKW, &fl) != 0) {
    return base::Fail(base::MakePathError("lock", file.name(), errno));
  }
  return {};
}

base::Status Unlock(const File& file, LockRange range) {
  struct flock fl = Range(F_UNLCK, range);
  if (Fcntl(file, F_OFD_SETLK, &fl) != 0) {
    return base::Fail(base::MakePathError("unlock", file.name(), errno));
  }
  return {};
}

base::Result<bool> IsLockedElsewhere(const File& file, LockMode mode, LockRange range) {
  struct flock fl = Range(Type(mode), range);
  if (Fcntl(file, F_OFD_GETLK, &fl) != 0) {
    return base::Fail(base::MakePathError("lock", file.name(), errno));
  }
  // F_OFD_GETLK overwrites fl with a lock that would conflict, or sets l_type to F_UNLCK when
  // nothing would block.
  return fl.l_type != F_UNLCK;
}

base::Status LockWait(const base::Context& ctx, const File& file, LockMode mode, LockRange range,
                      base::Context::Clock::time_point deadline,
                      base::Context::Clock::duration retry) {
  for (;;) {
    if (auto st = ctx.Check(); !st) return st;
    auto got = TryLock(file, mode, range);
    if (!got) return std::unexpected(got.error());
    if (*got) return {};
    auto now = base::Context::Clock::now();
    // The deadline is checked only after a failed try, so a deadline already past still gets one
    // attempt.
    if (now >= deadline) return base::Fail(ErrLockHeld());
    // The pause is the shorter of `retry` and the time remaining. For example, with a 100 ms retry
    // and 30 ms left, it waits 30 ms. A false return is checked against the context, so a
    // cancellation ends the loop with its status.
    if (!ctx.WaitFor(std::min<base::Context::Clock::duration>(retry, deadline - now))) {
      if (auto st = ctx.Check(); !st) return st;
    }
  }
}

}  // namespace tallyvane::platform
