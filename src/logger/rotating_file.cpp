#include "logger/rotating_file.h"

#include <system_error>

#include "logger/redact.h"
#include "platform/files.h"

namespace tallyvane::logger {
namespace {

constexpr unsigned kFilePerm = 0644;
constexpr unsigned kFolderPerm = 0755;
// A writer retries this often when other processes keep rotating under it;
// after that it appends to whatever file it holds rather than loop forever.
constexpr int kMaxAttempts = 8;

bool Over(int64_t size, int64_t incoming, int64_t limit, bool at_open) {
  if (at_open) return size >= limit;
  return size > 0 && size + incoming > limit;
}

}  // namespace

std::filesystem::path OldPath(const std::filesystem::path& path) {
  return std::filesystem::path(path.string() + ".old");
}

base::Result<std::unique_ptr<RotatingFile>> RotatingFile::Open(const std::filesystem::path& path,
                                                               int64_t max_size) {
  if (path.has_parent_path()) {
    if (auto made = platform::CreateFolders(path.parent_path(), kFolderPerm); !made) {
      return base::Fail(base::Error::Wrap("failed to create log directory", made.error()));
    }
  }
  if (max_size <= 0) max_size = kDefaultMaxSize;
  std::unique_ptr<RotatingFile> rf(new RotatingFile(path, max_size));
  if (auto st = rf->Reopen(); !st) {
    return base::Fail(base::Error::Wrap("failed to open log file", st.error()));
  }
  if (auto st = rf->RotateIf(0, /*at_open=*/true); !st) {
    return base::Fail(base::Error::Wrap("failed to rotate log", st.error()));
  }
  if (!rf->f_.IsOpen()) {
    if (auto st = rf->Reopen(); !st) {
      return base::Fail(base::Error::Wrap("failed to open log file", st.error()));
    }
  }
  return rf;
}

base::Status RotatingFile::Reopen() {
  (void)f_.Close();  // the file is reopened next; its old handle has nothing pending
  auto f = platform::AppendFile::Open(path_, kFilePerm);
  if (!f) return base::Fail(f.error());
  f_ = std::move(*f);
  size_ = f_.Size().value_or(0);
  return {};
}

// Moves the file aside while holding it exclusively, so no other process is
// between its check and its append; afterwards every process finds its open
// file no longer at the path and reopens. The size compared is the file's
// own, so every process rotates at the same point. At open, a failed rename
// is reported; later it is ignored and the next write tries again.
base::Status RotatingFile::RotateIf(int64_t incoming, bool at_open) {
  // Where the file system has no such locks, rotate unlocked rather than
  // stop logging.
  (void)f_.Lock(/*exclusive=*/true);
  base::Status result;
  bool moved_away = !f_.IsAt(path_);
  if (!moved_away && Over(f_.Size().value_or(size_), incoming, max_size_, at_open)) {
    std::error_code ec;
    std::filesystem::rename(path_, OldPath(path_), ec);
    if (ec) {
      result = base::Fail(
          base::MakeLinkError("rename", path_.string(), OldPath(path_).string(), ec.value()));
    }
    moved_away = !ec;
  }
  f_.Unlock();
  if (moved_away) (void)Reopen();  // a failed reopen leaves the file closed
  return result;
}

base::Status RotatingFile::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  if (!f_.IsOpen()) return {};
  const std::string redacted = Redact(data);
  const auto incoming = static_cast<int64_t>(redacted.size());
  for (int attempt = 0;; ++attempt) {
    if (!f_.IsAt(path_) && attempt < kMaxAttempts) {
      if (!Reopen()) return {};
    }
    (void)f_.Lock(/*exclusive=*/false);  // best effort, as in RotateIf
    const bool last = attempt >= kMaxAttempts;
    if (!last && !f_.IsAt(path_)) {
      f_.Unlock();
      continue;
    }
    const int64_t size = f_.Size().value_or(size_);
    if (!last && Over(size, incoming, max_size_, false)) {
      f_.Unlock();
      (void)RotateIf(incoming, false);  // a failed rotation keeps writing to the current file
      if (!f_.IsOpen()) return {};
      continue;
    }
    auto st = f_.Write(redacted);
    f_.Unlock();
    if (!st) return st;
    size_ = size + incoming;
    return {};
  }
}

base::Status RotatingFile::Close() {
  std::lock_guard lock(mu_);
  return f_.Close();
}

}  // namespace tallyvane::logger
