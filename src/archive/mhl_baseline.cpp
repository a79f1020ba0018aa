/*
 * Builds a folder's baseline from the ASC MHL histories inside it, and records a new generation
 * from hashes a check confirmed. findHistories walks the tree depth first. buildFromMHL then loads
 * each history, turns every file's recorded hashes into one Entry through entryFromRecords, adds
 * size and time from disk and writes the baseline. Going back, mhlKnown gathers entries with
 * rememberKnown, using formatOf to choose the format for each hash. addMHLGeneration then hands
 * them all to mhl::Create in one call.
 */
#include "archive/mhl_baseline.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "archive/errors.h"
#include "archive/paths.h"
#include "archive/store.h"
#include "base/format.h"
#include "mhl/text.h"

namespace tallyvane::archive {
namespace {

// Order in which entryFromRecords tries a file's recorded formats; the first usable one wins.
const char* const kPreference[] = {"xxh64", "xxh3", "xxh128", "md5", "sha1", "c4"};

std::string Join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

bool IsHistoryFolder(const std::string& name) { return lowerPath(name) == "ascmhl"; }

// Sub-folders of `dir` in the platform's lexical order, links left out.
base::Result<std::vector<std::string>> SubFolders(const fileSystem& fs, const std::string& dir) {
  auto entries = fs.readDir(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  for (const auto& e : *entries) {
    // Entries whose information could not be read are skipped, as are links, so neither walk
    // follows a link into a folder.
    if (e.info && e.info->IsFolder() && !e.info->IsLink()) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int Separators(const std::string& rel) {
  return static_cast<int>(std::count(rel.begin(), rel.end(), '/'));
}

}  // namespace

bool HasMHLHistory(const std::string& folder, const fileSystem& fs) {
  struct Item {
    std::string abs, rel;
  };
  std::vector<Item> stack{{folder, ""}};
  bool root = true;
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    auto subs = SubFolders(fs, item.abs);
    if (!subs) {
      // Only an unreadable `folder` itself answers false at once; an unreadable folder deeper down
      // is passed over.
      if (root) return false;
      continue;
    }
    root = false;
    // Every sub-folder at this level is checked for a history before any is descended into, and
    // the second loop pushes in reverse so they pop in sorted order.
    for (auto it = subs->rbegin(); it != subs->rend(); ++it) {
      if (IsHistoryFolder(*it)) return true;
    }
    for (auto it = subs->rbegin(); it != subs->rend(); ++it) {
      std::string rel = item.rel.empty() ? *it : item.rel + "/" + *it;
      // "A" has no separator and "A/B/C" has two, so folders down to the third level are opened
      // and an ascmhl inside the third level is found. "A/B/C/D" is never opened.
      if (Separators(rel) > 2) continue;  // four or more levels down
      stack.push_back({Join(item.abs, *it), rel});
    }
  }
  return false;
}

base::Result<std::vector<std::string>> findHistories(const base::Context& ctx,
                                                     const std::string& root,
                                                     const fileSystem& fs) {
  std::vector<std::string> found;
  std::vector<std::string> stack{root};
  bool first = true;
  while (!stack.empty()) {
    if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
    std::string dir = std::move(stack.back());
    stack.pop_back();
    auto subs = SubFolders(fs, dir);
    if (!subs) {
      if (first) return std::unexpected(subs.error());
      continue;
    }
    first = false;
    bool holds = std::any_of(subs->begin(), subs->end(), IsHistoryFolder);
    if (holds) found.push_back(dir);
    for (auto it = subs->rbegin(); it != subs->rend(); ++it) {
      // History folders themselves are not descended into, so an ascmhl folder nested inside one
      // is never reported.
      if (!IsHistoryFolder(*it)) stack.push_back(Join(dir, *it));
    }
  }
  // A stable sort by length keeps the walk's order among equal lengths. For c and c/x the shorter
  // comes first, so a history precedes those nested in it.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  return found;
}

std::pair<Entry, bool> entryFromRecords(const std::string& path,
                                        const std::map<mhl::Format, mhl::Recorded>& recorded) {
  for (const char* name : kPreference) {
    mhl::Format format(name);
    auto it = recorded.find(format);
    // A hash whose action is "failed" is not used, and the next format is tried.
    if (it == recorded.end() || it->second.Action == "failed") continue;
    std::string value = mhl::lowerText(base::TrimSpace(it->second.Value));
    if (value.empty()) continue;
    Entry e;
    e.Path = path;
    // Size stays -1 and ModTime 0 unless buildFromMHL later finds the file as a regular file on
    // disk.
    e.Size = -1;
    e.ModTime = 0;
    // A C4 value is decoded from the trimmed text as written, not the lowered copy, and stored as
    // the formatted digest under sha512. Text that does not decode moves on to the next format.
    if (format.str() == "c4") {
      // C4 identifiers are case-sensitive base 58: decode the text as written.
      auto bytes = format.Decode(base::TrimSpace(it->second.Value));
      if (!bytes) continue;
      e.Hash = hash::formatHash(*bytes);
      e.Alg = "sha512";
    } else {
      e.Hash = value;
      e.Alg = format.str();
    }
    // The origin names format and generation, as in ascmhl:md5:1, and formatOf parses it back.
    e.Origin = "ascmhl:" + format.str() + ":" + std::to_string(it->second.Generation);
    return {e, true};
  }
  return {Entry{}, false};
}

std::pair<mhl::Format, bool> formatOf(const std::string& headerAlgorithm, const Entry& entry) {
  const std::string& o = entry.Origin;
  // An origin with exactly two colons and the ascmhl prefix gives its middle part as the format,
  // so ascmhl:c4:2 yields c4.
  size_t a = o.find(':');
  size_t b = a == std::string::npos ? a : o.find(':', a + 1);
  if (b != std::string::npos && o.find(':', b + 1) == std::string::npos &&
      o.substr(0, a) == "ascmhl") {
    if (auto f = mhl::ParseFormat(o.substr(a + 1, b - a - 1))) return {*f, true};
  }
  // Otherwise, or when that part is no known format, the entry's algorithm is used, or the
  // header's when the entry has none. So ascmhl:md5 under an xxh64 header gives xxh64, while
  // sha512 gives nothing.
  const std::string& alg = entry.Alg.empty() ? headerAlgorithm : entry.Alg;
  for (const char* name : {"md5", "sha1", "xxh3", "xxh64", "xxh128"}) {
    if (alg == name) return {mhl::Format(name), true};
  }
  return {mhl::Format(), false};
}

void mhlKnown::rememberKnown(const std::string& rel, int64_t size, int64_t modTime,
                             const Entry& entry, const std::string& headerAlgorithm) {
  auto [format, ok] = formatOf(headerAlgorithm, entry);
  if (!ok) return;
  // A hash the format cannot take back is not remembered, and a second call for the same path
  // replaces the first.
  auto value = format.FromAlgorithmDigest(entry.Hash);
  if (!value) return;
  mhl::KnownHash k;
  k.Size = size;
  k.ModTime = base::SysTime(std::chrono::nanoseconds(modTime));
  k.Values[format] = *value;
  known[rel] = std::move(k);
}

base::Status mhlKnown::addMHLGeneration(const base::Context& ctx, const std::string& root,
                                        CheckSummary& summary) {
  std::set<mhl::Format> formats;
  for (const auto& [rel, k] : known) {
    for (const auto& [f, v] : k.Values) formats.insert(f);
  }
  mhl::CreateOptions opt;
  opt.Formats.assign(formats.begin(), formats.end());
  opt.Process = "in-place";
  opt.Comment = generationComment(summary.ID);
  // known is moved into the options and cleared, so it is empty afterwards whether or not the
  // generation gets written.
  opt.Known = std::move(known);
  known.clear();
  auto r = mhl::Create(ctx, root, std::move(opt));
  // UnflushedResult gives the result of a generation written but not flushed. For any other
  // failure it gives null, and then only the note records the error while success is returned.
  const mhl::CreateResult* created = r ? &*r : mhl::UnflushedResult(r.error());
  if (created == nullptr) {
    summary.MHLNote = "No ASC MHL generation was added: " + r.error().Message();
    return {};
  }
  summary.MHLGeneration = created->GenerationFile;
  if (created->Valid) {
    summary.MHLNote = "ASC MHL generation " + std::to_string(created->Generation) + " added (" +
                      std::filesystem::path(created->GenerationFile).filename().string() + ").";
  } else {
    summary.MHLNote =
        "An ASC MHL generation was added, but it records problems; check the folder with ASC "
        "MHL verify.";
  }
  // The note and generation path are filled before the unflushed error is returned, so the summary
  // names the generation either way.
  if (!r) return base::Fail(r.error());
  return {};
}

base::Result<BuildResult> Store::buildFromMHL(const base::Context& ctx,
                                              const archive::Folder& folder,
                                              const ProgressFunc& progress) const {
  // Before any history is loaded: a folder history that cannot be read
  // stops the build.
  auto applied = lastSeq(folder.ID);
  if (!applied) return std::unexpected(applied.error());
  progressTracker tracker(progress, "reading ASC MHL history");
  tracker.emit();
  auto histories = findHistories(ctx, folder.Root, fs_);
  if (!histories) return base::Fail(buildError(histories.error()));
  if (histories->empty()) {
    return base::Fail("there is no ASC MHL history (an ascmhl folder) in " + folder.Root);
  }
  // Keyed by the exact path: on Linux two names that differ only in case are
  // two files, so neither may replace the other.
  std::map<std::string, Entry> entries;
  for (const auto& dir : *histories) {
    auto h = mhl::LoadHistory(dir);
    if (!h) {
      return base::Fail(
          base::Error::Wrap("the ASC MHL history in " + dir + " cannot be read", h.error()));
    }
    if (!(*h)->ChainIssues.empty()) {
      return base::Fail("the ASC MHL history in " + dir +
                        " has problems, so its hashes cannot be trusted as a starting point: " +
                        (*h)->ChainIssues.front());
    }
    // Paths in a history are relative to its own folder. The prefix makes them relative to the
    // root, with "." turned into no prefix.
    std::string prefix = std::filesystem::path(dir).lexically_relative(folder.Root).string();
    if (prefix == ".") prefix.clear();
    for (const auto& [path, recorded] : (*h)->Files) {
      std::string rel = prefix.empty() ? path : prefix + "/" + path;
      auto [entry, ok] = entryFromRecords(rel, recorded);
      // Histories come shorter path first, so for a path listed by an outer and a nested history,
      // the nested one's entry replaces the outer's.
      if (ok) entries[rel] = std::move(entry);
    }
  }
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (auto& [k, e] : entries) sorted.push_back(std::move(e));
  entries.clear();
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry& a, const Entry& b) { return comparePaths(a.Path, b.Path) < 0; });
  tracker.p().FilesTotal += static_cast<int64_t>(sorted.size());

  for (auto& e : sorted) {
    if (ctx.Done()) return base::Fail(buildError(*ctx.Err()));
    auto info = platform::Lstat(Join(folder.Root, e.Path));
    // Only a file found as a regular file gets size and time; a missing file or a link keeps -1
    // and 0.
    if (info && info->IsRegular()) {
      e.Size = info->size;
      e.ModTime = info->mtime.time_since_epoch().count();
    }
    tracker.fileDone();
  }

  baselineHeader header;
  header.Folder = folder.ID;
  header.Algorithm = folder.Algorithm;
  header.Source = BaselineSource::ASCMHL;
  header.Created = now();
  header.Applied = *applied;
  auto written =
      writeBaseline(builtPath(folder.ID), header, [&](baselineWriter& w) -> base::Status {
        for (auto& e : sorted) {
          // An entry whose algorithm is the folder's own is written with none, so the header's
          // algorithm applies to it.
          if (e.Alg == folder.Algorithm) e.Alg.clear();
          if (auto st = w.add(e); !st) return st;
        }
        return {};
      });
  if (!written) return std::unexpected(written.error());
  tracker.phase("done");
  BuildResult r;
  r.Files = written->Count;
  r.Bytes = written->Bytes;
  return r;
}

}  // namespace tallyvane::archive
