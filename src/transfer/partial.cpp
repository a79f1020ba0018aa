#include "transfer/partial.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/format.h"
#include "base/random.h"
#include "platform/files.h"
#include "safeio/tempfile.h"
#include "transfer/request.h"
#include "transfer/walk.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

// Write-behind keeps about this many bytes of a file in flight between the
// page cache and the device.
constexpr int64_t kWritebackWindow = int64_t{8} << 20;
// Write-behind starts once a file has this many bytes.
constexpr int64_t kWritebackStart = int64_t{1} << 20;

class filePartial final : public partialWriter {
 public:
  explicit filePartial(platform::File file) : file_(std::move(file)) {}

  base::Result<size_t> Write(std::span<const uint8_t> data) override {
    if (auto st = file_.WriteAll(data); !st) return base::Fail(st.error());
    const int64_t end = offset_ + static_cast<int64_t>(data.size());
    // A small file is flushed whole as soon as it is written: starting its
    // writeback first would only cost a call.
    if (end >= kWritebackStart) {
      platform::StartWriteback(file_, started_, end - started_);
      started_ = end;
    }
    offset_ = end;
    if (offset_ - flushed_ > kWritebackWindow) {
      const int64_t upto = offset_ - kWritebackWindow;
      platform::FinishWriteback(file_, flushed_, upto - flushed_);
      flushed_ = upto;
    }
    return data.size();
  }
  base::Status SetTimes(base::FileTime when) override { return file_.SetTimes(when, when); }
  base::Status SetMode(uint32_t perm) override { return file_.Chmod(perm); }
  base::Status Sync() override { return file_.Sync(); }
  const platform::File* handle() const override { return &file_; }
  base::Status Close() override { return file_.Close(); }

 private:
  platform::File file_;
  int64_t offset_ = 0;   // bytes written
  int64_t started_ = 0;  // bytes whose writeback was started
  int64_t flushed_ = 0;  // bytes known to be on their way to the device
};

// Gives up when another writer keeps taking or removing the names tried.
constexpr int kOpenAttempts = 8;

// A name of the writer's own for the partial file `wanted`: its final name,
// a dot, 8 random hexadecimal digits and the partial suffix, so that it is
// a partial file to every reader that knows the suffix.
base::Result<std::string> ownPartialName(std::string_view wanted) {
  std::string_view final = wanted;
  if (final.ends_with(kPartialSuffix)) final.remove_suffix(kPartialSuffix.size());
  std::array<uint8_t, 4> bytes{};
  if (auto st = base::RandomBytes(bytes); !st) return base::Fail(st.error());
  return std::string(final) + "." + base::Hex(bytes) + std::string(kPartialSuffix);
}

base::Error openError(const fs::path& path, const base::Error& e) {
  return e.Errno() != 0 ? base::MakePathError("open", path.string(), e.Errno()) : e;
}

base::Result<openedPartial> openPartialDefault(const partialSpot& spot) {
  std::string name = spot.name;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const fs::path path = name == spot.name ? spot.path : spot.path.parent_path() / name;
    // Created exclusively, so it never follows a link or opens another
    // file's name; private until the copy is complete, when it gets the
    // source's bits. The lock marks it as a live copy's from the start.
    auto held = safeio::CreateTemp(
        *spot.folder, [&name]() -> base::Result<std::string> { return name; }, 0600,
        safeio::TempBits::kAsCreated);
    if (held) {
      openedPartial out;
      out.file = std::make_unique<filePartial>(std::move(held->file));
      out.name = std::move(held->name);
      out.hold = std::make_shared<const platform::File>(std::move(held->hold));
      return out;
    }
    if (held.error().Errno() != EEXIST) return base::Fail(openError(path, held.error()));
    auto info = platform::LstatAt(*spot.folder, name);
    if (!info) continue;  // gone meanwhile: the name is free again
    if (!info->IsRegular()) {
      // A link, a folder or a FIFO is not ours to remove.
      if (name == spot.name) return base::Fail(openError(path, held.error()));
    } else if (safeio::RemoveIfUnheld(*spot.folder, name)) {
      // Left by a run that is gone: its name goes, not its content, so a
      // second name of the same file elsewhere stays intact.
      continue;
    }
    // Another copy's live partial file (or one whose lock cannot be
    // told): it stays, and this copy writes beside it.
    auto own = ownPartialName(spot.name);
    if (!own) return base::Fail(own.error());
    name = std::move(*own);
  }
  return base::Fail(base::MakePathError("open", spot.path.string(), EEXIST));
}

// Only the starting folder's own listing error fails the search; a folder
// below it that cannot be read is skipped.
// The names and kinds are all it needs, so the listing looks up no entry
// (a copy of many small files ends with this search over everything it
// wrote).
base::Status findIn(const base::Context& ctx, const fs::path& folder, std::vector<fs::path>& out,
                    bool start) {
  auto entries = readFolderKinds(folder);
  if (entries) {
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  }
  if (!entries) return start ? base::Status(base::Fail(entries.error())) : base::Status();
  for (const auto& e : *entries) {
    if (auto st = ctx.Check(); !st) return st;
    if (e.type == fs::file_type::directory) {
      if (base::AsciiLower(e.name) == "ascmhl") continue;
      if (auto st = findIn(ctx, folder / e.name, out, false); !st) return st;
    } else if (e.type == fs::file_type::regular && IsPartialName(e.name)) {
      out.push_back(folder / e.name);
    }
  }
  return {};
}

}  // namespace

std::function<base::Result<openedPartial>(const partialSpot&)> openPartialFile = openPartialDefault;

fs::path partialPath(const fs::path& final) {
  return fs::path(final.native() + std::string(kPartialSuffix));
}

void removePartial(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void removePartialAt(const platform::File& folder, const fs::path& path,
                     const platform::File* hold) {
  const std::string name = path.filename().string();
  // While the writer holds its file no other copy takes the name; a file
  // under it that is not the writer's came some other way and stays.
  if (hold && !safeio::StillNamed(folder, name, *hold)) return;
  // A partial file left is found by the next copy.
  (void)platform::UnlinkAt(folder, name);
}

base::Result<std::vector<fs::path>> FindPartials(const base::Context& ctx, const fs::path& folder) {
  if (auto st = ctx.Check(); !st) return base::Fail(st.error());
  auto info = platform::Lstat(folder);
  if (!info) return base::Fail(info.error());
  std::vector<fs::path> out;
  if (!info->IsFolder()) return out;
  if (auto st = findIn(ctx, folder, out, true); !st) return base::Fail(st.error());
  return out;
}

PartialRemoval RemovePartials(const base::Context& ctx, const fs::path& folder) {
  PartialRemoval r;
  auto found = FindPartials(ctx, folder);
  if (!found) {
    r.error = found.error();
    return r;
  }
  // The files of one folder come one after another: its handle is kept
  // for them.
  fs::path open;
  std::optional<platform::File> dir;
  for (const auto& p : *found) {
    if (auto err = ctx.Err()) {
      r.error = *err;
      return r;
    }
    if (!dir || open != p.parent_path()) {
      open = p.parent_path();
      auto f = platform::OpenFolder(open);
      dir.reset();
      if (!f) continue;
      dir.emplace(std::move(*f));
    }
    // Another copy still writing its partial file holds it.
    if (safeio::RemoveIfUnheld(*dir, p.filename().string())) ++r.removed;
  }
  return r;
}

}  // namespace tallyvane::transfer
