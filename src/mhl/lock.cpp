/*
 * Serializes writers of one ASC MHL history at two levels. The first is a process-wide mutex per
 * history key, and the second is an exclusive lock on byte 0 of a per-user lock file named from a
 * hash of that key. lockHistory takes the mutex first, then the file lock, and hands both to
 * historyLock. historyLock::Release undoes them in the reverse order. Registry entries are never
 * erased, so every mutex pointer handed out stays valid for the life of the process.
 */
#include "mhl/lock.h"

#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/context.h"
#include "base/random.h"
#include "hash/algorithm.h"
#include "mhl/replace.h"
#include "mhl/text.h"
#include "platform/locks.h"
#include "platform/user_folders.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;

// Only byte 0 is locked; the lock file's content is never used.
constexpr platform::LockRange kLockByte{0, 1};

// One mutex per history key for the life of the process; the guard is held
// only to find or create an entry.
struct lockRegistry {
  std::mutex guard;
  std::map<std::string, std::unique_ptr<std::mutex>> locks;
};

lockRegistry& historyLocks() {
  static lockRegistry registry;
  return registry;
}

// The same key always yields the same mutex. The returned pointer stays valid after the guard is
// released because entries are never removed.
std::mutex* MutexFor(const std::string& key) {
  lockRegistry& r = historyLocks();
  std::lock_guard<std::mutex> hold(r.guard);
  auto& entry = r.locks[key];
  if (!entry) entry = std::make_unique<std::mutex>();
  return entry.get();
}

}  // namespace

historyLock::historyLock(std::mutex* mutex, platform::File file)
    : mutex_(mutex), file_(std::move(file)) {}

historyLock::historyLock(historyLock&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)), file_(std::move(other.file_)) {}

// Frees whatever this object holds before taking over `other`'s mutex and file; `other` is left
// empty, so its destructor does nothing.
historyLock& historyLock::operator=(historyLock&& other) noexcept {
  if (this != &other) {
    Release();
    mutex_ = std::exchange(other.mutex_, nullptr);
    file_ = std::move(other.file_);
  }
  return *this;
}

void historyLock::Release() {
  if (file_.is_open()) {
    (void)platform::Unlock(file_, kLockByte);  // closing the file releases the lock anyway
    (void)file_.Close();                       // nothing was written through the lock file
  }
  // The pointer is cleared as it is unlocked, which keeps a second Release from unlocking again.
  if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
}

// If the absolute path cannot be formed, the path is used as given. Trailing slashes are dropped
// except a lone "/", so "/a/b/" and "/a/b" share one key.
std::string historyKey(const fs::path& historyFolder) {
  std::error_code ec;
  fs::path abs = fs::absolute(historyFolder, ec);
  if (ec) abs = historyFolder;
  std::string key = abs.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return lowerText(key);
}

base::Result<fs::path> historyLockFile(std::string_view key) {
  auto dir = platform::LockDir();
  if (!dir) return std::unexpected(dir.error());
  auto hasher = hash::NewHasher("sha256");
  hasher->Write(key);
  std::vector<uint8_t> digest = hasher->Sum();
  // The first 8 digest bytes give the 16 hex digits in the file name.
  digest.resize(8);
  return *dir / ("tallyvane-mhl-" + base::Hex(digest) + ".lock");
}

base::Result<platform::File> lockFile(const fs::path& path, std::chrono::milliseconds limit) {
  platform::OpenOptions opt;
  opt.access = platform::OpenOptions::Access::kReadWrite;
  opt.create = true;
  opt.mode = 0600;
  auto file = platform::Open(path, opt);
  if (!file) return std::unexpected(file.error());
  auto deadline = base::Context::Clock::now() + limit;
  auto locked =
      platform::LockWait(base::Context::Background(), *file, platform::LockMode::kExclusive,
                         kLockByte, deadline, std::chrono::milliseconds(20));
  if (!locked) return std::unexpected(locked.error());
  return std::move(*file);
}

base::Result<historyLock> lockHistory(const fs::path& historyFolder) {
  std::string key = historyKey(historyFolder);
  std::mutex* mutex = MutexFor(key);
  // Waits without limit. On success the mutex stays locked inside the returned historyLock until
  // it is released.
  mutex->lock();
  auto path = historyLockFile(key);
  auto file = path ? lockFile(*path, WriteHooks().lockLimit)
                   : base::Result<platform::File>(std::unexpected(path.error()));
  if (!file) {
    // The mutex is released on failure so other tasks of this process can still try; the message
    // names the folder above the history folder.
    mutex->unlock();
    return base::Fail(base::Error::WithCause(
        fmt::format("another Tallyvane program is writing the ASC MHL history in {}; try again "
                    "when it has finished ({})",
                    historyFolder.parent_path().string(), file.error().Message()),
        file.error()));
  }
  return historyLock(mutex, std::move(*file));
}

}  // namespace tallyvane::mhl
