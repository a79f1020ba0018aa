/*
 * Opens files for stable reading through a handle on their folder. OpenStable looks the name up
 * without following links, opens it, re-opens it through Stabilize, and checks the final
 * descriptor is still the file it looked up. OpenStableAt is the single-open variant for walks.
 * ReadFileShared and RenameNoReplace delegate to the platform layer.
 */
#include "safeio/stable.h"

#include <cerrno>

namespace tallyvane::safeio {
namespace {

const char kNotRegular[] = "source must be a regular file, not a directory or symbolic link";
// Files of at least 1 MiB get the sequential read-ahead hint.
constexpr int64_t kAdviseFrom = 1 << 20;

}  // namespace

base::Result<platform::File> OpenStable(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return base::Fail(base::MakePathError("abs", path.string(), ec.value()));
  // Lexical clean-up resolves "sub/../x" as text, so "sub" need not exist.
  abs = abs.lexically_normal();
  std::string name = abs.filename().string();
  auto dir = platform::OpenFolderPath(abs.parent_path());
  if (!dir) return std::unexpected(dir.error());
  // This check comes after the folder opens, so a missing folder reports its own error first. The
  // path "/" has an empty file name and is refused here.
  if (name.empty() || name == "." || name == "..") return base::Fail(kNotRegular);
  auto before = platform::LstatAt(*dir, name);
  if (!before) return std::unexpected(before.error());
  // The look-up does not follow links, so a link is seen as a link and refused.
  if (!before->IsRegular()) return base::Fail(kNotRegular);
  auto first = platform::OpenBeneath(*dir, name, platform::OpenOptions{});
  if (!first) {
    // A link put in place of the file after the look-up.
    if (first.error().Errno() == ELOOP) return base::Fail("source changed while opening");
    return first;
  }
  auto file = Stabilize(std::move(*first));
  if (!file) return file;
  auto now = file->Stat();
  if (!now) return std::unexpected(now.error());
  // The look-up's info is compared with the final descriptor's. A file swapped at any point
  // between look-up and re-open gives a different identity.
  if (!now->IsRegular() || !platform::SameFile(*before, *now)) {
    return base::Fail("source changed while opening");
  }
  return file;
}

base::Result<platform::OpenedFile> OpenStableAt(const platform::File& dir, const std::string& name,
                                                std::string display) {
  auto opened = platform::OpenRegularAt(dir, name, std::move(display));
  if (!opened) {
    const base::Error& err = opened.error();
    // A path error with no errno is also taken as a non-regular file.
    bool not_regular = err.Errno() == ELOOP || err.Errno() == EISDIR ||
                       (err.Errno() == 0 && err.As<base::PathError>() != nullptr);
    if (not_regular) return base::Fail(kNotRegular);
    return opened;
  }
  // Small files are read in one piece; read-ahead hints only pay for large ones.
  if (opened->info.size >= kAdviseFrom) platform::Advise(opened->file, platform::Advice::kSequential);
  return opened;
}

base::Result<platform::File> Stabilize(platform::File file) {
  auto again = platform::Reopen(file);
  if (!again) {
    (void)file.Close();  // a read-only file loses nothing on a failed close
    return base::Fail(base::Error::Wrap("cannot acquire stable source", again.error()));
  }
  platform::Advise(*again, platform::Advice::kSequential);
  // A failed close of the first descriptor is returned. The re-opened descriptor is then dropped
  // with `again`.
  if (auto st = file.Close(); !st) return std::unexpected(st.error());
  return again;
}

base::Result<std::string> ReadFileShared(const std::filesystem::path& path) {
  auto file = platform::OpenRegular(path);
  if (!file) return std::unexpected(file.error());
  auto data = file->ReadAll();
  (void)file->Close();  // a read-only file loses nothing on a failed close
  return data;
}

base::Status RenameNoReplace(const std::string& from, const std::string& to) {
  return platform::RenameNoReplace(from, to);
}

}  // namespace tallyvane::safeio
