#include "safeio/tempfile.h"

#include <array>
#include <cerrno>

#include "base/random.h"
#include "platform/fs.h"
#include "platform/locks.h"
#include "safeio/atomic.h"

namespace tallyvane::safeio {
namespace {

// The whole file, however long it grows.
constexpr platform::LockRange kWholeFile{0, 0};

}  // namespace

// The lock is taken before the name is checked and kept until it is gone,
// so a writer that created the file a moment ago and is about to lock it
// waits, then finds its name gone and starts over.
bool RemoveIfUnheld(const platform::File& dir, const std::string& name) {
  auto opened = platform::OpenAt(dir, name, name);
  if (!opened || !opened->info.IsRegular()) return false;
  auto taken = platform::TryLock(opened->file, platform::LockMode::kShared, kWholeFile);
  if (!taken || !*taken) return false;
  return StillNamed(dir, name, opened->file) && platform::UnlinkAt(dir, name).has_value();
}

bool StillNamed(const platform::File& dir, const std::string& name, const platform::File& held) {
  auto named = platform::LstatAt(dir, name);
  auto open = held.Stat();
  return named && open && platform::SameFile(*named, *open);
}

base::Result<std::string> NewTempName(const TempPattern& pattern) {
  std::array<uint8_t, kTempHexDigits / 2> bytes{};
  if (auto st = base::RandomBytes(bytes); !st) return std::unexpected(st.error());
  return std::string(pattern.prefix) + base::Hex(bytes) + std::string(pattern.suffix);
}

base::Result<HeldTemp> CreateTemp(const platform::File& dir,
                                  const std::function<base::Result<std::string>()>& next_name,
                                  uint32_t mode, TempBits bits) {
  platform::OpenOptions create;
  create.access = platform::OpenOptions::Access::kWrite;
  create.create = true;
  create.exclusive = true;
  create.mode = mode;
  platform::OpenOptions reopen;
  reopen.access = platform::OpenOptions::Access::kWrite;
  // Losing the race against a clean-up more than a few times in a row
  // means something else removes our files as fast as we make them.
  constexpr int kAttempts = 8;
  base::Error lost("the temporary file was removed while it was being created");
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto name = next_name();
    if (!name) return std::unexpected(name.error());
    auto file = platform::OpenBeneath(dir, *name, create);
    if (!file) return std::unexpected(file.error());
    // The creation mode passed through the umask, which must not keep the
    // owner from opening the file a second time for writing.
    if (auto st = bits == TempBits::kExact ? file->Chmod(mode) : base::Status{}; !st) {
      (void)platform::UnlinkAt(dir, *name);  // clean-up after the failure returned here
      return std::unexpected(st.error());
    }
    // The lock lives on a descriptor of its own, so the writer may close
    // the file (and hear of a late write error) before renaming it.
    auto hold = platform::OpenBeneath(dir, *name, reopen);
    if (!hold) {
      if (hold.error().Errno() == ENOENT) continue;
      (void)platform::UnlinkAt(dir, *name);  // clean-up after the failure returned here
      return std::unexpected(hold.error());
    }
    // Where the file system keeps no locks, no clean-up can take one
    // either, and so none ever removes this file: it is written unlocked.
    bool locked = platform::Lock(*hold, platform::LockMode::kExclusive, kWholeFile).has_value();
    if (locked && (!StillNamed(dir, *name, *file) || !StillNamed(dir, *name, *hold))) continue;
    return HeldTemp{std::move(*name), std::move(*file), std::move(*hold)};
  }
  return std::unexpected(lost);
}

void RemoveStaleTemps(const platform::File& dir) { RemoveStaleTemps(dir, IsOwnTempName); }

void RemoveStaleTemps(const platform::File& dir,
                      const std::function<bool(std::string_view)>& is_temp) {
  auto names = platform::ReadFolderNames(dir);
  if (!names) return;
  for (const std::string& name : *names) {
    // Another sweep tries again.
    if (is_temp(name)) (void)RemoveIfUnheld(dir, name);
  }
}

base::Error WrittenNotFlushedError(const std::string& path, const base::Error& cause) {
  std::string reason = cause.Errno() != 0 ? base::ErrnoText(cause.Errno()) : cause.Message();
  return base::Error::TypedWrap(
      path + " was written but the folder could not be flushed: " + reason, WrittenNotFlushed{path},
      cause);
}

bool IsWrittenNotFlushed(const base::Error& e) { return e.As<WrittenNotFlushed>() != nullptr; }

base::Error WrapUnlessWritten(std::string text, base::Error e) {
  if (IsWrittenNotFlushed(e)) return e;
  return base::Error::Wrap(std::move(text), std::move(e));
}

base::Status FlushAfterRename(const platform::File& dir, const std::string& path) {
  auto st = Hooks().sync_folder(dir);
  if (!st) return base::Fail(WrittenNotFlushedError(path, st.error()));
  return {};
}

base::Status FlushAfterRename(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  auto dir = platform::OpenFolder(parent.empty() ? std::filesystem::path(".") : parent);
  if (!dir) return base::Fail(WrittenNotFlushedError(path.string(), dir.error()));
  return FlushAfterRename(*dir, path.string());
}

}  // namespace tallyvane::safeio
