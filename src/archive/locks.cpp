/*
 * Takes, releases and inspects the archive's lock files. acquire opens or creates the file, polls
 * tryLock on the single byte at kLockOffset until it succeeds or the deadline passes, then writes
 * the holder record. The fileLock it returns owns the open file, and its release empties, unlocks
 * and closes it. readLockInfo reads the record back through readCapped and turns any failure into
 * a zero record.
 */
#include "archive/locks.h"

#include <thread>
#include <vector>

#include "archive/errors.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_read.h"
#include "platform/locks.h"

namespace tallyvane::archive {
namespace {

// The range covers one byte only, at kLockOffset, and tryLock and unlock must use the same range.
constexpr platform::LockRange kRange{kLockOffset, 1};
constexpr auto kPoll = std::chrono::milliseconds(15);

}  // namespace

fileLock& fileLock::operator=(fileLock&& other) noexcept {
  if (this != &other) {
    // The lock already held is released first, so assigning over a held fileLock does not keep its
    // file open and locked.
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

void fileLock::release() {
  if (!file_.is_open()) return;
  (void)file_.Truncate(0);  // the holder's record is informative; the lock is what counts
  (void)unlock(file_);      // closing the file releases the lock anyway
  (void)file_.Close();      // nothing but the informative holder record was written
  // A default file makes held() false, and a second release stops at its first check.
  file_ = platform::File();
}

base::Result<bool> tryLock(const platform::File& file) {
  return platform::TryLock(file, platform::LockMode::kExclusive, kRange);
}

base::Status unlock(const platform::File& file) { return platform::Unlock(file, kRange); }

base::Result<fileLock> acquire(const std::string& path, std::chrono::milliseconds wait,
                               const LockInfo& holder) {
  platform::OpenOptions opt;
  opt.access = platform::OpenOptions::Access::kReadWrite;
  opt.create = true;
  opt.mode = 0600;
  auto file = platform::Open(path, opt);
  if (!file) return std::unexpected(file.error());
  const auto deadline = std::chrono::system_clock::now() + wait;
  for (;;) {
    auto got = tryLock(*file);
    if (!got) return std::unexpected(got.error());
    if (*got) break;
    // The deadline is checked only after a failed attempt, so even a wait of 0 makes at least one
    // attempt.
    if (std::chrono::system_clock::now() > deadline) return base::Fail(errLockHeld());
    std::this_thread::sleep_for(kPoll);
  }
  // The file is truncated before the record is written so no tail of a longer earlier record
  // survives, and nothing is written when truncating fails.
  std::string record = CompactJson(holder);
  // The holder's record is informative; the lock is held either way.
  if (file->Truncate(0)) (void)file->WriteAt(record, 0);
  return fileLock(std::move(*file));
}

base::Result<std::string> readCapped(platform::File& file, size_t cap) {
  std::string text;
  std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    auto n = file.Read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return text;
    // The check comes before appending, so text never exceeds cap: with a 64 KiB cap and a 70 KiB
    // file, the first read of 65536 bytes fits exactly and the next read fails.
    if (text.size() + *n > cap) {
      return base::Fail("it is larger than " + base::FormatCount(static_cast<int64_t>(cap)) +
                        " bytes");
    }
    text.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

LockInfo readLockInfo(const std::string& path) {
  // Links are not followed, as the argument says. Any failure from here on gives a zero record,
  // the same answer an emptied, released file gets.
  auto file = platform::OpenRegular(path, /*follow_links=*/false);
  if (!file) return {};
  // Who holds a lock fits in a few hundred bytes.
  auto text = readCapped(*file, 64 * 1024);
  if (!text) return {};
  auto json = base::ParseJson(*text);
  if (!json) return {};
  auto info = DecodeLockInfo(*json);
  return info ? *info : LockInfo{};
}

}  // namespace tallyvane::archive
