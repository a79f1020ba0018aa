#include "archive/store.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "archive/decisions.h"
#include "archive/json_fields.h"
#include "archive/paths.h"
#include "archive/texts.h"
#include "base/format.h"
#include "base/json.h"
#include "base/random.h"
#include "hash/algorithm.h"
#include "mhl/text.h"
#include "platform/fs.h"
#include "platform/user_folders.h"
#include "safeio/atomic.h"
#include "safeio/tempfile.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kNoWait{0};

std::string Clean(const std::string& path) {
  std::string s = fs::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// True when `path` is `folder` or lies inside it, by whole components.
bool Within(const fs::path& path, const fs::path& folder) {
  fs::path rel = path.lexically_relative(folder);
  if (rel.empty()) return false;
  return *rel.begin() != "..";
}

struct Normalised {
  std::string name, root, algorithm;
  std::vector<std::string> exclude;
  archive::Schedule schedule;
};

base::Result<Normalised> normaliseSpec(const FolderSpec& wanted) {
  Normalised n;
  n.name = std::string(base::TrimSpace(wanted.Name));
  if (n.name.empty()) return base::Fail("give the watched folder a name");
  if (n.name.size() > 120) return base::Fail("the name is too long");
  if (base::TrimSpace(wanted.Root).empty()) return base::Fail("choose the folder to watch");
  std::error_code ec;
  fs::path abs = fs::absolute(wanted.Root, ec);
  if (ec) return base::Fail(base::Error::Wrap("getwd", base::SystemError(ec.value())));
  n.root = Clean(abs.string());
  if (wanted.Algorithm.empty()) {
    n.algorithm = "xxh64";
  } else {
    auto alg = hash::ParseAlgorithmStrict(wanted.Algorithm);
    if (!alg) return std::unexpected(alg.error());
    n.algorithm = *alg;
  }
  n.exclude = wanted.Exclude ? *wanted.Exclude : DefaultExclusions();
  for (const auto& p : n.exclude) {
    if (!ValidatePattern(p)) {
      return base::Fail("exclusion " + base::Quote(p) + " is not a valid pattern");
    }
  }
  if (auto st = wanted.Schedule.Validate(); !st) return std::unexpected(st.error());
  n.schedule = wanted.Schedule;
  return n;
}

// The form newID gives: 16 lower-case hexadecimal digits.
bool looksLikeID(std::string_view ref) {
  return ref.size() == 16 && std::all_of(ref.begin(), ref.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A removal first moves the folder's directory to this name and a folder
// id, so that no listing sees it whatever is left of it.
constexpr std::string_view kRemovingPrefix = ".removing-";

bool IsRemovingName(std::string_view name) {
  return name.starts_with(kRemovingPrefix) && looksLikeID(name.substr(kRemovingPrefix.size()));
}

// A removal's last steps empty its directory and remove it; its settings
// wait beside it under this name until then, so that a removal stopped at
// any step is still known by the folder's name.
constexpr std::string_view kRemovingSettings = ".json";

bool IsRemovingSettingsName(std::string_view name) {
  return name.ends_with(kRemovingSettings) &&
         IsRemovingName(name.substr(0, name.size() - kRemovingSettings.size()));
}

void Strings(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& v) {
  w.Key(key).Strings(v);
}

// The names of the folders in `dir`, links and files left out; none where
// it cannot be read.
std::vector<std::string> subfolderNames(const std::string& dir) {
  std::vector<std::string> out;
  auto folder = platform::OpenFolder(dir);
  if (!folder) return out;
  auto names = platform::ReadFolderNames(*folder);
  if (!names) return out;
  for (std::string& name : *names) {
    auto info = platform::LstatAt(*folder, name);
    if (info && info->IsFolder()) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace

std::vector<std::string> DefaultExclusions() {
  return {"Thumbs.db",      "ehthumbs.db", "desktop.ini",     ".DS_Store",
          "._*",            ".Spotlight-V100", ".Trashes",     ".fseventsd",
          ".TemporaryItems", "$RECYCLE.BIN", "System Volume Information", "ascmhl",
          "*.tallyvane-partial"};
}

std::string newID() {
  uint8_t bytes[8];
  if (!base::RandomBytes(bytes)) std::abort();  // no safe id without randomness
  return base::Hex(bytes);
}

void WriteJson(base::JsonWriter& w, const Folder& f) {
  w.BeginObject();
  w.Key("id").String(f.ID);
  w.Key("name").String(f.Name);
  w.Key("root").String(f.Root);
  w.Key("algorithm").String(f.Algorithm);
  Strings(w, "exclude", f.Exclude);
  if (!f.Unwatched.empty()) Strings(w, "unwatched", f.Unwatched);
  w.Key("schedule");
  WriteJson(w, f.Schedule);
  w.Key("source").String(Text(f.Source));
  w.Key("createdAt").String(base::FormatRFC3339(f.CreatedAt, true));
  w.Key("version").Int(f.Version);
  if (f.Applied != 0) w.Key("applied").Int(f.Applied);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const BuildResult& r) {
  w.BeginObject();
  w.Key("folder");
  WriteJson(w, r.Folder);
  w.Key("files").Int(r.Files);
  w.Key("bytes").Int(r.Bytes);
  w.Key("counts");
  WriteJson(w, r.Counts);
  if (!r.LeftOut.empty()) {
    w.Key("leftOut").BeginArray();
    for (const auto& f : r.LeftOut) WriteJson(w, f);
    w.EndArray();
  }
  w.Key("message").String(r.Message);
  w.EndObject();
}

base::Result<Folder> DecodeFolder(const nlohmann::json& v) {
  Fields f(v, "Folder");
  Folder x;
  x.Version = 0;
  f.Str("id", x.ID);
  f.Str("name", x.Name);
  f.Str("root", x.Root);
  f.Str("algorithm", x.Algorithm);
  f.Strings("exclude", x.Exclude);
  f.Strings("unwatched", x.Unwatched);
  if (const auto* s = f.Get("schedule")) {
    if (auto sch = DecodeSchedule(*s)) x.Schedule = *sch;
    else f.Fail(sch.error());
  }
  Named(f, "source", x.Source, ParseBaselineSource, "Folder", "source of a baseline");
  f.Time("createdAt", x.CreatedAt);
  f.Int("version", x.Version);
  f.Int("applied", x.Applied);
  if (!f.ok()) return base::Fail(f.error());
  return x;
}

base::Result<Store> Store::Open(const std::string& dir, Options options) {
  if (base::TrimSpace(dir).empty()) return base::Fail("no data folder given");
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  if (ec) return base::Fail(base::Error::Wrap("getwd", base::SystemError(ec.value())));
  Store s;
  s.dir_ = Clean(abs.string());
  // What others may change, or a link may redirect, is no place for
  // baselines and histories: each is checked before anything is made in it.
  for (const std::string& own : {s.dir_, s.dir_ + "/folders"}) {
    if (!platform::Lstat(own)) {
      if (auto st = platform::MakeFolders(own, 0700); !st) return std::unexpected(st.error());
    }
    if (auto st = platform::CheckOwnFolder(own); !st) return std::unexpected(st.error());
  }
  s.actor_.by = options.By.empty() ? platform::UserName() : options.By;
  s.actor_.via = options.Via;
  s.actor_.now = options.Now ? options.Now : [] { return base::Now(); };
  s.notify_ = options.Notify;
  s.notifySkipped_ = options.NotifySkipped;
  s.fs_ = fileSystem::Defaults();
  return s;
}

std::string Store::folderDir(const std::string& id) const { return dir_ + "/folders/" + id; }

Time Store::now() const { return actor_.now(); }

LockInfo Store::lockInfo(const std::string& what) const {
  return archive::lockInfo(actor_, what);
}

base::Result<fileLock> Store::lockFolder(const std::string& what,
                                         const archive::Folder& folder) const {
  const std::string path = folderDir(folder.ID) + "/check.lock";
  auto lock = acquire(path, kNoWait, lockInfo(what));
  if (!lock && lock.error().Is(errLockHeld())) {
    return base::Fail(MakeBusyError(BusyError{folder.Name, readLockInfo(path)}));
  }
  if (!lock) return lock;
  sweepStale(folder.ID);
  // A removal takes everything away, a built baseline with the rest.
  if (what != "removing the folder") {
    if (auto st = settleBuilt(folder); !st) return std::unexpected(st.error());
    settleGeneration(folder);
  }
  return lock;
}

base::Result<fileLock> Store::lockSettled(const std::string& what,
                                          archive::Folder& folder) const {
  auto lock = lockFolder(what, folder);
  if (!lock) return lock;
  auto settled = readFolder(folder.ID);
  if (!settled) return std::unexpected(settled.error());
  folder = std::move(*settled);
  return lock;
}

namespace {

// The archive's own leftovers, written only under the folder's locks.
bool StaleName(std::string_view name) {
  return (name.starts_with(".new-") && name.ends_with(".tmp")) || name == "baseline.jsonl.next";
}

}  // namespace

bool Store::onlyAddLeftovers(const std::string& dir) const {
  auto folder = platform::OpenFolder(dir);
  if (!folder) return false;
  auto names = platform::ReadFolderNames(*folder);
  if (!names) return false;
  for (const std::string& name : *names) {
    // What an add makes before its settings: its locks and the settings'
    // temporary file; the archive's own leftovers may lie beside them.
    bool own = name == "check.lock" || name == "history.lock" || StaleName(name) ||
               safeio::IsOwnTempName(name);
    auto info = platform::LstatAt(*folder, name);
    if (!own || !info || !info->IsRegular()) return false;
  }
  return true;
}

void Store::sweepStale(const std::string& id) const {
  const std::string dir = folderDir(id);
  // Settings changes write under the history lock alone: while someone
  // holds it, the temporary file may be theirs, so it waits for next time.
  auto history = acquire(dir + "/history.lock", kNoWait, lockInfo("settings"));
  if (!history) return;
  auto folder = platform::OpenFolder(dir);
  if (!folder) return;
  // A temporary file of safeio's goes only when no writer holds it, under
  // whichever lock its writer came.
  safeio::RemoveStaleTemps(*folder);
  auto names = platform::ReadFolderNames(*folder);
  if (!names) return;
  for (const std::string& name : *names) {
    // A stale name left is tried again at the next open.
    if (StaleName(name)) (void)platform::UnlinkAt(*folder, name);
  }
  // A check killed while it ran leaves its findings' temporary file.
  auto checks = platform::OpenFolderAt(*folder, "checks");
  if (!checks) return;
  auto findings = platform::ReadFolderNames(*checks);
  if (!findings) return;
  for (const std::string& name : *findings) {
    // A stale name left is tried again at the next open.
    if (name.starts_with(".new-") && name.ends_with(".tmp")) (void)platform::UnlinkAt(*checks, name);
  }
}

base::Result<fileLock> Store::registryLock() const {
  return acquire(dir_ + "/registry.lock", kLockWait, lockInfo("settings"));
}

void applyCarried(const Record& r, archive::Folder& folder) {
  if (r.Kind == RecordKind::Exclude) {
    folder.Exclude = r.Patterns;
  } else if (r.Kind == RecordKind::Unwatch) {
    for (const auto& p : r.Paths) {
      // Exact paths: on Linux a name in another case is another file.
      if (std::find(folder.Unwatched.begin(), folder.Unwatched.end(), p) ==
          folder.Unwatched.end()) {
        folder.Unwatched.push_back(p);
      }
    }
  }
}

bool carriesSettings(RecordKind kind) {
  return kind == RecordKind::Exclude || kind == RecordKind::Unwatch;
}

base::Result<archive::Folder> Store::readFolder(const std::string& id) const {
  auto folder = readSettings(folderDir(id), id);
  if (!folder) return folder;
  // A log that cannot be read to its end gives what it holds; a check
  // fails on it before it walks.
  partJoiner parts;
  const int64_t applied = folder->Applied;
  (void)scanHistory(folderDir(id) + "/history.jsonl",
                    [&](const RecordHead& head, std::string_view line) {
                      if (head.seq <= applied || !carriesSettings(head.kind)) return;
                      auto rec = decodeRecordLine(line);
                      if (!rec) return;
                      auto whole = parts.add(std::move(*rec));
                      if (!whole) return;
                      applyCarried(*whole, *folder);
                      folder->Applied = std::max(folder->Applied, whole->Seq);
                    });
  return folder;
}

base::Result<archive::Folder> Store::readSettings(const std::string& dir,
                                                  const std::string& id) const {
  if (auto st = platform::CheckOwnFolder(dir); !st) {
    if (st.error().Errno() == ENOENT) return std::unexpected(st.error());
    return base::Fail("the settings of watched folder " + id +
                      " cannot be read: " + st.error().Message());
  }
  return readSettingsFile(dir + "/folder.json", id);
}

base::Result<archive::Folder> Store::readSettingsFile(const std::string& path,
                                                      const std::string& id) const {
  auto file = platform::OpenRegular(path, /*follow_links=*/false);
  if (!file) return std::unexpected(file.error());
  // Settings with thousands of exclusions and unwatched paths stay far
  // below this; a larger file is damaged and is never read whole.
  auto text = readCapped(*file, 16 * 1024 * 1024);
  base::Result<nlohmann::json> json =
      text ? base::ParseJson(*text) : base::Result<nlohmann::json>(std::unexpected(text.error()));
  base::Result<archive::Folder> folder =
      json ? DecodeFolder(*json) : base::Result<archive::Folder>(std::unexpected(json.error()));
  if (!folder) {
    return base::Fail("the settings of watched folder " + id +
                      " cannot be read: " + folder.error().Message());
  }
  if (folder->Version != 1 || folder->ID != id || folder->Root.empty()) {
    return base::Fail("the settings of watched folder " + id +
                      " are from another version of Tallyvane and were ignored");
  }
  return folder;
}

base::Status Store::writeFolder(const archive::Folder& folder) const {
  base::JsonWriter w({.indent = 2});
  WriteJson(w, folder);
  auto written = safeio::WriteFile(folderDir(folder.ID) + "/folder.json", w.str(), 0600);
  if (!written) return base::Fail(safeio::NameUnflushed(written.error()));
  return {};
}

base::Result<Store::FolderList> Store::Folders() const {
  auto dir = platform::OpenFolder(dir_ + "/folders");
  if (!dir) return std::unexpected(dir.error());
  auto names = platform::ReadFolderNames(*dir);
  if (!names) return std::unexpected(names.error());
  FolderList list;
  for (const auto& name : *names) {
    if (name.starts_with(kRemovingPrefix)) continue;
    auto info = platform::LstatAt(*dir, name);
    if (!info || !info->IsFolder()) continue;
    auto folder = readFolder(name);
    if (folder) {
      list.folders.push_back(std::move(*folder));
    } else if (folder.error().Errno() != ENOENT) {
      list.warnings.push_back(folder.error().Message());
    }
  }
  std::stable_sort(list.folders.begin(), list.folders.end(), [](const auto& a, const auto& b) {
    return lowerPath(a.Name) < lowerPath(b.Name);
  });
  return list;
}

base::Result<archive::Folder> Store::Folder(const std::string& ref) const {
  // An id names its folder directly; only a name needs the whole listing,
  // so a run over every folder by id stays linear.
  if (looksLikeID(ref)) {
    if (auto folder = readFolder(ref)) return folder;
  }
  auto list = Folders();
  if (!list) return std::unexpected(list.error());
  for (const auto& f : list->folders) {
    if (f.ID == ref) return f;
  }
  std::string wanted = lowerPath(base::TrimSpace(ref));
  for (const auto& f : list->folders) {
    if (lowerPath(f.Name) == wanted) return f;
  }
  return base::Fail(
      base::Error::WithCause(ErrNoFolder().Message() + ": " + base::Quote(ref), ErrNoFolder()));
}

std::pair<archive::Folder, std::optional<base::Error>> Store::updateFolder(
    const std::string& id, const folderChange& change) const {
  auto lock = acquire(folderDir(id) + "/history.lock", kLockWait, lockInfo("settings"));
  if (!lock) return {{}, lock.error()};
  auto folder = readFolder(id);
  if (!folder) return {{}, folder.error()};
  auto record = change(*folder);
  if (!record) return {{}, record.error()};
  if (*record && carriesSettings((*record)->Kind)) {
    // The record is the change: once it is written whole, every reader of
    // the settings sees it, whatever becomes of the settings file, which
    // from then on only saves reading it again.
    std::optional<base::Error> err;
    if (auto st = appendRecordLocked(id, std::move(**record)); !st) {
      if (!safeio::IsWrittenNotFlushed(st.error())) return {{}, st.error()};
      err = st.error();
    }
    if (auto seq = lastSeq(id)) folder->Applied = std::max(folder->Applied, *seq);
    if (auto st = writeFolder(*folder); !st && !err) err = st.error();
    return {*folder, err};
  }
  if (auto st = writeFolder(*folder); !st) return {{}, st.error()};
  if (*record) {
    if (auto st = appendRecordLocked(id, std::move(**record)); !st) return {*folder, st.error()};
  }
  return {*folder, std::nullopt};
}

base::Status Store::appendRecord(const std::string& id, Record record) const {
  return appendRecordIn(folderDir(id), std::move(record), actor_);
}

base::Status Store::appendRecordLocked(const std::string& id, Record record) const {
  return archive::appendRecordLocked(folderDir(id), std::move(record), actor_);
}

base::Result<int64_t> Store::lastSeq(const std::string& id) const {
  return highestSeq(folderDir(id) + "/history.jsonl");
}

void Store::notifyCheck(const CheckSummary& summary) const {
  if (!notify_) return;
  Notification n = NotificationText(notifySkipped_, summary);
  // A missed notification leaves the check's result saved and shown.
  if (n.Due) (void)notify_(n.Title, n.Body);
}

base::Status Store::walk(const base::Context& ctx, const std::string& root, const excluder& ex,
                         const walkFunc& fn) const {
  return archive::walk(ctx, fs_, dir_, root, ex, fn);
}

base::Result<BuildResult> Store::AddFolder(const base::Context& ctx, FolderSpec wanted,
                                           const ProgressFunc& progress) {
  auto [result, err] = addFolder(ctx, std::move(wanted), progress);
  if (err) return base::Fail(*err);
  return std::move(result);
}

std::pair<BuildResult, std::optional<base::Error>> Store::addFolder(const base::Context& ctx,
                                                                    FolderSpec wanted,
                                                                    const ProgressFunc& progress) {
  auto n = normaliseSpec(wanted);
  if (!n) return {{}, n.error()};
  if (std::string problem = fs_.rootProblem(n->root); !problem.empty()) {
    return {{}, base::Error(capitalise(problem))};
  }
  // Whole path components, and again with links resolved, so neither
  // "store-old" beside the store nor a link into it slips through.
  auto resolvedRoot = platform::ResolvePath(n->root);
  auto resolvedStore = platform::ResolvePath(dir_);
  if (Within(n->root, dir_) ||
      (resolvedRoot && resolvedStore && Within(*resolvedRoot, *resolvedStore))) {
    return {{}, base::Error("Tallyvane's own data folder cannot be watched")};
  }
  archive::Folder folder;
  folder.ID = newID();
  folder.Name = n->name;
  folder.Root = n->root;
  folder.Algorithm = n->algorithm;
  folder.Exclude = n->exclude;
  folder.Schedule = n->schedule;
  folder.Source = wanted.FromMHL ? BaselineSource::ASCMHL : BaselineSource::Disk;
  folder.CreatedAt = now();
  folder.Version = 1;

  auto registry = registryLock();
  if (!registry) return {{}, registry.error()};
  dropUnfinishedAdds();
  finishRemovals();
  auto list = Folders();
  if (!list) return {{}, list.error()};
  for (const auto& other : list->folders) {
    bool sameName = lowerPath(other.Name) == lowerPath(folder.Name);
    // Two roots that differ only in letter case are two folders here.
    if ((sameName || Clean(other.Root) == folder.Root) && dropUnbuilt(other.ID)) continue;
    if (sameName) {
      return {{},
              base::Error::WithCause(ErrNameTaken().Message() + ": " + base::Quote(folder.Name),
                                     ErrNameTaken())};
    }
    if (Clean(other.Root) == folder.Root) {
      return {{}, base::Error(folder.Root + " is already watched as " + base::Quote(other.Name))};
    }
  }
  const std::string dir = folderDir(folder.ID);
  if (auto st = platform::MakeFolders(dir, 0700); !st) return {{}, st.error()};
  auto check = lockFolder("building the baseline", folder);
  base::Status written = check ? writeFolder(folder) : base::Status(std::unexpected(check.error()));
  registry->release();
  auto discard = [&] {
    // Clean-up after the failure returned; an unbuilt folder is dropped at open.
    (void)platform::RemoveAll(dir);
    if (check) check->release();
  };
  if (!written) {
    discard();
    return {{}, written.error()};
  }
  auto [result, err] = buildLocked(ctx, progress, folder);
  // A baseline whose record was written whole is a folder added; a later
  // step that failed is finished by the next command that takes the folder.
  if (result.Folder.ID.empty()) discard();
  return {std::move(result), std::move(err)};
}

void Store::dropUnfinishedAdds() const {
  for (const std::string& name : subfolderNames(dir_ + "/folders")) {
    if (!looksLikeID(name)) continue;
    const std::string dir = folderDir(name);
    auto settings = platform::Lstat(dir + "/folder.json");
    if (settings || settings.error().Errno() != ENOENT || !onlyAddLeftovers(dir)) continue;
    // An add still at work holds the check lock; looked at again under it,
    // in case anything came since.
    auto lock = acquire(dir + "/check.lock", kNoWait, lockInfo("removing the folder"));
    if (!lock || platform::Lstat(dir + "/folder.json") || !onlyAddLeftovers(dir)) continue;
    // What is left is tried again at the next add.
    (void)platform::RemoveAll(dir);
  }
}

void Store::finishRemovals() const {
  for (const std::string& name : subfolderNames(dir_ + "/folders")) {
    if (!IsRemovingName(name)) continue;
    // What is not removed now is removed by the next add or remove.
    (void)platform::RemoveAll(dir_ + "/folders/" + name);
  }
  auto folders = platform::OpenFolder(dir_ + "/folders");
  auto names =
      folders ? platform::ReadFolderNames(*folders) : base::Result<std::vector<std::string>>{};
  for (const std::string& name : names ? *names : std::vector<std::string>{}) {
    if (!IsRemovingSettingsName(name)) continue;
    // Its directory goes first: settings never outlive what they name.
    std::string id(name.substr(kRemovingPrefix.size(), 16));
    if (platform::Lstat(dir_ + "/folders/" + std::string(kRemovingPrefix) + id)) continue;
    (void)platform::UnlinkAt(*folders, name);
  }
}

bool Store::dropUnbuilt(const std::string& id) const {
  const std::string dir = folderDir(id);
  // Neither a baseline nor a whole record (a build's record cut short by a
  // kill is none): its first build never finished. A build still running
  // holds the check lock, and a folder that once had a baseline keeps its
  // history.
  auto unbuilt = [&] {
    if (platform::Lstat(dir + "/baseline.jsonl")) return false;
    if (!platform::Lstat(dir + "/history.jsonl")) return true;
    auto seq = highestSeq(dir + "/history.jsonl");
    return seq && *seq == 0;
  };
  if (!unbuilt()) return false;
  auto lock = acquire(dir + "/check.lock", kNoWait, lockInfo("removing the folder"));
  if (!lock || !unbuilt()) return false;
  if (!platform::RemoveAll(dir + "/folder.json")) return false;
  // Without folder.json the rest is an unbuilt folder, dropped at open.
  (void)platform::RemoveAll(dir);
  return true;
}

std::optional<archive::Folder> Store::StoppedRemoval(const std::string& ref) const {
  const std::string wanted = lowerPath(base::TrimSpace(ref));
  std::optional<archive::Folder> byName;
  auto folders = platform::OpenFolder(dir_ + "/folders");
  auto names =
      folders ? platform::ReadFolderNames(*folders) : base::Result<std::vector<std::string>>{};
  std::vector<std::string> ids;
  for (const std::string& name : names ? *names : std::vector<std::string>{}) {
    // A file of a removal's name is no removal's: only its directory and
    // the settings beside it are.
    auto info = platform::LstatAt(*folders, name);
    bool removal = IsRemovingName(name) ? info && info->IsFolder()
                                        : IsRemovingSettingsName(name) && info && info->IsRegular();
    if (removal) {
      std::string id = name.substr(kRemovingPrefix.size(), 16);
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
  }
  for (const std::string& id : ids) {
    const std::string removing = dir_ + "/folders/" + std::string(kRemovingPrefix) + id;
    // Its settings lie in its directory, or beside it at the last steps.
    auto folder = readSettings(removing, id);
    if (!folder) folder = readSettingsFile(removing + std::string(kRemovingSettings), id);
    if (id == ref) {
      if (folder) return std::move(*folder);
      archive::Folder known;
      known.ID = id;
      return known;
    }
    if (folder && !byName && lowerPath(folder->Name) == wanted) byName = std::move(*folder);
  }
  return byName;
}

base::Status Store::RemoveFolder(const std::string& ref) {
  auto folder = Folder(ref);
  if (!folder) {
    if (!folder.error().Is(ErrNoFolder())) return std::unexpected(folder.error());
    // A removal stopped after its rename lists its folder no more; the
    // same removal run again finishes it.
    auto registry = registryLock();
    if (!registry) return std::unexpected(registry.error());
    auto stopped = StoppedRemoval(ref);
    if (!stopped) return std::unexpected(folder.error());
    return finishRemoval(dir_ + "/folders/" + std::string(kRemovingPrefix) + stopped->ID);
  }
  auto check = lockFolder("removing the folder", *folder);
  if (!check) return std::unexpected(check.error());
  auto registry = registryLock();
  if (!registry) return std::unexpected(registry.error());
  // Settings changes take only the history lock: holding it while the
  // settings file goes keeps a change that read it from writing it back.
  const std::string dir = folderDir(folder->ID);
  auto history = acquire(dir + "/history.lock", kLockWait, lockInfo("removing the folder"));
  if (!history) return std::unexpected(history.error());
  finishRemovals();
  // One rename takes the whole folder out of the store's names, so a
  // removal stopped at any later point leaves nothing any listing shows,
  // and the next add or removal finishes it. Its contents go only once
  // the rename is on the disk: a folder cut short never comes back.
  const std::string removing = dir_ + "/folders/" + std::string(kRemovingPrefix) + folder->ID;
  auto moved = platform::RenameNoReplaceUnsynced(dir, removing);
  history->release();
  if (!moved) return moved;
  if (auto synced = platform::SyncFolderOf(removing); !synced) {
    // Gone from every listing, but maybe not so on the disk: its contents
    // stay until a later add or removal finds it moved for good.
    return base::Fail(base::Error::Wrap(
        base::Quote(folder->Name) + " was removed but the removal could not be flushed",
        synced.error()));
  }
  check->release();
  // The settings go last: while they are there, the same removal run
  // again knows the folder by its name as well as by its id.
  if (auto gone = platform::OpenFolder(removing)) {
    auto names = platform::ReadFolderNames(*gone);
    for (const std::string& name : names ? *names : std::vector<std::string>{}) {
      if (name == "folder.json") continue;
      auto info = platform::LstatAt(*gone, name);
      auto st = info && info->IsFolder() ? platform::RemoveAll(removing + "/" + name)
                                         : platform::UnlinkAt(*gone, name);
      if (!st) return st;
    }
  }
  return finishRemoval(removing);
}

base::Status Store::finishRemoval(const std::string& removing) const {
  const std::string settings = removing + std::string(kRemovingSettings);
  if (platform::Lstat(removing + "/folder.json")) {
    // The settings step out of the directory before it goes, so the
    // folder keeps its name until the very end.
    if (auto st = platform::RenameNoReplaceUnsynced(removing + "/folder.json", settings); !st) {
      if (st.error().Errno() != EEXIST) return st;
      if (auto gone = platform::RemoveAll(removing + "/folder.json"); !gone) return gone;
    }
  }
  if (auto st = platform::RemoveAll(removing); !st) return st;
  return platform::RemoveAll(settings);
}

base::Result<archive::Folder> Store::SetExclusions(const std::string& ref,
                                                   const std::vector<std::string>& patterns) {
  auto [updated, err] = setExclusions(ref, patterns);
  if (err) return base::Fail(*err);
  return updated;
}

std::pair<archive::Folder, std::optional<base::Error>> Store::setExclusions(
    const std::string& ref, const std::vector<std::string>& patterns) {
  auto folder = Folder(ref);
  if (!folder) return {{}, folder.error()};
  std::vector<std::string> kept;
  for (const auto& p : patterns) {
    std::string t(base::TrimSpace(p));
    if (t.empty()) continue;
    if (!ValidatePattern(t)) {
      return {{}, base::Error("exclusion " + base::Quote(t) + " is not a valid pattern")};
    }
    kept.push_back(std::move(t));
  }
  return updateFolder(folder->ID, [&](archive::Folder& f) {
    Record r;
    r.Kind = RecordKind::Exclude;
    r.Patterns = kept;
    r.Note = "Exclusions set to " + std::to_string(kept.size()) + " pattern(s).";
    applyCarried(r, f);
    return base::Result<std::optional<Record>>(std::move(r));
  });
}

base::Result<archive::Folder> Store::SetSchedule(const std::string& ref,
                                                 const archive::Schedule& schedule) {
  if (auto st = schedule.Validate(); !st) return std::unexpected(st.error());
  auto folder = Folder(ref);
  if (!folder) return std::unexpected(folder.error());
  auto [updated, err] = updateFolder(folder->ID, [&](archive::Folder& f) {
    f.Schedule = schedule;
    Record r;
    r.Kind = RecordKind::Schedule;
    r.Note = "Schedule: " + schedule.Describe() + ".";
    return base::Result<std::optional<Record>>(std::move(r));
  });
  if (err) return base::Fail(*err);
  return updated;
}

base::Result<HistoryPage> Store::History(const std::string& ref, int n) const {
  auto folder = Folder(ref);
  if (!folder) return std::unexpected(folder.error());
  HistoryRead h = readHistory(folderDir(folder->ID) + "/history.jsonl");
  HistoryPage page{{}, std::move(h.notes), std::move(h.err)};
  // A decision written in parts is listed as the one record it is.
  partJoiner parts;
  for (Record& r : h.records) {
    if (auto whole = parts.add(std::move(r))) page.records.push_back(std::move(*whole));
  }
  if (n > 0 && static_cast<size_t>(n) < page.records.size()) {
    page.records.erase(page.records.begin(), page.records.end() - n);
  }
  return page;
}

}  // namespace tallyvane::archive
