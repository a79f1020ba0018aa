// Adding a generation to a history safely: the per-history lock (a mutex
// per history within the process plus an open-file-description lock on a
// per-user lock file shared by every Tallyvane process), the
// pending-generation marker that makes a write interrupted at any point
// either invisible or completable, generation file names, and the chain as
// readers must see it while a write is pending.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "mhl/generation.h"
#include "platform/files.h"

namespace re2 {
class RE2;
}

namespace tallyvane::mhl {

inline constexpr std::string_view kPendingFile = ".tallyvane-pending-generation.json";

// "^(\d{4,})(?:_(.+))?\.mhl$": group 1 is the sequence number.
const re2::RE2& generationNamePattern();
// The sequence number of a name that matches the pattern (nothing when it
// does not, or the digits do not fit a 64-bit number).
std::optional<int64_t> generationNameSequence(std::string_view name);

// "%04d_FOLDER_YYYY-MM-DD_HHMMSSZ.mhl" with the creation time in UTC.
std::string generationFileName(int64_t sequence, std::string_view folder, SysTime created);
// The folder part of generation names: the root folder's own name, or
// "root" when it has none usable (the file-system root, a name holding "\"
// or ":").
std::string generationFolderName(const std::filesystem::path& root);

// Holds a history's lock until Release() or destruction.
class historyLock {
 public:
  historyLock() = default;
  historyLock(std::mutex* mutex, platform::File file);
  historyLock(historyLock&& other) noexcept;
  historyLock& operator=(historyLock&& other) noexcept;
  historyLock(const historyLock&) = delete;
  historyLock& operator=(const historyLock&) = delete;
  ~historyLock() { Release(); }
  // Releases the lock file, then the process's mutex; a second call does nothing.
  void Release();

 private:
  std::mutex* mutex_ = nullptr;
  platform::File file_;
};

// Locks the history folder (root/ascmhl) against other tasks of this process
// and against other processes. Waits without limit for this process's other
// writers and up to the hooks' limit (120 s) for other processes; then fails
// with "another Tallyvane program is writing the ASC MHL history in ROOT; try
// again when it has finished (REASON)".
[[nodiscard]] base::Result<historyLock> lockHistory(const std::filesystem::path& historyFolder);

// The key of a history folder: its absolute, lexically clean path,
// lower-cased (folders on card file systems ignore letter case).
std::string historyKey(const std::filesystem::path& historyFolder);
// tallyvane-mhl-<16 hex digits of SHA-256 of the key>.lock in the per-user
// lock folder.
[[nodiscard]] base::Result<std::filesystem::path> historyLockFile(std::string_view key);

// Opens (creating, mode 0600) and exclusively locks byte 0 of the lock file,
// retrying every 20 ms until `limit` has passed.
[[nodiscard]] base::Result<platform::File> lockFile(const std::filesystem::path& path,
                                                    std::chrono::milliseconds limit);

// The pending-generation marker's content.
struct pendingWrite {
  std::string file;
  int64_t sequence = 0;
  std::string c4;
};
// The marker of the history folder, when it is valid: well-formed, naming a
// generation file whose number matches and whose bytes have the recorded C4.
std::optional<pendingWrite> readPending(const std::filesystem::path& historyFolder);

// The chain text with a valid pending generation appended and true, when the
// chain (read as `chain`) does not list it yet; otherwise false.
std::pair<std::string, bool> chainWithPending(const std::filesystem::path& historyFolder,
                                              const base::Result<std::string>& chain);

// Under the lock: lists a pending generation in the chain, removes the
// marker and removes stale temporary files.
[[nodiscard]] base::Status finishInterruptedWrite(const std::filesystem::path& historyFolder);

}  // namespace tallyvane::mhl
