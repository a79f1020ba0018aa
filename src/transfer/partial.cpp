#include "transfer/partial.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/format.h"
#include "platform/files.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

// TODO(copy): use the shared suffix rule of the request once it is merged.
constexpr std::string_view kPartialSuffix = ".tallyvane-partial";
bool IsPartialName(std::string_view name) {
  if (name.size() < kPartialSuffix.size()) return false;
  return base::AsciiLower(name.substr(name.size() - kPartialSuffix.size())) == kPartialSuffix;
}

// Write-behind keeps about this many bytes of a file in flight between the
// page cache and the device.
constexpr int64_t kWritebackWindow = int64_t{8} << 20;

class filePartial final : public partialWriter {
 public:
  explicit filePartial(platform::File file) : file_(std::move(file)) {}

  base::Result<size_t> Write(std::span<const uint8_t> data) override {
    if (auto st = file_.WriteAll(data); !st) return base::Fail(st.error());
    const int64_t end = offset_ + static_cast<int64_t>(data.size());
    platform::StartWriteback(file_, offset_, end - offset_);
    offset_ = end;
    if (offset_ - flushed_ > kWritebackWindow) {
      const int64_t upto = offset_ - kWritebackWindow;
      platform::FinishWriteback(file_, flushed_, upto - flushed_);
      flushed_ = upto;
    }
    return data.size();
  }
  base::Status SetTimes(base::SysTime when) override { return file_.SetTimes(when, when); }
  base::Status Sync() override { return file_.Sync(); }
  base::Status Close() override { return file_.Close(); }

 private:
  platform::File file_;
  int64_t offset_ = 0;   // bytes written
  int64_t flushed_ = 0;  // bytes known to be on their way to the device
};

base::Result<platform::File> createPartial(const fs::path& path) {
  platform::OpenOptions opt;
  opt.access = platform::OpenOptions::Access::kWrite;
  opt.create = true;
  opt.exclusive = true;  // never follows a link, never opens another file's name
  opt.mode = 0644;
  return platform::Open(path, opt);
}

base::Result<std::unique_ptr<partialWriter>> openPartialDefault(const fs::path& path) {
  auto f = createPartial(path);
  if (!f && f.error().Errno() == EEXIST) {
    // A regular file here is left over from an interrupted run: its name
    // goes, not its content, so a second name of the same file elsewhere
    // stays intact. Anything else under the name is not ours to remove.
    auto info = platform::Lstat(path);
    if (info && info->IsRegular()) {
      std::error_code ec;
      fs::remove(path, ec);
      f = createPartial(path);
    }
  }
  if (!f) return base::Fail(f.error());
  if (auto info = f->Stat(); !info || !info->IsRegular()) {
    return base::Fail(platform::NotRegularError("open", path.string()));
  }
  return std::unique_ptr<partialWriter>(std::make_unique<filePartial>(std::move(*f)));
}

// The entries of one folder sorted by name bytes; the error of listing it.
base::Result<std::vector<fs::directory_entry>> sortedEntries(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return base::Fail(base::MakePathError("open", folder.string(), ec.value()));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  if (ec) return base::Fail(base::MakePathError("readdirent", folder.string(), ec.value()));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return entries;
}

base::Status findIn(const base::Context& ctx, const fs::path& folder, std::vector<fs::path>& out) {
  auto entries = sortedEntries(folder);
  if (!entries) return {};  // a folder below the start that cannot be read is skipped
  for (const auto& e : *entries) {
    if (auto st = ctx.Check(); !st) return st;
    std::error_code ec;
    auto type = e.symlink_status(ec).type();
    if (ec) continue;
    const std::string name = e.path().filename().string();
    if (type == fs::file_type::directory) {
      if (base::AsciiLower(name) == "ascmhl") continue;
      if (auto st = findIn(ctx, e.path(), out); !st) return st;
    } else if (type == fs::file_type::regular && IsPartialName(name)) {
      out.push_back(e.path());
    }
  }
  return {};
}

}  // namespace

std::function<base::Result<std::unique_ptr<partialWriter>>(const fs::path&)> openPartialFile =
    openPartialDefault;

fs::path partialPath(const fs::path& final) {
  return fs::path(final.native() + std::string(kPartialSuffix));
}

void removePartial(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

base::Result<std::vector<fs::path>> FindPartials(const base::Context& ctx, const fs::path& folder) {
  if (auto st = ctx.Check(); !st) return base::Fail(st.error());
  auto info = platform::Lstat(folder);
  if (!info) return base::Fail(info.error());
  std::vector<fs::path> out;
  if (!info->IsFolder()) return out;
  auto entries = sortedEntries(folder);
  if (!entries) return base::Fail(entries.error());
  if (auto st = findIn(ctx, folder, out); !st) return base::Fail(st.error());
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
