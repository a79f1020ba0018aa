/*
 * Builds a scan from a folder tree or from a list of paths. Walker descends through folder
 * handles, each opened beneath its parent. It records files and folders, skips links, special
 * files, ignored entries and unrecordable names, and loads each nested history it meets, linking
 * it under its owner through linkNested. Both scanTree and scanFileList seed the scan with the
 * root history at "." before collecting. checkReferences then tests each generation's references
 * to nested histories against what was loaded, and hashFormats hashes one file once for each
 * distinct algorithm.
 */
#include "mhl/scan.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "base/format.h"
#include "hash/file.h"
#include "mhl/relpath.h"
#include "mhl/text.h"
#include "platform/fs.h"
#include "safeio/stable.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;

// Holds references to the scan and context, so both must outlive the walk. Walk recurses once per
// folder.
class Walker {
 public:
  Walker(const base::Context& ctx, scan& s, const std::vector<std::string>* defaults,
         bool stat_files)
      : ctx_(ctx), s_(s), defaults_(defaults), statFiles_(stat_files) {}

  // `folder` is the folder at `abs`, opened by the caller.
  base::Status Walk(const platform::File& folder, const std::string& abs, const std::string& rel,
                    History* owner) {
    // Cancellation is checked once per folder, before its listing is read.
    if (auto st = ctx_.Check(); !st) return st;
    auto here = folder.Stat();
    if (!here) return std::unexpected(here.error());
    auto entries = platform::ListFolderEntries(folder);
    if (!entries) return std::unexpected(entries.error());
    // The folder is pushed to Dirs only after all its children, so Dirs ends up in post-order with
    // every folder after its contents.
    scannedDir dir{rel, abs, here->mtime, {}, owner};
    dir.Children.reserve(entries->size());
    std::string child_rel;
    for (const platform::FolderEntry& entry : *entries) {
      const std::string& name = entry.name;
      // The root's rel is ".", so its children get bare names such as "A", and their children get
      // "A/B".
      if (rel == ".") {
        child_rel = name;
      } else {
        child_rel.assign(rel).append(1, '/').append(name);
      }
      if (!entry.folder && !entry.regular) {
        // A symbolic link or special file is never followed or hashed.
        s_.Skipped.push_back(child_rel + " (link or special file)");
        continue;
      }
      // Matching only the entry itself is enough here, because the walk never descends into a
      // folder that was found ignored.
      if (s_.ignoredEntry(child_rel, entry.folder)) continue;
      if (std::string why = unrecordableName(name); !why.empty()) {
        s_.Skipped.push_back(child_rel + " (" + why + ")");
        s_.Unrecordable.emplace_back(child_rel, why);
        continue;
      }
      std::string child_abs = abs + "/" + name;
      if (entry.folder) {
        History* next = owner;
        // A nested history without generations gets a matcher built from the defaults with no
        // extra patterns. The entries below it are then owned by that history.
        if (HasHistory(child_abs)) {
          auto nested = loadHistory(child_abs, child_rel);
          if (!nested) return std::unexpected(nested.error());
          if (!(*nested)->hasGenerations() && defaults_) {
            (*nested)->matcher = buildIgnoreMatcher(*defaults_, {});
          }
          next = nested->get();
          // The history is linked before its folder is walked, so ignoredEntry, which scans
          // s_.Histories, already applies the nested matcher to that folder's contents.
          linkNested(s_, owner, std::move(*nested), child_rel);
        }
        auto inner = platform::OpenFolderAt(folder, name);
        if (!inner) return std::unexpected(inner.error());
        if (auto st2 = Walk(*inner, child_abs, child_rel, next); !st2) return st2;
        // The recursive Walk pushes the child folder last, so its index is the current size minus
        // one.
        dir.Children.push_back({true, s_.Dirs.size() - 1});
        continue;
      }
      scannedFile file{child_rel, std::move(child_abs), 0, {}, owner};
      // A fresh lstat catches an entry that was swapped for a link or special file after the
      // listing. Such an entry is skipped instead of being recorded.
      if (statFiles_) {
        auto info = platform::LstatAt(folder, name);
        if (!info) return std::unexpected(info.error());
        if (!info->IsRegular()) {  // replaced since the listing
          s_.Skipped.push_back(child_rel + " (link or special file)");
          continue;
        }
        file.Size = info->size;
        file.ModTime = info->mtime;
        s_.TotalBytes += info->size;
      }
      dir.Children.push_back({false, s_.Files.size()});
      s_.Files.push_back(std::move(file));
    }
    // Indexes the folder by its relative path under the position it is about to take in Dirs.
    s_.dirAt[rel] = s_.Dirs.size();
    s_.Dirs.push_back(std::move(dir));
    return {};
  }

 private:
  const base::Context& ctx_;
  scan& s_;
  const std::vector<std::string>* defaults_;
  bool statFiles_;
};

}  // namespace

// Indexes lazily. If Files held 3 entries at the first call, entries 0–2 are indexed; when two
// more are added later, the next call indexes only 3 and 4. emplace keeps the first index for a
// repeated path.
const std::map<std::string, size_t>& scan::fileAt() const {
  // Files are only ever added, so those added since are indexed now.
  for (; indexed_ < Files.size(); ++indexed_) fileAt_.emplace(Files[indexed_].Rel, indexed_);
  return fileAt_;
}

// The pointer stays valid as owned grows, because the vector moves the unique_ptrs, not the
// histories they hold.
History* scan::adopt(std::unique_ptr<History> h) {
  owned.push_back(std::move(h));
  return owned.back().get();
}

// owner is dereferenced, so it must be non-null. Every ancestor records the nested path: for a
// history at "A/B" below one at "A", both A's history and the root's Nested gain "A/B".
void linkNested(scan& s, History* owner, std::unique_ptr<History> nested, const std::string& rel) {
  History* h = s.adopt(std::move(nested));
  h->Parent = owner;
  owner->Children.push_back(h);
  for (History* up = owner; up != nullptr; up = up->Parent) up->Nested.push_back(rel);
  s.Histories.push_back(h);
  s.historyAt[rel] = h;
  s.Nested.push_back(rel);
}

namespace {

// The part of `rel` inside the folder of history `h`, or nullopt when `rel`
// lies outside it.
std::optional<std::string_view> insideHistory(const History& h, std::string_view rel) {
  // The top history contains every path. For a history at "A", "A/x" gives "x", while "AB/x" and
  // "A" itself give nullopt, since the character after the prefix must be '/'.
  if (h.Rel.empty() || h.Rel == ".") return rel;
  if (rel.size() > h.Rel.size() && rel.starts_with(h.Rel) && rel[h.Rel.size()] == '/') {
    return rel.substr(h.Rel.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

bool scan::ignoredEntry(std::string_view rel, bool is_folder) const {
  // True if any history whose folder contains the entry ignores it, either as one of its own work
  // files or through its matcher's self-match.
  for (const History* h : Histories) {
    auto inside = insideHistory(*h, rel);
    if (inside && (isOwnWorkFile(*inside, is_folder) || h->matcher.matchSelf(*inside, is_folder))) {
      return true;
    }
  }
  return false;
}

bool scan::ignored(const std::string& rel, bool is_folder) const {
  for (const History* h : Histories) {
    auto inside = insideHistory(*h, rel);
    // Uses match rather than matchSelf, for a path whose enclosing folders have not been checked
    // on the way down.
    if (inside && h->matcher.match(*inside, is_folder)) return true;
  }
  return false;
}

std::vector<std::string> scan::checkReferences() const {
  std::vector<std::string> out;
  for (const History* h : Histories) {
    // Problems from nested histories are prefixed with their folder, e.g. "A: ". A single
    // reference can produce several problems, such as a missing C4 and an absence from the chain.
    std::string pre = (h->Rel.empty() || h->Rel == ".") ? "" : h->Rel + ": ";
    for (const auto& g : h->gens) {
      for (const auto& ref : g.refs) {
        auto split = splitReference(ref.Path);
        if (!split) {
          out.push_back(pre + fmt::format("generation {} ({}) has an unusable reference {}", g.Seq,
                                          g.File, base::Quote(ref.Path)));
          continue;
        }
        std::string at = JoinRel(h->Rel, split->folder);
        auto it = historyAt.find(at);
        // A reference whose folder is "." points back at the history itself, and it is reported
        // the same way as a folder with no loaded history.
        if (split->folder == "." || it == historyAt.end()) {
          out.push_back(pre + fmt::format("generation {} references the nested history in {}/, "
                                          "which is not on disk",
                                          g.Seq, split->folder));
          continue;
        }
        const History* nested = it->second;
        // The referenced file is read from the nested history's own history folder by name, and
        // its bytes feed the C4 comparison below.
        auto bytes = safeio::ReadFileShared(fs::path(nested->Root) / kHistoryFolder / split->name);
        if (!bytes) {
          out.push_back(pre + fmt::format("generation {} references {}, which cannot be read: {}",
                                          g.Seq, ref.Path, bytes.error().Message()));
          continue;
        }
        if (!ref.C4.empty()) {
          if (C4OfBytes(*bytes) != ref.C4) {
            out.push_back(pre + fmt::format("generation {} references {}, which was changed after "
                                            "it was referenced",
                                            g.Seq, ref.Path));
          }
        } else {
          out.push_back(
              pre + fmt::format("generation {} references {} without a C4", g.Seq, ref.Path));
        }
        // A file that reads fine still counts only if it names one of the generations loaded into
        // the nested history's chain.
        bool readable = std::any_of(nested->gens.begin(), nested->gens.end(),
                                    [&](const genRecord& r) { return r.File == split->name; });
        if (!readable) {
          out.push_back(pre + fmt::format("generation {} references {}, which is not a readable "
                                          "generation in that history's chain",
                                          g.Seq, ref.Path));
        }
      }
    }
  }
  return out;
}

base::Result<scan> scanTree(const base::Context& ctx, std::unique_ptr<History> history,
                            const std::vector<std::string>* defaults, bool stat_files) {
  // Only a new history gets the defaults plus its own Ignore patterns. A history with generations
  // keeps the matcher it was loaded with.
  if (!history->hasGenerations() && defaults) {
    history->matcher = buildIgnoreMatcher(*defaults, history->Ignore);
  }
  scan s;
  History* root = s.adopt(std::move(history));
  s.Histories.push_back(root);
  // The root is registered at ".", so references and nested lookups all resolve through historyAt.
  s.historyAt["."] = root;
  auto top = platform::OpenFolder(root->Root);
  if (!top) return std::unexpected(top.error());
  Walker w(ctx, s, defaults, stat_files);
  if (auto st = w.Walk(*top, root->Root, ".", root); !st) return std::unexpected(st.error());
  return s;
}

base::Result<std::map<Format, std::string>> hashFormats(
    const base::Context& ctx, platform::FolderChain& folders, const std::string& rel,
    const std::string& abs, const std::vector<Format>& formats,
    const std::function<void(int64_t)>& on_bytes, platform::FileInfo* opened) {
  // Duplicates are dropped so that each algorithm is computed once, even when two formats share
  // it.
  std::vector<hash::Algorithm> algorithms;
  for (const auto& f : formats) {
    auto a = f.Algorithm();
    if (std::find(algorithms.begin(), algorithms.end(), a) == algorithms.end()) {
      algorithms.push_back(a);
    }
  }
  int64_t last = 0;
  hash::ProgressCallback progress;
  if (on_bytes) {
    // Converts cumulative progress into increments: done values of 4096 and then 8192 give two
    // calls with 4096. A value that does not grow is ignored. The lambda captures last by
    // reference, which is fine because it is used only within this call.
    progress = [&](int64_t done, int64_t) {
      if (done > last) {
        on_bytes(done - last);
        last = done;
      }
    };
  }
  // Only the file's folder is opened through the chain, and the file itself is opened beneath that
  // handle by name.
  auto [folder, name] = platform::SplitFolder(rel);
  auto dir = folders.Open(folder);
  if (!dir) return std::unexpected(dir.error());
  auto digests =
      hash::HashFileAtContext(ctx, algorithms, **dir, std::string(name), abs, progress, opened);
  if (!digests) return std::unexpected(digests.error());
  std::map<Format, std::string> out;
  for (const auto& f : formats) {
    // Each format converts the digest of its algorithm, so two formats that share an algorithm
    // reuse one digest.
    auto v = f.FromAlgorithmDigest(digests->at(f.Algorithm()));
    if (!v) return std::unexpected(v.error());
    out.emplace(f, std::move(*v));
  }
  return out;
}

}  // namespace tallyvane::mhl

namespace tallyvane::mhl {

base::Result<scan> scanFileList(const base::Context& ctx, std::unique_ptr<History> history,
                                const std::set<std::string>& wanted) {
  // File lists always use the built-in new-history patterns; unlike scanTree, no defaults are
  // passed in.
  if (!history->hasGenerations()) {
    history->matcher = buildIgnoreMatcher(NewHistoryIgnorePatterns(), history->Ignore);
  }
  scan s;
  History* root = s.adopt(std::move(history));
  s.Histories.push_back(root);
  s.historyAt["."] = root;

  for (const auto& path : wanted) {  // a std::set iterates in byte order
    if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
    History* current = root;
    bool taken = true;
    // Visits each parent prefix in turn: "A/B/c.mov" checks "A" and then "A/B".
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      std::string parent = path.substr(0, slash);
      std::string abs = root->Root + "/" + parent;
      auto st = platform::Lstat(abs);
      // A missing parent, one that lstat finds is not a folder, or an ignored parent drops the
      // path silently; it is not added to Skipped.
      if (!st || !st->IsFolder() || s.ignored(parent, true)) {
        taken = false;
        break;
      }
      // A history already linked at this parent by an earlier path becomes the owner for the
      // levels below it.
      if (auto it = s.historyAt.find(parent); it != s.historyAt.end()) {
        current = it->second;
      } else if (HasHistory(abs)) {
        auto nested = loadHistory(abs, parent);
        if (!nested) return std::unexpected(nested.error());
        if (!(*nested)->hasGenerations()) {
          (*nested)->matcher = buildIgnoreMatcher(NewHistoryIgnorePatterns(), {});
        }
        History* h = nested->get();
        linkNested(s, current, std::move(*nested), parent);
        current = h;
      }
    }
    if (!taken || s.ignored(path, false)) continue;
    std::string abs = root->Root + "/" + path;
    auto st = platform::Lstat(abs);
    // Paths that are missing, links or special files are dropped without a Skipped entry.
    if (!st || !st->IsRegular()) continue;
    // Here the whole relative path is tested, not just the last name as in the walk.
    if (std::string why = unrecordableName(path); !why.empty()) {
      s.Unrecordable.emplace_back(path, why);
      continue;
    }
    // The file's owner is the deepest history found on its path. Its size and time come from the
    // lstat just made.
    s.Files.push_back({path, abs, st->size, st->mtime, current});
    s.TotalBytes += st->size;
  }

  // Histories that generations reference off the listed paths are loaded so
  // the references to them can be checked; they get no generation.
  std::vector<History*> found = s.Histories;
  // Histories loaded here go only into historyAt, not Histories, so their own references are not
  // followed and they own no files.
  for (History* h : found) {
    for (const auto& g : h->gens) {
      for (const auto& ref : g.refs) {
        auto split = splitReference(ref.Path);
        if (!split || split->folder == ".") continue;
        std::string at = JoinRel(h->Rel, split->folder);
        if (s.historyAt.contains(at)) continue;
        std::string abs = root->Root + "/" + at;
        if (!HasHistory(abs)) continue;
        auto nested = loadHistory(abs, at);
        if (!nested) return std::unexpected(nested.error());
        s.historyAt[at] = s.adopt(std::move(*nested));
      }
    }
  }
  return s;
}

}  // namespace tallyvane::mhl
