#include "safeio/atomic.h"

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/user_folders.h"
#include "safeio/tempfile.h"

namespace tallyvane::safeio {
namespace {

const char kBadComponent[] = "output directory contains a link or non-directory component";

// Absolute and lexically clean, without a trailing separator, as the
// target's last component must be its file name.
base::Result<std::filesystem::path> CleanAbsolute(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return base::Fail(base::MakePathError("abs", path.string(), ec.value()));
  std::string text = abs.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(text);
}

bool ValidName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// Something under the target name that is not a regular file (a folder, a
// link, a device) must never be replaced or written through.
base::Status CheckTarget(const platform::File& dir, const std::string& name,
                         const std::filesystem::path& given) {
  auto info = platform::LstatAt(dir, name);
  if (!info) {
    if (info.error().Errno() == ENOENT) return {};
    return std::unexpected(info.error());
  }
  if (!info->IsRegular())
    return base::Fail("destination must be a regular file: " + given.string());
  return {};
}

// Closes and removes the temporary file unless the write got through.
class TempGuard {
 public:
  TempGuard(const platform::File& dir, HeldTemp& temp) : dir_(dir), temp_(temp) {}
  ~TempGuard() {
    if (done_) return;
    if (temp_.file.is_open()) (void)temp_.file.Close();  // the unfinished file is removed next
    // A destructor cannot report; the temporary name is swept later.
    (void)platform::UnlinkAt(dir_, temp_.name);
  }
  void Done() { done_ = true; }

 private:
  const platform::File& dir_;
  HeldTemp& temp_;
  bool done_ = false;
};

base::Status WriteInFolder(const platform::File& dir, const std::string& name,
                           const std::filesystem::path& given, uint32_t perm,
                           const PrepareFunc& prepare, const WriteFunc& write) {
  if (auto st = CheckTarget(dir, name, given); !st) return st;
  // What a killed write left here would otherwise stay for good.
  RemoveStaleTemps(dir);
  auto temp = CreateTemp(dir, Hooks().temp_name, perm);
  if (!temp) return std::unexpected(temp.error());
  platform::File& file = temp->file;
  TempGuard guard(dir, *temp);
  // The creation mode passed through the umask; the caller's bits are meant.
  if (auto st = file.Chmod(perm); !st) return st;
  if (prepare) {
    if (auto st = prepare(file); !st) return st;
  }
  if (auto st = write(file); !st) return st;
  if (auto st = Hooks().sync_file(file); !st) {
    return base::Fail(
        base::Error::TypedWrap(st.error().Message(), FileNotFlushed{given.string()}, st.error()));
  }
  if (auto st = file.Close(); !st) return st;
  if (auto st = CheckTarget(dir, name, given); !st) return st;
  if (auto st = Hooks().rename(dir, temp->name, name); !st) return st;
  guard.Done();
  // The rename is durable only once the folder's entries reach the device.
  return FlushAfterRename(dir, given.string());
}

}  // namespace

base::Error NameUnflushed(base::Error e) {
  const FileNotFlushed* unflushed = e.As<FileNotFlushed>();
  if (unflushed == nullptr) return e;
  std::string reason = e.Errno() != 0 ? base::ErrnoText(e.Errno()) : e.Message();
  std::string text = unflushed->path + " could not be flushed: " + reason;
  return base::Error::WithCause(std::move(text), std::move(e));
}

WriteHooks WriteHooks::Defaults() {
  WriteHooks h;
  h.temp_name = [] { return NewTempName(kOutputTemp); };
  h.sync_file = [](platform::File& f) { return f.Sync(); };
  h.rename = [](const platform::File& dir, const std::string& from, const std::string& to) {
    return platform::RenameAt(dir, from, to);
  };
  h.sync_folder = [](const platform::File& dir) { return dir.Sync(); };
  return h;
}

WriteHooks& Hooks() {
  static WriteHooks hooks = WriteHooks::Defaults();
  return hooks;
}

namespace {

// True when `path` is `folder` or lies inside it, by whole components.
bool AtOrUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::filesystem::path rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// Where the walk without links starts: the longest existing part of the
// folder the user named (the home folder for paths beneath it when none
// was named), reached as the user named it, links and all; "/" otherwise.
std::filesystem::path WalkStart(const std::filesystem::path& folder,
                                const std::filesystem::path& given) {
  std::filesystem::path named;
  if (!given.empty()) {
    if (auto clean = CleanAbsolute(given)) named = *clean;
  } else if (auto home = CleanAbsolute(platform::HomeDir()); home && home->has_relative_path()) {
    named = *home;
  }
  if (named.empty() || !AtOrUnder(folder, named)) return "/";
  while (named.has_relative_path()) {
    auto info = platform::Stat(named);
    if (info && info->IsFolder()) return named;
    named = named.parent_path();
  }
  return "/";
}

}  // namespace

base::Result<platform::File> OpenOutputRoot(const std::filesystem::path& folder) {
  return OpenOutputRoot(folder, {}, 0700);
}

base::Result<platform::File> OpenOutputRoot(const std::filesystem::path& folder,
                                            const std::filesystem::path& given,
                                            uint32_t mode) {
  const std::filesystem::path start = WalkStart(folder, given);
  std::vector<std::string> names;
  for (const auto& part : folder.lexically_relative(start)) {
    std::string name = part.string();
    if (!name.empty() && name != ".") names.push_back(std::move(name));
  }
  if (names.empty()) return platform::OpenFolder(start);
  // Ancestors as search-only handles, so a folder of mode 0711 on the way
  // does not stop us; the last one is opened for reading, to be synced.
  auto cur = platform::OpenFolderPath(start);
  if (!cur) return cur;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    auto info = platform::LstatAt(*cur, name);
    if (!info && info.error().Errno() == ENOENT) {
      auto made = platform::MkdirAt(*cur, name, mode);
      if (!made && made.error().Errno() != EEXIST) return std::unexpected(made.error());
      if (made) {
        // mkdir masked the bits with the umask; the caller's bits are meant.
        if (auto folder = platform::OpenFolderAt(*cur, name)) (void)folder->Chmod(mode);
      }
      info = platform::LstatAt(*cur, name);
    }
    if (!info) return std::unexpected(info.error());
    if (!info->IsFolder()) return base::Fail(kBadComponent);
    auto next = i + 1 == names.size() ? platform::OpenFolderAt(*cur, name)
                                      : platform::OpenFolderPathAt(*cur, name);
    if (!next) return next;
    auto now = next->Stat();
    if (!now) return std::unexpected(now.error());
    if (!platform::SameFile(*info, *now))
      return base::Fail("output directory changed while opening");
    cur = std::move(next);
  }
  return cur;
}

base::Status WritePrepared(const std::filesystem::path& path, uint32_t perm,
                           const PrepareFunc& prepare, const WriteFunc& write) {
  if (path.empty()) return base::Fail("invalid output filename");
  auto abs = CleanAbsolute(path);
  if (!abs) return std::unexpected(abs.error());
  std::string name = abs->filename().string();
  if (!ValidName(name)) return base::Fail("invalid output filename");
  auto dir = OpenOutputRoot(abs->parent_path());
  if (!dir) return std::unexpected(dir.error());
  return WriteInFolder(*dir, name, path, perm, prepare, write);
}

base::Status WriteBelow(const std::filesystem::path& given, const std::filesystem::path& path,
                       uint32_t perm, uint32_t folder_mode, const WriteFunc& write) {
  if (path.empty()) return base::Fail("invalid output filename");
  auto abs = CleanAbsolute(path);
  if (!abs) return std::unexpected(abs.error());
  std::string name = abs->filename().string();
  if (!ValidName(name)) return base::Fail("invalid output filename");
  auto dir = OpenOutputRoot(abs->parent_path(), given, folder_mode);
  if (!dir) return std::unexpected(dir.error());
  return WriteInFolder(*dir, name, path, perm, nullptr, write);
}

base::Status Write(const std::filesystem::path& path, uint32_t perm, const WriteFunc& write) {
  return WritePrepared(path, perm, nullptr, write);
}

base::Status WriteFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                       uint32_t perm) {
  return Write(path, perm, [data](platform::File& f) { return f.WriteAll(data); });
}

base::Status WriteFile(const std::filesystem::path& path, std::string_view data, uint32_t perm) {
  return WriteFile(path, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                   perm);
}

}  // namespace tallyvane::safeio
