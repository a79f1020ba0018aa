// The files of a history's "ascmhl" folder that are replaced in one step:
// temporary files named ".tallyvane-" + random + ".tmp" beside their target,
// synced before they are moved, and a replacing rename that waits out a
// briefly busy target. Also the process-wide test hooks of generation
// writing (steps, renames, waits, the lock's time limit).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "safeio/temp_names.h"

namespace tallyvane::mhl {

inline constexpr std::string_view kTempPrefix = safeio::kHistoryTemp.prefix;
inline constexpr std::string_view kTempSuffix = safeio::kHistoryTemp.suffix;

// A fresh temporary name: ".tallyvane-", 32 random hexadecimal digits, ".tmp".
std::string tempName();
// True for a name that clean-up removes as a stale temporary file.
bool isTempName(std::string_view name);

// Replaces `target` with `bytes` through a synced temporary file beside it;
// the target is either untouched or fully replaced, and the temporary file
// is gone afterwards. The failing step's error is returned unchanged; when
// only the flush of the folder after the rename fails, the target holds the
// new bytes and the error is safeio's WrittenNotFlushedError.
[[nodiscard]] base::Status writeFileAtomic(const std::filesystem::path& target,
                                           std::string_view bytes);

// Renames `from` onto `to` inside `dir`, replacing `to`; a busy error is
// retried after 5, 10, 20 ... ms (at most 320 ms each) for about 3 seconds.
[[nodiscard]] base::Status replaceWithRetry(const platform::File& dir, const std::string& from,
                                            const std::string& to);

// Busy: the error, or one it wraps, is EACCES, EBUSY or ETXTBSY (what a
// target held open by another program gives on Linux file systems).
bool isBusyReplaceError(const base::Error& err);

// Writes `bytes` to a new temporary file in `folder` and syncs it; returns
// its path. A failed write is removed; write and close failures are joined.
[[nodiscard]] base::Result<std::filesystem::path> writeTemp(const std::filesystem::path& folder,
                                                            std::string_view bytes);
// The same with bytes that `fill` produces piece by piece, writing each
// through the function it is given; an error from a write or from `fill`
// removes the file as a failed write does.
using pieceWriter = std::function<base::Status(std::string_view)>;
[[nodiscard]] base::Result<std::filesystem::path> writeTemp(
    const std::filesystem::path& folder,
    const std::function<base::Status(const pieceWriter&)>& fill);

// Process-wide replaceable steps, for tests that stage failures and crashes.
struct historyWriteHooks {
  // The replacing rename inside a folder.
  std::function<base::Status(const platform::File& dir, const std::string& from,
                             const std::string& to)>
      rename;
  // The waits between rename attempts.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Called after each step of a generation write with the step's name; a
  // test may end the process here to stage a crash. Steps: "temporary
  // written", "marker written", "moved into place", "chain written", "done",
  // and "replace prepared" inside every atomic replace.
  std::function<void(std::string_view step)> step;
  // How long a write waits for another process's lock on the history.
  std::chrono::milliseconds lockLimit{120000};

  static historyWriteHooks Defaults();
};
historyWriteHooks& WriteHooks();

}  // namespace tallyvane::mhl
