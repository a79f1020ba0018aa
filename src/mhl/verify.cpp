/*
 * Verification core shared by histories and stand-alone manifests. verifyHistory loads and scans
 * the tree, gathers chain issues, and merges every history's records under scan-root paths. It
 * keeps only the folder-hash records still comparable (directoryChecks), hashes files with
 * checkFiles, and pairs missing and new names via reconcileNames. compareDirectories then
 * recomputes folder hashes from the values checkFiles returned. One VerifyResult collects
 * failures, missing, unverifiable and new paths, notes and chain issues across all steps.
 */
#include "mhl/verify.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json.h"
#include "mhl/relpath.h"
#include "mhl/text.h"
#include "platform/fs.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;

// Unicode normal form C; invalid UTF-8 is left as it is.
std::string NFC(const std::string& s) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                        static_cast<utf8proc_ssize_t>(s.size()), &out,
                        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // On a utf8proc error such as invalid UTF-8 the input is returned unchanged; otherwise the
  // buffer utf8proc allocated is copied and then freed.
  if (n < 0) return s;
  std::string r(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  std::free(out);
  return r;
}

// "Clip/A.mov" gives "Clip"; a top-level "A.mov" gives ".".
std::string ParentOf(const std::string& rel) {
  auto slash = rel.rfind('/');
  return slash == std::string::npos ? "." : rel.substr(0, slash);
}

// True when `rel` lies below `dir` (any path lies below ".").
bool Below(const std::string& rel, const std::string& dir) {
  // The trailing slash keeps "Clipboard/x" from counting as below "Clip".
  return dir == "." || rel.starts_with(dir + "/");
}

// One folder-hash record to compare: the history and generation it came from, its folder as a path
// from the scan root, the record, and whether it is the root record.
struct dirCheck {
  const History* hist = nullptr;
  const genRecord* gen = nullptr;
  std::string dir;
  dirHashRecord record;
  bool root = false;

  // Names the generation and, for a nested history, its folder, e.g. "generation 2 of the history
  // in B/".
  std::string label() const {
    std::string l = fmt::format("generation {}", gen->Seq);
    if (!(hist->Rel.empty() || hist->Rel == ".")) l += " of the history in " + hist->Rel + "/";
    return l;
  }
};

// True when any recorded format is one the verifier can compute; records only in other formats are
// skipped.
bool HasSixFormat(const std::map<Format, std::string>& m) {
  return std::any_of(m.begin(), m.end(), [](const auto& kv) { return kv.first.valid(); });
}

// Keeps a folder-hash record only when the entries its generation recorded for that folder equal
// the entries on disk now. Other records are counted into a note, since a changed set of files
// changes the hash whatever the content.
std::vector<dirCheck> directoryChecks(const base::Context& ctx, const scan& s,
                                      std::vector<std::string>& notes) {
  std::vector<dirCheck> candidates;
  for (const History* h : s.Histories) {
    for (const auto& g : h->gens) {
      for (const auto& [d, rec] : g.dirs) {
        if (!HasSixFormat(rec.Content)) continue;
        std::string dir = h->prefix(d);
        // Folders the scan did not see are dropped without any note.
        if (!s.dirAt.contains(dir)) continue;
        candidates.push_back({h, &g, dir, rec, d == "."});
      }
    }
  }
  if (candidates.empty()) return {};

  std::set<std::string> folders;
  for (const auto& c : candidates) folders.insert(c.dir);
  // Disk entries are bucketed once, just for the candidate folders.
  auto disk = diskEntries(s).bucket(folders);
  entryMemo memo;
  // Recorded entries are built once per generation and cached; nullopt marks a generation whose
  // entries could not be built, and all of its checks then count as differing.
  std::map<const genRecord*, std::optional<std::map<std::string, entryList>>> recorded;
  std::vector<dirCheck> kept;
  size_t counted = 0;
  for (const auto& c : candidates) {
    if (ctx.Done()) return {};  // the caller reports the cancellation
    auto it = recorded.find(c.gen);
    if (it == recorded.end()) {
      auto entries = recordedEntries(s, *c.hist, *c.gen, memo);
      std::optional<std::map<std::string, entryList>> buckets;
      if (entries) {
        std::set<std::string> local;
        for (const auto& f : folders) {
          // Scan-root folders are made local to the history: with Rel "B", "B" becomes "." and
          // "B/C" becomes "C"; folders outside B are left out.
          if (c.hist->Rel.empty() || c.hist->Rel == ".") {
            local.insert(f);
          } else if (f == c.hist->Rel) {
            local.insert(".");
          } else if (f.starts_with(c.hist->Rel + "/")) {
            local.insert(f.substr(c.hist->Rel.size() + 1));
          }
        }
        buckets = entries->bucket(local);
      }
      it = recorded.emplace(c.gen, std::move(buckets)).first;
    }
    std::string local_dir = c.dir;
    if (!(c.hist->Rel.empty() || c.hist->Rel == ".")) {
      local_dir = c.dir == c.hist->Rel ? "." : c.dir.substr(c.hist->Rel.size() + 1);
    }
    bool same = false;
    if (it->second) {
      auto r = it->second->find(local_dir);
      auto d = disk.find(c.dir);
      // The folder must be present in both buckets with identical entry lists.
      same = r != it->second->end() && d != disk.end() && r->second == d->second;
    }
    if (same) {
      kept.push_back(c);
    } else {
      ++counted;
    }
  }
  // Sorted by folder, then by generation number; stable, so ties keep discovery order.
  std::stable_sort(kept.begin(), kept.end(), [](const dirCheck& a, const dirCheck& b) {
    if (a.dir != b.dir) return a.dir < b.dir;
    return a.gen->Seq < b.gen->Seq;
  });
  if (counted > 0) {
    notes.push_back(fmt::format(
        "{} folder or root hash record(s) describe a different set of files than is on disk now "
        "(files were added, renamed, are missing or are not recorded yet) and were not compared",
        counted));
  }
  return kept;
}

// For each scanned file, collects every format that a kept check records at the file's folder or
// any ancestor, so the file is also hashed in those formats; a root check in c4 adds c4 for every
// file.
std::map<std::string, std::vector<Format>> extraFormats(const scan& s,
                                                        const std::vector<dirCheck>& checks) {
  if (checks.empty()) return {};
  std::map<std::string, std::set<Format>> per_dir;
  for (const auto& c : checks) {
    for (const auto& [f, v] : c.record.Content) per_dir[c.dir].insert(f);
  }
  std::map<std::string, std::vector<Format>> out;
  for (const auto& file : s.Files) {
    std::set<Format> formats;
    std::string dir = ParentOf(file.Rel);
    while (true) {
      if (auto it = per_dir.find(dir); it != per_dir.end()) {
        formats.insert(it->second.begin(), it->second.end());
      }
      if (dir == ".") break;
      dir = ParentOf(dir);
    }
    if (!formats.empty()) out[file.Rel] = std::vector<Format>(formats.begin(), formats.end());
  }
  return out;
}

base::Status compareDirectories(const scan& s, const std::vector<dirCheck>& checks,
                                const FileValues& values, const std::set<std::string>& unverified,
                                VerifyResult& result) {
  if (checks.empty()) return {};
  std::map<std::string, std::set<Format>> own;
  for (const auto& c : checks) {
    for (const auto& [f, v] : c.record.Content) own[c.dir].insert(f);
  }
  // Dirs lists every folder after those below it, so walk it backwards to
  // see each parent before its children.
  std::map<std::string, std::set<Format>> needed;
  for (auto it = s.Dirs.rbegin(); it != s.Dirs.rend(); ++it) {
    // Each folder needs its own formats plus every ancestor's, so every folder below a check is
    // hashed in that check's formats.
    std::set<Format> n = own[it->Rel];
    if (it->Rel != ".") {
      const auto& parent = needed[ParentOf(it->Rel)];
      n.insert(parent.begin(), parent.end());
    }
    needed[it->Rel] = std::move(n);
  }
  auto computed = computeDirHashes(s, values, [&](const std::string& rel) {
    const auto& n = needed[rel];
    return std::vector<Format>(n.begin(), n.end());
  });
  if (!computed) return std::unexpected(computed.error());

  int64_t not_recomputed = 0;
  for (const auto& c : checks) {
    // A check is skipped when any file below its folder failed, could not be read or had no usable
    // hash.
    bool skip = std::any_of(unverified.begin(), unverified.end(),
                            [&](const std::string& f) { return Below(f, c.dir); });
    if (skip) continue;
    // at() relies on computeDirHashes returning each checked folder; directoryChecks kept only
    // folders present in the scan.
    const dirHashRecord& have = computed->at(c.dir);
    bool compared = false;
    std::string what = c.root ? "root" : "folder";
    std::string prefix = c.root ? "root" : "directory";
    std::string path = c.dir == "." ? "./" : c.dir + "/";
    for (const auto& [f, recorded] : c.record.Content) {
      auto content = have.Content.find(f);
      auto structure = have.Structure.find(f);
      // A format with no recomputed value adds to the not-recomputed note instead of failing.
      if (content == have.Content.end() || structure == have.Structure.end()) {
        ++not_recomputed;
        continue;
      }
      if (!f.equal(recorded, content->second)) {
        result.Failed.push_back(
            {path,
             fmt::format("{} content hash ({}) does not match {}: recorded {}, computed {}", what,
                         f.str(), c.label(), recorded, content->second),
             prefix + "-content"});
      }
      auto rs = c.record.Structure.find(f);
      // A content hash with no matching structure hash is itself reported as a structure failure.
      if (rs == c.record.Structure.end()) {
        result.Failed.push_back({path,
                                 fmt::format("{} has a {} content hash but no structure hash in {}",
                                             what, f.str(), c.label()),
                                 prefix + "-structure"});
      } else if (!f.equal(rs->second, structure->second)) {
        result.Failed.push_back(
            {path,
             fmt::format("{} structure hash ({}) does not match {}: recorded {}, computed {} "
                         "(names or folder layout differ)",
                         what, f.str(), c.label(), rs->second, structure->second),
             prefix + "-structure"});
      }
      // Set once any format was compared, so a folder adds one to DirectoryHashesChecked however
      // many formats it holds.
      compared = true;
    }
    if (compared) ++result.DirectoryHashesChecked;
  }
  if (not_recomputed > 0) {
    result.Notes.push_back(fmt::format(
        "{} folder hash value(s) could not be recomputed because a file below could not be hashed",
        not_recomputed));
  }
  return {};
}

}  // namespace

// Walks the recorded paths in byte order and compares each with its scanned file, writing into
// result. It returns the computed hashes and the paths whose content was not confirmed, which
// compareDirectories needs.
base::Result<CheckedFiles> checkFiles(const base::Context& ctx, const RecordedMap& recorded,
                                      const scan& s,
                                      const std::map<std::string, std::vector<Format>>& extra,
                                      VerifyResult& result, const ProgressFunc& progress) {
  CheckedFiles out;
  // Files are opened beneath their folder's handle: visiting them in path
  // order opens each folder about once.
  platform::FolderChain folders(s.Histories.front()->Root);
  result.RecordedFiles = static_cast<int64_t>(recorded.size());
  // The total covers only recorded files that were found, so the progress total excludes missing
  // files.
  int64_t total = 0, done = 0;
  for (const auto& [path, records] : recorded) {
    if (auto it = s.fileAt().find(path); it != s.fileAt().end()) total += s.Files[it->second].Size;
  }
  for (const auto& [path, records] : recorded) {  // a std::map iterates byte by byte
    if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
    auto at = s.fileAt().find(path);
    if (at == s.fileAt().end()) {
      // A recorded path that is not on disk counts as ignored when the ignore rules now exclude
      // it, and as missing otherwise.
      if (s.ignored(path, false)) {
        ++out.ignored;
      } else {
        result.Missing.push_back(path);
      }
      continue;
    }
    const scannedFile& file = s.Files[at->second];
    std::vector<Format> usable;
    for (const auto& [f, r] : records) {
      // A record is usable only in a computable format, not marked "failed", and with a value.
      if (f.valid() && r.Action != "failed" && !r.Value.empty()) {
        usable.push_back(f);
      }
    }
    std::vector<Format> compute = usable;
    if (auto e = extra.find(path); e != extra.end()) {
      for (const auto& f : e->second) {
        if (std::find(compute.begin(), compute.end(), f) == compute.end()) compute.push_back(f);
      }
    }
    // A file with no usable record is unverifiable, but it is still hashed when a folder check
    // needs extra formats.
    if (usable.empty()) {
      result.Unverifiable.push_back(path);
      out.unverified.insert(path);
      if (compute.empty()) continue;
    }
    auto hashed = hashFormats(ctx, folders, file.Rel, file.Abs, compute, [&](int64_t n) {
      done += n;
      if (progress) progress("verifying", path, done, total);
    });
    if (!hashed) {
      // A read error caused by cancellation returns the cancellation; any other read error is
      // recorded as a file failure.
      if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
      result.Failed.push_back({path, "cannot be read: " + hashed.error().Message(), "file"});
      out.unverified.insert(path);
      continue;
    }
    // Values are kept even for unverifiable files, so folder hashes above them can still be
    // computed.
    out.values[path] = *hashed;
    if (usable.empty()) continue;
    std::vector<std::string> differ;
    for (const auto& f : usable) {
      result.addFormat(f.str());
      // The names of all differing formats are gathered, so one failure lists them all, e.g. "md5,
      // xxh64".
      if (!f.equal(records.at(f).Value, hashed->at(f))) differ.push_back(f.str());
    }
    if (differ.empty()) {
      ++result.VerifiedFiles;
      // Bytes counts only files whose every usable format matched.
      result.Bytes += file.Size;
    } else {
      result.Failed.push_back({path, contentMismatch(differ), "file"});
      out.unverified.insert(path);
    }
  }
  // Missing and Unverifiable are sorted; Failed keeps the path order of the map.
  std::sort(result.Missing.begin(), result.Missing.end());
  std::sort(result.Unverifiable.begin(), result.Unverifiable.end());
  return out;
}

std::string contentMismatch(const std::vector<std::string>& names) {
  return fmt::format("content does not match the recorded {} hash", fmt::join(names, ", "));
}

// Pairs each missing path with an unclaimed new file whose NFC lower-cased form is the same and
// reports the pair as a name failure. Unmatched paths stay missing or new.
void reconcileNames(VerifyResult& result) {
  if (result.Missing.empty() || result.NewFiles.empty()) return;
  std::map<std::string, std::vector<size_t>> by_key;
  for (size_t i = 0; i < result.NewFiles.size(); ++i) {
    by_key[lowerText(NFC(result.NewFiles[i]))].push_back(i);
  }
  std::vector<bool> taken(result.NewFiles.size(), false);
  std::vector<std::string> still_missing;
  for (const auto& missing : result.Missing) {
    auto it = by_key.find(lowerText(NFC(missing)));
    std::optional<size_t> pick;
    if (it != by_key.end()) {
      // Each new file is claimed at most once, lowest index first, so two missing names that fold
      // alike pair with two different files.
      for (size_t i : it->second) {
        if (!taken[i]) {
          pick = i;
          break;
        }
      }
    }
    if (!pick) {
      still_missing.push_back(missing);
      continue;
    }
    taken[*pick] = true;
    const std::string& on_disk = result.NewFiles[*pick];
    // Equal NFC forms mean only the normalisation differs; otherwise the difference must be letter
    // case.
    std::string reason = NFC(missing) == NFC(on_disk)
                             ? "the same characters are stored in a different Unicode normalisation form"
                             : "letter case differs";
    result.Failed.push_back({missing,
                             fmt::format("recorded name does not match the file on disk {} ({})",
                                         base::Quote(on_disk), reason),
                             "name"});
  }
  std::vector<std::string> still_new;
  for (size_t i = 0; i < result.NewFiles.size(); ++i) {
    if (!taken[i]) still_new.push_back(result.NewFiles[i]);
  }
  result.Missing = std::move(still_missing);
  result.NewFiles = std::move(still_new);
}

// Walks rel one element at a time from root, listing each folder once (cached in names_) and
// requiring each element to appear byte for byte. "Clip/A001.mov" needs "Clip" in the root's
// listing and "A001.mov" in Clip's.
base::Result<bool> exactLookup::exact(const fs::path& root, const std::string& rel) {
  std::string folder = ".";
  size_t start = 0;
  // The <= lets the last element, which has no slash after it, be checked; start then becomes size
  // + 1 and the loop ends.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string element = rel.substr(start, end - start);
    auto it = names_.find(folder);
    if (it == names_.end()) {
      fs::path dir = folder == "." ? root : root / folder;
      auto listed = platform::ListFolderNames(dir);
      if (!listed) return base::Fail(listed.error());
      it = names_.emplace(folder, std::set<std::string>(listed->begin(), listed->end())).first;
    }
    // An absent element gives false, not an error; only a failed listing is an error.
    if (!it->second.contains(element)) return false;
    folder = JoinRel(folder, element);
    start = end + 1;
  }
  return true;
}

base::Result<VerifyResult> verifyHistory(const base::Context& ctx, const fs::path& folder,
                                         const ProgressFunc& progress) {
  auto loaded = LoadHistory(folder);
  if (!loaded) return std::unexpected(loaded.error());
  auto scanned = scanTree(ctx, std::move(*loaded), nullptr);
  if (!scanned) return std::unexpected(scanned.error());
  const scan& s = *scanned;
  const History& top = *s.Histories.front();
  size_t records = 0;
  for (const History* h : s.Histories) records += h->gens.size();
  // own is false when the chosen folder holds only nested histories.
  bool own = HasHistory(folder);
  // With no generations anywhere, the absence of any history is an error, and so is an own history
  // with nothing readable unless chain issues or nested histories explain it.
  if (records == 0) {
    if (!own && s.Nested.empty()) {
      return base::Fail(fmt::format("no ascmhl folder was found in {}. Choose the card or delivery "
                                    "folder that contains it, or choose an .mhl file",
                                    folder.string()));
    }
    if (s.Nested.empty() && top.ChainIssues.empty()) {
      return base::Fail(
          fmt::format("the ascmhl folder in {} has no readable generations", folder.string()));
    }
  }

  VerifyResult r;
  r.Kind = RecordKind::History;
  r.Root = top.Root;
  r.Source = (fs::path(top.Root) / kHistoryFolder).string();
  r.Skipped = s.Skipped;
  r.NestedHistories = s.Nested;
  // Without a history of its own, the root folder itself is given as the source.
  if (!own) {
    r.Source = top.Root;
    r.Notes.push_back(fmt::format("{} has no history of its own; the {} nested histories inside it "
                                  "were verified and files outside them are listed as not recorded",
                                  top.Root, s.Nested.size()));
  }
  for (const History* h : s.Histories) {
    r.Generations.insert(r.Generations.end(), h->Generations.begin(), h->Generations.end());
    std::vector<std::string> issues = h->ChainIssues;
    // An ascmhl folder with no generations and no chain issue still gets an issue, so the result
    // cannot be valid.
    if (HasHistory(h->Root) && h->gens.empty() && h->ChainIssues.empty()) {
      issues.push_back("the ascmhl folder has no generations");
    }
    for (const auto& i : issues) {
      // Issues from nested histories are prefixed with their folder, e.g. "B: …".
      r.ChainIssues.push_back((h->Rel.empty() || h->Rel == ".") ? i : h->Rel + ": " + i);
    }
  }
  for (auto& p : s.checkReferences()) r.ChainIssues.push_back(std::move(p));

  RecordedMap combined;
  for (const History* h : s.Histories) {
    // Paths are made relative to the scan root with prefix, so all histories share one map.
    for (const auto& [path, recs] : h->Files) combined[h->prefix(path)] = recs;
  }
  // Must run before checkFiles, because extraFormats derives from these checks which extra formats
  // each file is hashed in.
  auto checks = directoryChecks(ctx, s, r.Notes);
  if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
  auto checked = checkFiles(ctx, combined, s, extraFormats(s, checks), r, progress);
  if (!checked) return std::unexpected(checked.error());
  for (const auto& f : s.Files) {
    // Scanned files with no record in any history are listed as new.
    if (!combined.contains(f.Rel)) r.NewFiles.push_back(f.Rel);
  }
  // Runs after NewFiles is filled, so case or normalisation renames become name failures instead
  // of missing and new pairs.
  reconcileNames(r);
  if (auto st = compareDirectories(s, checks, checked->values, checked->unverified, r); !st) {
    return std::unexpected(st.error());
  }
  // Such files are left out as the ignore rules say, but never silently.
  if (checked->ignored > 0) {
    r.Notes.push_back(fmt::format(
        "{} recorded file(s) are now excluded by the ignore patterns and were not checked",
        checked->ignored));
  }
  // Valid needs at least one generation and empty Failed, Missing, ChainIssues and Unverifiable
  // lists; notes never affect it.
  r.Valid = records > 0 && r.Failed.empty() && r.Missing.empty() && r.ChainIssues.empty() &&
            r.Unverifiable.empty();
  return r;
}

}  // namespace tallyvane::mhl
