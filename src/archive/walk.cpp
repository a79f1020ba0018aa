/*
 * Walks an archive folder tree depth first and reports each entry to a walkFunc callback as a
 * walkItem, doing all disk access through the hooks held in fileSystem. Walker keeps a stack of
 * Levels, one per open folder, each with its entries sorted by readDirSorted and the index of the
 * next entry. Entering a folder pushes a Level, and that folder is finished before its parent's
 * remaining entries. A failing Status from the callback, from cancellation or from a vanished root
 * ends the walk.
 */
#include "archive/walk.h"

#include <algorithm>
#include <cerrno>

#include "archive/errors.h"
#include "archive/paths.h"
#include "base/format.h"
#include "platform/fs.h"
#include "platform/user_folders.h"

namespace tallyvane::archive {
namespace {

// Opens the folder once and calls LstatAt on each name against that handle. A failed lstat is kept
// in the entry instead of failing the whole listing.
base::Result<std::vector<dirEntry>> ListFolder(const std::string& folder) {
  auto dir = platform::OpenFolder(folder);
  if (!dir) return std::unexpected(dir.error());
  auto names = platform::ReadFolderNames(*dir);
  if (!names) return std::unexpected(names.error());
  std::vector<dirEntry> entries;
  entries.reserve(names->size());
  for (auto& name : *names) {
    auto info = platform::LstatAt(*dir, name);
    entries.push_back(dirEntry{std::move(name), std::move(info)});
  }
  return entries;
}

// The cache-bypassing reader of an ordinary file.
class verifyReader : public fileReader {
 public:
  // Forwards each call to the VerifyFile and exposes it through Streaming, so callers can use it
  // directly.
  explicit verifyReader(safeio::VerifyFile f) : f_(std::move(f)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override { return f_.Read(buf); }
  base::Result<platform::FileInfo> Stat() override { return f_.Stat(); }
  base::Status Close() override { return f_.Close(); }
  safeio::VerifyFile* Streaming() override { return &f_; }

 private:
  safeio::VerifyFile f_;
};

// A plain handle, read through the cache.
class plainReader : public fileReader {
 public:
  // Overrides only Read, Stat and Close; Streaming is left to fileReader.
  explicit plainReader(platform::File f) : f_(std::move(f)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override { return f_.Read(buf); }
  base::Result<platform::FileInfo> Stat() override { return f_.Stat(); }
  base::Status Close() override { return f_.Close(); }

 private:
  platform::File f_;
};

// Avoids a doubled slash when the folder already ends in one: root "/" and "a" give "/a".
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// ENOTDIR also counts as missing, because a path component that is no longer a folder means the
// entry is gone.
bool Missing(const base::Error& e) { return e.Errno() == ENOENT || e.Errno() == ENOTDIR; }

}  // namespace

// A single function-local static, so every caller and every err.Is check sees the same sentinel.
const base::Error& ErrNameNotUTF8() {
  static const base::Error e = base::Error::Sentinel("file name is not valid UTF-8");
  return e;
}

// Links are checked first, so a link is reported as a link whatever its target. This default
// returns only link, folder, file or special, never kindThrough or kindOnlineOnly.
int classifyInfo(const std::string&, const platform::FileInfo& info) {
  if (info.IsLink()) return kindLink;
  if (info.IsFolder()) return kindFolder;
  if (info.IsRegular()) return kindFile;
  return kindSpecial;
}

// kindThrough opens through the cache and follows links, with sequential read advice. Every other
// kind goes through safeio::OpenForVerify and the cache-bypassing reader.
base::Result<std::unique_ptr<fileReader>> openForCheck(const std::string& path, int kind) {
  if (kind == kindThrough) {
    auto f = platform::OpenRegular(path, /*follow_links=*/true);
    if (!f) return std::unexpected(f.error());
    platform::Advise(*f, platform::Advice::kSequential);
    return std::make_unique<plainReader>(std::move(*f));
  }
  auto f = safeio::OpenForVerify(path);
  if (!f) return std::unexpected(f.error());
  return std::make_unique<verifyReader>(std::move(*f));
}

fileSystem fileSystem::Defaults() {
  fileSystem fs;
  fs.readDir = ListFolder;
  fs.stat = [](const std::string& p) { return platform::Stat(p); };
  fs.classify = classifyInfo;
  fs.open = openForCheck;
  // Enough reads in flight to keep a disk's queue busy with small files;
  // more only adds tasks that wait for the same disk.
  fs.hashWorkers = 4;
  fs.volumeOf = [](const std::string& p) {
    return platform::ExpectedVolumeOf(p, platform::UserName());
  };
  return fs;
}

// A failed listing is returned unchanged. Otherwise entries are sorted by lowerPath of the name,
// with ties broken by the exact name, so "b", "A", "a" come out as "A", "a", "b". Sorting index
// pairs and then moving the entries avoids copying dirEntry during comparisons.
base::Result<std::vector<dirEntry>> fileSystem::readDirSorted(const std::string& folder) const {
  auto entries = readDir(folder);
  if (!entries) return entries;
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries->size());
  for (size_t i = 0; i < entries->size(); ++i) keys.emplace_back(lowerPath((*entries)[i].name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return (*entries)[a.second].name < (*entries)[b.second].name;
  });
  std::vector<dirEntry> sorted;
  sorted.reserve(entries->size());
  for (const auto& k : keys) sorted.push_back(std::move((*entries)[k.second]));
  return sorted;
}

// Returns an empty string when root can be stat'ed and is a folder, and otherwise a sentence
// saying why not. When stat fails, the expected volume is consulted first, so an absent drive or
// share is reported as such rather than as a missing folder.
std::string fileSystem::rootProblem(const std::string& root) const {
  auto st = stat(root);
  if (st) return st->IsFolder() ? std::string() : root + " is not a folder";
  // When volumeOf is unset or gives no volume, only the errno-based messages below apply.
  if (auto v = volumeOf ? volumeOf(root) : std::nullopt) {
    if (v->network) {
      if (!stat(v->mount_point)) {
        return "the network share " + (v->share.empty() ? v->mount_point : v->share) +
               " cannot be reached";
      }
    } else if (!v->mounted) {
      // An empty or missing folder where the drive is mounted means the
      // drive is not there; a folder with content is an ordinary folder.
      auto list = readDir(v->mount_point);
      if (!list || list->empty()) return "drive " + v->mount_point + " is not connected";
    } else if (!stat(v->mount_point)) {
      return "drive " + v->mount_point + " is not connected";
    }
  }
  // st holds an error here, since the success case returned above.
  if (Missing(st.error())) {
    return "the folder " + root +
           " is not there (the drive may be mounted somewhere else now, or the folder was "
           "renamed)";
  }
  return "the folder " + root + " cannot be opened: " + st.error().Message();
}

// Groups errno values into a few sentences people can act on. The UTF-8 sentinel is matched by
// identity first, and any other error keeps its own message.
std::string describeReadError(const base::Error& err) {
  if (err.Is(ErrNameNotUTF8())) return ErrNameNotUTF8().Message();
  switch (err.Errno()) {
    case EAGAIN:
    case ETXTBSY:
      return "another program has it open and does not let others read it";
    case EACCES:
    case EPERM:
      return "access is denied";
    case EIO:
    case EBADMSG:
    case EUCLEAN:
      return "the disk reported a read error (CRC), which means the data on the disk is damaged";
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESHUTDOWN:
      return "the drive stopped responding";
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
    case EREMOTEIO:
      return "the network connection was lost";
    default:
      return err.Message();
  }
}

namespace {

// One open folder: its absolute and root-relative paths, its sorted entries, and the index of the
// next entry to visit.
struct Level {
  std::string abs;
  std::string rel;
  std::vector<dirEntry> entries;
  size_t next = 0;
};

class Walker {
 public:
  // All arguments are held by reference, so they must outlive the Walker; walk() builds and runs
  // it in a single expression.
  Walker(const base::Context& ctx, const fileSystem& fs, const std::string& storeDir,
         const std::string& root, const excluder& ex, const walkFunc& fn)
      : ctx_(ctx), fs_(fs), storeDir_(storeDir), root_(root), ex_(ex), fn_(fn) {
    if (!storeDir.empty()) {
      // If storeDir cannot be stat'ed, store_ stays empty and the store is recognised only by its
      // exact path.
      if (auto st = fs.stat(storeDir)) store_ = *st;
    }
  }

  base::Status Run() {
    // An unreadable root fails the walk. After that, each iteration takes the next entry of the
    // deepest open folder and pops each folder once it is exhausted.
    if (auto st = Enter(root_, ""); !st) return st;
    while (!stack_.empty()) {
      Level& level = stack_.back();
      if (level.next == level.entries.size()) {
        stack_.pop_back();
        continue;
      }
      dirEntry& e = level.entries[level.next++];
      // Root entries get a bare name as rel; deeper entries are joined with "/".
      std::string rel = level.rel.empty() ? e.name : level.rel + "/" + e.name;
      std::string abs = Join(level.abs, e.name);
      if (auto st = Visit(e, std::move(rel), std::move(abs)); !st) return st;
    }
    return {};
  }

 private:
  base::Status Enter(const std::string& abs, const std::string& rel) {
    // Cancellation is checked once per folder, before it is listed.
    if (auto st = ctx_.Check(); !st) return st;
    auto list = fs_.readDirSorted(abs);
    // A listing failure is first tested against the root: if the root itself now has a problem,
    // the walk ends with ErrFolderGone. An unreadable root fails the walk, and an unreadable
    // subfolder is reported to the callback and skipped.
    if (!list) {
      if (!fs_.rootProblem(root_).empty()) return base::Fail(ErrFolderGone());
      if (rel.empty()) return std::unexpected(list.error());
      walkItem item{rel, abs, itemFolderUnreadable, kindFolder, {}, list.error()};
      return fn_(item);
    }
    stack_.push_back(Level{abs, rel, std::move(*list), 0});
    return {};
  }

  // Matches the store by its path, or, for folders, by file identity, so it is skipped even when
  // reached under another spelling of its path.
  bool IsStore(const std::string& abs, const platform::FileInfo& info, int kind) const {
    if (storeDir_.empty()) return false;
    if (abs == storeDir_) return true;
    return kind == kindFolder && store_ && platform::SameFile(info, *store_);
  }

  // The order matters. An entry that vanished after listing is skipped silently, and the store is
  // skipped before exclusion is checked. Exclusion comes before the UTF-8 test, so an excluded
  // entry with a bad name is reported as excluded, and excluded folders are never entered.
  base::Status Visit(const dirEntry& e, std::string rel, std::string abs) {
    if (!e.info) {
      if (Missing(e.info.error())) return {};
      return fn_(walkItem{rel, abs, itemUnreadable, kindFile, {}, e.info.error()});
    }
    const platform::FileInfo& info = *e.info;
    int kind = fs_.classify(abs, info);
    if (IsStore(abs, info, kind)) return {};
    if (ex_.excluded(rel, e.name)) {
      itemKind k = kind == kindFolder ? itemExcludedFolder : itemExcludedFile;
      return fn_(walkItem{rel, abs, k, kind, info, std::nullopt});
    }
    if (!base::ValidUTF8(e.name)) {
      return fn_(walkItem{rel, abs, itemUnreadable, kind, info, ErrNameNotUTF8()});
    }
    // Only folders recurse. kindThrough is reported as a file, and any kind not listed becomes
    // itemNotRegular.
    switch (kind) {
      case kindFile:
      case kindThrough:
        return fn_(walkItem{rel, abs, itemFile, kind, info, std::nullopt});
      case kindFolder:
        return Enter(abs, rel);
      case kindLink:
        return fn_(walkItem{rel, abs, itemLink, kind, info, std::nullopt});
      case kindOnlineOnly:
        return fn_(walkItem{rel, abs, itemOnlineOnly, kind, info, std::nullopt});
      default:
        return fn_(walkItem{rel, abs, itemNotRegular, kind, info, std::nullopt});
    }
  }

  const base::Context& ctx_;
  const fileSystem& fs_;
  const std::string& storeDir_;
  const std::string& root_;
  const excluder& ex_;
  const walkFunc& fn_;
  std::optional<platform::FileInfo> store_;
  std::vector<Level> stack_;
};

}  // namespace

base::Status walk(const base::Context& ctx, const fileSystem& fs, const std::string& storeDir,
                  const std::string& root, const excluder& ex, const walkFunc& fn) {
  // Runs one walk over root and stops at the first failing Status.
  return Walker(ctx, fs, storeDir, root, ex, fn).Run();
}

}  // namespace tallyvane::archive
