#include "transfer/partial.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/format.h"
#include "platform/files.h"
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

base::Result<platform::File> createPartial(const partialSpot& spot) {
  platform::OpenOptions opt;
  opt.access = platform::OpenOptions::Access::kWrite;
  opt.create = true;
  opt.exclusive = true;  // never follows a link, never opens another file's name
  // Private until the copy is complete; then it gets the source's bits.
  opt.mode = 0600;
  auto f = platform::OpenBeneath(*spot.folder, spot.name, opt);
  if (!f) {
    return base::Fail(
        base::MakePathError("open", spot.path.string(), f.error().Errno()));
  }
  return f;
}

base::Result<std::unique_ptr<partialWriter>> openPartialDefault(const partialSpot& spot) {
  auto f = createPartial(spot);
  if (!f && f.error().Errno() == EEXIST) {
    // A regular file here is left over from an interrupted run: its name
    // goes, not its content, so a second name of the same file elsewhere
    // stays intact. Anything else under the name is not ours to remove.
    auto info = platform::LstatAt(*spot.folder, spot.name);
    if (info && info->IsRegular()) {
      // A partial file left is found by the next copy.
      (void)platform::UnlinkAt(*spot.folder, spot.name);
      f = createPartial(spot);
    }
  }
  // An exclusive create makes a new regular file or fails: what is open
  // needs no further look.
  if (!f) return base::Fail(f.error());
  return std::unique_ptr<partialWriter>(std::make_unique<filePartial>(std::move(*f)));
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

std::function<base::Result<std::unique_ptr<partialWriter>>(const partialSpot&)> openPartialFile =
    openPartialDefault;

fs::path partialPath(const fs::path& final) {
  return fs::path(final.native() + std::string(kPartialSuffix));
}

void removePartial(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void removePartialAt(const platform::File& folder, const fs::path& path) {
  // A partial file left is found by the next copy.
  (void)platform::UnlinkAt(folder, path.filename().string());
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
  for (const auto& p : *found) {
    if (auto err = ctx.Err()) {
      r.error = *err;
      return r;
    }
    std::error_code ec;
    if (fs::remove(p, ec)) ++r.removed;
  }
  return r;
}

}  // namespace tallyvane::transfer
