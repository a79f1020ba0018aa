#include "safeio/verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

namespace tallyvane::safeio {
namespace {

// The unit of direct reads: every request is a whole number of these.
constexpr int64_t kPage = 4096;

// What file systems answer when they cannot read past the page cache.
bool IsRefusal(const base::Error& e) { return e.Errno() == EINVAL || e.Errno() == EOPNOTSUPP; }

base::Error NotRegular(const std::string& path) {
  return base::Error(path + " is not a regular file");
}

base::Error ClosedError(const std::string& name) {
  return base::MakePathError("read", name, EBADF);
}

using Opened = platform::OpenedFile;

// Opens without following a link and refuses anything but a regular file
// before a byte is read.
base::Result<Opened> OpenChecked(const std::string& path, bool direct) {
  auto file = VerifyIO().open(path, direct);
  if (!file) {
    if (file.error().Errno() == ELOOP) {
      auto info = platform::Lstat(path);
      if (info && info->IsLink()) return base::Fail(NotRegular(path));
    }
    return std::unexpected(file.error());
  }
  auto info = file->Stat();
  if (!info) return std::unexpected(info.error());
  if (!info->IsRegular()) return base::Fail(NotRegular(path));
  return Opened{std::move(*file), *info};
}

// The same for `name` inside the held folder `dir`; one look at the open
// file tells its type and information.
base::Result<Opened> OpenCheckedAt(const platform::File& dir, const std::string& name,
                                   const std::string& display, bool direct) {
  auto opened = VerifyIO().openAt(dir, name, display, direct);
  if (!opened) {
    if (opened.error().Errno() == ELOOP) {
      auto info = platform::LstatAt(dir, name);
      if (info && info->IsLink()) return base::Fail(NotRegular(display));
    }
    return std::unexpected(opened.error());
  }
  if (!opened->info.IsRegular()) return base::Fail(NotRegular(display));
  return Opened{std::move(opened->file), opened->info};
}

}  // namespace

VerifyHooks VerifyHooks::Defaults() {
  VerifyHooks h;
  h.open = [](const std::string& path, bool direct) {
    platform::OpenOptions opt;
    opt.direct = direct;
    return platform::Open(path, opt);
  };
  h.openAt = [](const platform::File& dir, const std::string& name, const std::string& display,
                bool direct) { return platform::OpenAt(dir, name, display, direct); };
  h.read = [](platform::File& f, bool, std::span<uint8_t> buf) { return f.Read(buf); };
  return h;
}

VerifyHooks& VerifyIO() {
  static VerifyHooks hooks = VerifyHooks::Defaults();
  return hooks;
}

VerifyFile::VerifyFile(platform::File file, bool bypassed, const platform::FileInfo& opened)
    : file_(std::move(file)),
      bypassed_(bypassed),
      buf_(GetVerifyBuffer()),
      size_(opened.size),
      opened_(opened) {}

VerifyFile::~VerifyFile() {
  if (buf_) PutVerifyBuffer(std::move(buf_));
}

std::optional<base::Error> VerifyFile::Fill() {
  pending_ = {};
  // Ask for what is left of the file as it was opened, in whole pages as
  // direct reads need, never for more than the buffer: a 4 MiB request for
  // a small file makes the kernel prepare the whole 4 MiB. At the planned end
  // one page is still asked for, so a file that grew shows as more bytes.
  const int64_t left = std::max<int64_t>(size_ - read_, 1);
  const size_t ask = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(buf_->size()),
                        (left + kPage - 1) / kPage * kPage));
  auto n = VerifyIO().read(file_, bypassed_, buf_->span().first(ask));
  if (!n) return n.error();
  size_t count = *n;
  read_ += static_cast<int64_t>(count);
  pending_ = buf_->span().first(count);
  if (count == 0) {
    eof_ = true;
  } else if (count < ask) {
    if (read_ >= size_) {
      eof_ = true;
    } else if (bypassed_) {
      // A direct read shorter than asked before the end would leave the next
      // read unaligned; the device did not deliver what it holds.
      return base::Error(fmt::format("unbuffered read returned {} bytes at offset {} of {}", count,
                                     read_ - static_cast<int64_t>(count), size_));
    }
  }
  return std::nullopt;
}

base::Result<size_t> VerifyFile::Read(std::span<uint8_t> out) {
  if (out.empty()) return 0;
  if (pending_.empty()) {
    if (err_) return base::Fail(*err_);
    if (eof_) return 0;
    if (auto e = Fill()) {
      err_ = *e;
      if (pending_.empty()) return base::Fail(*e);
    }
    if (pending_.empty()) return 0;
  }
  size_t n = std::min(out.size(), pending_.size());
  std::copy_n(pending_.begin(), n, out.begin());
  Drop(n);
  return n;
}

base::Result<int64_t> VerifyFile::WriteTo(const ByteSink& sink) {
  if (!file_.is_open()) return base::Fail(ClosedError(Name()));
  int64_t total = 0;
  auto flush = [&]() -> base::Status {
    auto n = sink(pending_);
    if (!n) return std::unexpected(n.error());
    total += static_cast<int64_t>(*n);
    bool short_write = *n < pending_.size();
    Drop(std::min(*n, pending_.size()));
    if (short_write) return base::Fail("short write");
    return {};
  };
  if (!pending_.empty()) {
    if (auto st = flush(); !st) return std::unexpected(st.error());
  }
  while (!eof_) {
    auto e = Fill();
    if (!pending_.empty()) {
      if (auto st = flush(); !st) return std::unexpected(st.error());
    }
    if (e) return base::Fail(*e);
  }
  // Everything is handed out: the buffer can serve another read-back while
  // this handle is held until its copy is in place.
  if (buf_) PutVerifyBuffer(std::move(buf_));
  return total;
}

base::Status VerifyFile::Close() {
  auto st = file_.Close();
  pending_ = {};
  eof_ = true;
  err_ = ClosedError(Name());
  if (buf_) PutVerifyBuffer(std::move(buf_));
  return st;
}

base::Result<VerifyFile> VerifyFile::Open(
    const std::function<base::Result<platform::OpenedFile>(bool direct)>& open) {
  std::string refusal;
  auto direct = open(true);
  if (direct) {
    VerifyFile f(std::move(direct->file), true, direct->info);
    auto e = f.Fill();
    if (!e || !IsRefusal(*e) || !f.pending_.empty()) {
      f.err_ = std::move(e);
      return f;
    }
    refusal = base::ErrnoText(e->Errno());
  } else {
    if (!IsRefusal(direct.error())) return std::unexpected(direct.error());
    refusal = direct.error().Message();
  }

  auto cached = open(false);
  if (!cached) return std::unexpected(cached.error());
  // Drop what the cache holds of the file, so the reads that follow come
  // from the device as far as the system allows.
  platform::Advise(cached->file, platform::Advice::kDontNeed);
  platform::Advise(cached->file, platform::Advice::kSequential);
  VerifyFile f(std::move(cached->file), false, cached->info);
  f.note_ = fmt::format(
      "the volume refused unbuffered reads ({}), so the copy was read back through the operating "
      "system's file cache",
      refusal);
  return f;
}

base::Result<VerifyFile> OpenForVerify(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return base::Fail(base::MakePathError("abs", path.string(), ec.value()));
  const std::string name = abs.lexically_normal().string();
  return VerifyFile::Open([&](bool direct) { return OpenChecked(name, direct); });
}

base::Result<VerifyFile> OpenForVerifyAt(const platform::File& dir, const std::string& name,
                                         const std::string& display) {
  return VerifyFile::Open([&](bool direct) { return OpenCheckedAt(dir, name, display, direct); });
}

}  // namespace tallyvane::safeio
