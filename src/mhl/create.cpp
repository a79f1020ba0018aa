/*
 * Records a folder's files in ASC MHL by adding one generation to each of its histories, nested
 * ones included. Create hands the work to a Creator: Prepare checks the folder, formats, process
 * and requested files, scans the folder with its loaded histories, and refuses damaged histories
 * or files the copy did not verify. Run then gives every history a Pending generation, and
 * RecordFile hashes each file or reuses known values, marking each value original, verified or
 * failed against earlier records. For whole-folder runs, FolderHashes adds folder hashes and
 * missing paths are collected. WriteHistory writes child histories before their parents, because
 * each parent's generation refers to its children's written files by name and C4.
 */
#include "mhl/create.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/format.h"
#include "base/json.h"
#include "base/version.h"
#include "mhl/dirhash.h"
#include "mhl/history.h"
#include "mhl/lock.h"
#include "mhl/relpath.h"
#include "mhl/scan.h"
#include "mhl/write.h"
#include "platform/fs.h"
#include "platform/user_folders.h"
#include "safeio/tempfile.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using base::Quote;

// Joins at most `limit` items. Passing the item count joins them all.
std::string Join(const std::vector<std::string>& items, std::string_view sep, size_t limit) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < limit; ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// For example, total 7 and shown 3 give " and 4 more". Nothing is added when everything was shown.
std::string MoreSuffix(size_t total, size_t shown) {
  return total > shown ? fmt::format(" and {} more", total - shown) : "";
}

// Sorting makes the message independent of record order. For example, {"xxh64","md5"} reads
// "content no longer matches the recorded md5, xxh64 hash".
std::string MismatchText(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return "content no longer matches the recorded " + Join(names, ", ", names.size()) + " hash";
}

// The file's records in a history, or nullptr.
const std::map<Format, Recorded>* RecordsOf(const History& h, const std::string& rel) {
  // h.Files is keyed by paths relative to the history, so callers pass RelativeTo's result.
  auto it = h.Files.find(rel);
  return it == h.Files.end() ? nullptr : &it->second;
}

// Turns a folder-relative path into one relative to history h. Example: h.Rel "cards/A" and rel
// "cards/A/clip.mov" give "clip.mov", and rel "cards/A" gives ".". rel must lie under h.Rel,
// because substr assumes the prefix plus one slash.
std::string RelativeTo(const History& h, const std::string& rel) {
  if (h.Rel.empty() || h.Rel == ".") return rel;
  if (rel == h.Rel) return ".";
  return rel.substr(h.Rel.size() + 1);
}

// Records whose action is "failed" are never compared or carried forward as known-good values.
bool Usable(const Format& f, const Recorded& r) {
  return f.valid() && r.Action != "failed";
}

// Everything the call builds per history before writing.
struct Pending {
  History* history = nullptr;
  // Filled by RecordFile (Files), FolderHashes (Root, Dirs) and children's WriteHistory (Refs).
  generation gen;
  // Set on every history from a requested file's owner up to the top. In file-list runs, untouched
  // child histories are not written.
  bool touched = false;
};

class Creator {
 public:
  // o_ refers to Create's by-value copy of the options, so Prepare's default for Process never
  // reaches the caller.
  Creator(const base::Context& ctx, CreateOptions& o) : ctx_(ctx), o_(o) {}

  base::Result<CreateResult> Run(const fs::path& folder);

 private:
  base::Status Prepare(const fs::path& folder);
  base::Status RecordFile(const scannedFile& f, const std::map<std::string, const std::map<Format, Recorded>*>& all);
  base::Status FolderHashes();
  base::Status WriteHistory(Pending& p);
  // at() throws for a history without a Pending, so this works only after Run has filled pending_
  // for every scanned history.
  Pending& PendingOf(const History* h) { return *pending_.at(h); }

  const base::Context& ctx_;
  CreateOptions& o_;
  std::string abs_;
  std::vector<Format> formats_;
  std::set<std::string> wanted_;
  scan scan_;
  // The scanned folder's folders, to open each file beneath its own.
  platform::FolderChain folders_{""};
  // Whether the walk looked each file up: progress needs the total first,
  // and known values are matched by size and time before anything is read.
  // Otherwise both come from the file as it is opened for hashing.
  bool stat_files_ = true;
  // In file-list runs, only the requested files' sizes count toward the progress total; otherwise
  // the scan's total does.
  int64_t bytes_total_ = 0;
  int64_t bytes_done_ = 0;
  // The value of each scanned file in each of formats_, file by file in
  // the order of scan::Files, and whether the file has them.
  std::vector<std::string> values_;
  std::vector<bool> valued_;
  // Each Pending is owned through a unique_ptr, so the pointers in pending_ stay valid as
  // pendings_ grows.
  std::vector<std::unique_ptr<Pending>> pendings_;
  std::map<const History*, Pending*> pending_;
  CreateResult result_;
  // Holds the first generation that was written but whose folder was not flushed. The run carries
  // on and reports it at the end.
  std::optional<base::Error> unflushed_;
};

base::Status Creator::Prepare(const fs::path& folder) {
  std::error_code ec;
  fs::path abs = fs::absolute(folder, ec);
  if (ec) return base::Fail(base::MakePathError("abs", folder.string(), ec.value()));
  abs_ = abs.lexically_normal().string();
  // The trailing separator is dropped, except for "/", so paths joined later get a single slash.
  if (abs_.size() > 1 && abs_.back() == '/') abs_.pop_back();
  auto st = platform::Stat(abs_);
  if (!st) return std::unexpected(st.error());
  if (!st->IsFolder()) return base::Fail("choose a folder to record in ASC MHL");

  auto formats = normaliseFormats(o_.Formats);
  if (!formats) return std::unexpected(formats.error());
  formats_ = *formats;
  if (o_.Process.empty()) o_.Process = "in-place";
  if (o_.Process != "in-place" && o_.Process != "transfer") {
    return base::Fail("unsupported ASC MHL process " + Quote(o_.Process));
  }
  // A requested path that cleans to nothing or "." would name the folder itself, so it is refused.
  for (const auto& f : o_.Files) {
    std::string clean = cleanRel(f);
    if (clean.empty() || clean == ".") {
      return base::Fail(fmt::format("{} is not a path inside {}", Quote(f), abs_));
    }
    wanted_.insert(clean);
  }

  auto history = LoadHistory(abs_);
  if (!history) return std::unexpected(history.error());
  stat_files_ = o_.Progress || !o_.Known.empty() || o_.RequireVerified || !wanted_.empty();
  auto s = wanted_.empty()
               ? scanTree(ctx_, std::move(*history), &NewHistoryIgnorePatterns(), stat_files_)
               : scanFileList(ctx_, std::move(*history), wanted_);
  if (!s) return std::unexpected(s.error());
  scan_ = std::move(*s);
  // values_ is a flat table: file i's value in formats_[k] sits at i * formats_.size() + k.
  values_.resize(scan_.Files.size() * formats_.size());
  valued_.resize(scan_.Files.size());
  // Histories.front() is taken as the top history here and again in Run's WriteHistory call.
  folders_ = platform::FolderChain(scan_.Histories.front()->Root);

  std::vector<std::string> problems;
  for (const History* h : scan_.Histories) {
    for (const auto& issue : h->ChainIssues) {
      // Issues of nested histories are prefixed with their folder, so the combined message says
      // where each one lies.
      problems.push_back((h->Rel.empty() || h->Rel == ".") ? issue : h->Rel + ": " + issue);
    }
  }
  for (auto& p : scan_.checkReferences()) problems.push_back(std::move(p));
  // Only the first three problems are spelled out. For example, five problems read "a; b; c and 2
  // more".
  if (!problems.empty()) {
    return base::Fail(fmt::format(
        "the existing ASC MHL history is damaged, so no generation was added: {}{}. Verify it "
        "and restore the history from a good copy first",
        Join(problems, "; ", 3), MoreSuffix(problems.size(), 3)));
  }

  // A name that ASC MHL cannot hold is never recorded under another name. A
  // copy that must record every file it verified writes no generation;
  // otherwise the entry is a problem of its own and the rest is recorded.
  if (!scan_.Unrecordable.empty()) {
    if (o_.RequireVerified) {
      const auto& [rel, why] = scan_.Unrecordable.front();
      return base::Fail(fmt::format("cannot record {} in ASC MHL: {}{}", Quote(rel), why,
                                    MoreSuffix(scan_.Unrecordable.size(), 1)));
    }
    for (const auto& [rel, why] : scan_.Unrecordable) {
      result_.Failed.push_back(Issue{rel, "cannot be recorded in ASC MHL: " + why, "file"});
    }
  }

  // Every requested path must be a scanned file. Any absent one fails the whole call before
  // anything is hashed.
  if (!wanted_.empty()) {
    std::vector<std::string> absent;
    for (const auto& w : wanted_) {
      auto it = scan_.fileAt().find(w);
      if (it == scan_.fileAt().end()) {
        absent.push_back(w);
      } else {
        bytes_total_ += scan_.Files[it->second].Size;
      }
    }
    if (!absent.empty()) {
      return base::Fail(fmt::format(
          "cannot record {}: not a regular file in {}, or excluded by its ignore patterns",
          Join(absent, ", ", absent.size()), abs_));
    }
  } else {
    bytes_total_ = scan_.TotalBytes;
  }

  // Every file this run covers must be listed in Known with the same size and modification time.
  // Otherwise no generation is written, and the error lists the unverified paths.
  if (o_.RequireVerified) {
    std::vector<std::string> unverified;
    for (const auto& f : scan_.Files) {
      if (!wanted_.empty() && !wanted_.contains(f.Rel)) continue;
      auto it = o_.Known.find(f.Rel);
      if (it == o_.Known.end() || it->second.Size != f.Size || it->second.ModTime != f.ModTime) {
        unverified.push_back(f.Rel);
      }
    }
    if (!unverified.empty()) return base::Fail(MakeUnverifiedFilesError(std::move(unverified)));
  }
  return {};
}

base::Status Creator::RecordFile(
    const scannedFile& f, const std::map<std::string, const std::map<Format, Recorded>*>& all) {
  if (auto st = ctx_.Check(); !st) return st;
  // In file-list runs, files outside the request are skipped without a record.
  if (!wanted_.empty() && !wanted_.contains(f.Rel)) return {};
  History& owner = *f.Owner;
  const std::map<Format, Recorded>* own = RecordsOf(owner, RelativeTo(owner, f.Rel));
  // An empty record map counts as none, so the file falls back to records of the same path in
  // other histories.
  if (own && own->empty()) own = nullptr;
  const std::map<Format, Recorded>* other = nullptr;
  if (!own) {
    // all is keyed by folder-relative path, so f.Rel is used here without RelativeTo.
    if (auto it = all.find(f.Rel); it != all.end()) other = it->second;
  }

  // Most files have no records yet and need just the formats asked for.
  std::vector<Format> more;
  // Adds every usable earlier format that was not asked for, so earlier values can be checked too.
  // Example: formats_ {xxh64} and an own md5 record give needed {xxh64, md5}.
  auto add_needed = [&](const std::map<Format, Recorded>* records) {
    if (!records) return;
    for (const auto& [fmt_, r] : *records) {
      if (Usable(fmt_, r) && std::find(formats_.begin(), formats_.end(), fmt_) == formats_.end() &&
          std::find(more.begin(), more.end(), fmt_) == more.end()) {
        more.push_back(fmt_);
      }
    }
  };
  add_needed(own);
  add_needed(other);
  if (!more.empty()) more.insert(more.begin(), formats_.begin(), formats_.end());
  const std::vector<Format>& needed = more.empty() ? formats_ : more;

  std::map<Format, std::string> values;
  int64_t size = f.Size;
  base::FileTime mod_time = f.ModTime;
  auto report = [&] {
    if (o_.Progress) o_.Progress("hashing", f.Rel, bytes_done_, bytes_total_);
  };
  // Known values are used only when size and time match and every needed format is present. The
  // file is then not read, and progress advances by its full size.
  if (auto known = knownValues(o_.Known, needed, f.Rel, f.Size, f.ModTime)) {
    values = std::move(*known);
    bytes_done_ += f.Size;
    report();
  } else {
    std::function<void(int64_t)> on_bytes;
    if (o_.Progress) {
      on_bytes = [&](int64_t n) {
        bytes_done_ += n;
        report();
      };
    }
    platform::FileInfo opened;
    auto hashed = hashFormats(ctx_, folders_, f.Rel, f.Abs, needed, on_bytes, &opened);
    // Without a stat during the walk, the recorded size and time come from the file as it was
    // opened for hashing.
    if (hashed && !stat_files_) {
      size = opened.size;
      mod_time = opened.mtime;
    }
    if (!hashed) {
      // Cancellation is reported as cancellation rather than as an unreadable file.
      if (auto st = ctx_.Check(); !st) return st;
      if (o_.RequireVerified) {
        return base::Fail(base::Error::WithCause(
            fmt::format("{} cannot be read to add earlier recorded formats: {}", f.Rel,
                        hashed.error().Message()),
            hashed.error()));
      }
      result_.Failed.push_back({f.Rel, "cannot be read: " + hashed.error().Message(), "file"});
      return {};
    }
    values = std::move(*hashed);
    // A freshly hashed value must also equal the copy's known value for each format both have. Any
    // difference fails the whole call.
    if (o_.RequireVerified) {
      if (auto it = o_.Known.find(f.Rel); it != o_.Known.end()) {
        for (const auto& [fmt_, v] : it->second.Values) {
          auto hv = values.find(fmt_);
          if (hv != values.end() && !fmt_.equal(hv->second, v)) {
            return base::Fail(MakeUnverifiedFilesError({f.Rel}));
          }
        }
      }
    }
  }

  // Compared only when the owner has no records. A mismatch records the file as failed and adds no
  // entry for it.
  if (other) {
    std::vector<std::string> mismatched;
    for (const auto& [fmt_, r] : *other) {
      // Every usable format in other was added to needed, so at() finds a value.
      if (Usable(fmt_, r) && !fmt_.equal(r.Value, values.at(fmt_))) mismatched.push_back(fmt_.str());
    }
    if (!mismatched.empty()) {
      result_.Failed.push_back({f.Rel, MismatchText(mismatched), "file"});
      return {};
    }
  }

  base::SysTime date = base::Now();
  fileRecord entry{RelativeTo(owner, f.Rel), size, mod_time, {}};
  std::vector<std::string> failed_formats;
  size_t written = 0;
  std::set<Format> done;
  // Each usable earlier format is written again as verified or failed, depending on whether the
  // new value matches.
  if (own) {
    for (const auto& [fmt_, r] : *own) {
      if (!Usable(fmt_, r)) continue;
      bool same = fmt_.equal(r.Value, values.at(fmt_));
      entry.Hashes.push_back({fmt_, values.at(fmt_), same ? "verified" : "failed", date});
      if (!same) failed_formats.push_back(fmt_.str());
      done.insert(fmt_);
      ++written;
    }
  }
  // Requested formats without an earlier record are "original" for a file never recorded,
  // "verified" when all earlier values matched, and left out when any of them failed.
  for (const auto& fmt_ : formats_) {
    if (done.contains(fmt_)) continue;
    if (written == 0) {
      entry.Hashes.push_back({fmt_, values.at(fmt_), "original", date});
    } else if (failed_formats.empty()) {
      entry.Hashes.push_back({fmt_, values.at(fmt_), "verified", date});
    }
  }
  // Sorting by format keeps entry order independent of map and option order.
  std::sort(entry.Hashes.begin(), entry.Hashes.end(),
            [](const hashValue& a, const hashValue& b) { return a.Format < b.Format; });
  if (!failed_formats.empty()) {
    result_.Failed.push_back({f.Rel, MismatchText(failed_formats), "file"});
  } else if (written > 0 || other) {
    ++result_.VerifiedFiles;
  } else {
    ++result_.NewFiles;
  }
  PendingOf(&owner).gen.Files.push_back(std::move(entry));
  // f must be an element of scan_.Files, as Run passes it, for this pointer difference to give its
  // index.
  const size_t index = static_cast<size_t>(&f - scan_.Files.data());
  const size_t first = index * formats_.size();
  valued_[index] = true;
  // Only the requested formats are kept for folder hashes; extra earlier formats are not.
  for (size_t k = 0; k < formats_.size(); ++k)
    values_[first + k] = std::move(values.at(formats_[k]));
  ++result_.Files;
  result_.Bytes += size;
  return {};
}

base::Status Creator::FolderHashes() {
  auto hashes = computeDirHashes(
      scan_,
      [&](size_t i, const Format& f) -> const std::string* {
        auto k = std::find(formats_.begin(), formats_.end(), f) - formats_.begin();
        // Files that failed, mismatched or were never recorded yield nullptr, leaving their
        // folders without complete hashes.
        return valued_[i] ? &values_[i * formats_.size() + static_cast<size_t>(k)] : nullptr;
      },
      [&](const std::string&) { return formats_; });
  if (!hashes) return std::unexpected(hashes.error());
  base::SysTime date = base::Now();
  for (size_t d = 0; d < scan_.Dirs.size(); ++d) {
    const scannedDir& dir = scan_.Dirs[d];
    const dirHashRecord& h = (*hashes)[d];
    dirRecord rec{".", dir.ModTime, {}, {}, date};
    // A folder is recorded only when all requested formats could be hashed.
    bool complete = std::all_of(formats_.begin(), formats_.end(),
                                [&](const Format& f) { return h.Content.contains(f); });
    if (complete) {
      rec.Content = h.Content;
      rec.Structure = h.Structure;
    }
    History& owner = *dir.Owner;
    bool own_folder = dir.Rel == owner.Rel || (dir.Rel == "." && (owner.Rel.empty()));
    // A history's own folder becomes its generation's Root. In the parent history it is also
    // listed among Dirs, under its path relative to that parent.
    if (own_folder) {
      if (complete) PendingOf(&owner).gen.Root = rec;
      if (owner.Parent && complete) {
        dirRecord up = rec;
        up.Path = RelativeTo(*owner.Parent, dir.Rel);
        PendingOf(owner.Parent).gen.Dirs.push_back(std::move(up));
      }
    } else if (complete) {
      rec.Path = RelativeTo(owner, dir.Rel);
      PendingOf(&owner).gen.Dirs.push_back(std::move(rec));
    }
  }
  return {};
}

base::Status Creator::WriteHistory(Pending& p) {
  // Children are written first because each one adds its file name and C4 to the parent's Refs
  // before the parent is written.
  for (History* child : p.history->Children) {
    Pending& cp = PendingOf(child);
    if (!wanted_.empty() && !cp.touched) continue;
    if (auto st = WriteHistory(cp); !st) return st;
  }
  auto written = writeGeneration(p.history->Root, *p.history, p.gen);
  // A generation in place whose folder could not be flushed stands: the
  // histories above it refer to it, and the first such failure is the answer.
  const writtenGeneration* w = written ? &*written : written.error().As<writtenGeneration>();
  if (w == nullptr) {
    return base::Fail(safeio::WrapUnlessWritten(p.history->Root, written.error()));
  }
  if (!written && !unflushed_) unflushed_ = written.error();
  std::string file = (fs::path(p.history->Root) / kHistoryFolder / w->name).string();
  if (p.history->Parent) {
    result_.NestedGenerations.push_back(file);
    std::string rel = RelativeTo(*p.history->Parent, p.history->Rel);
    // The reference path is relative to the parent history's folder.
    PendingOf(p.history->Parent).gen.Refs.push_back({rel + "/ascmhl/" + w->name, w->c4});
  } else {
    result_.GenerationFile = file;
    result_.Generation = w->sequence;
  }
  return {};
}

base::Result<CreateResult> Creator::Run(const fs::path& folder) {
  if (auto st = Prepare(folder); !st) return std::unexpected(st.error());
  result_.Root = abs_;
  result_.Skipped = scan_.Skipped;
  for (const auto& f : formats_) result_.Formats.push_back(f.str());

  // One time, host and version are shared by every generation this call writes.
  base::SysTime created = base::Now();
  std::string host = platform::HostName();
  std::string version =
      o_.ToolVersion.empty() ? std::string(base::kToolVersion) : o_.ToolVersion;
  for (History* h : scan_.Histories) {
    auto p = std::make_unique<Pending>();
    p->history = h;
    generation& g = p->gen;
    g.Created = created;
    g.HostName = host;
    g.Tool = "Tallyvane";
    g.Version = version;
    g.Author = o_.Author;
    g.Location = o_.Location;
    g.Comment = o_.Comment;
    g.Process = o_.Process;
    g.Ignore = h->matcher.patterns;
    // A nested history's patterns combine its own with its parent's, rebased to its folder. The
    // parent's Pending must already exist, so scan_.Histories must list parents before children.
    if (h->Parent) {
      auto rebased = rebaseIgnorePatterns(PendingOf(h->Parent).gen.Ignore,
                                          RelativeTo(*h->Parent, h->Rel));
      g.Ignore = buildIgnoreMatcher(h->matcher.patterns, rebased).patterns;
    }
    pending_[h] = p.get();
    pendings_.push_back(std::move(p));
  }
  // A folder without nested histories records every file in one list:
  // reserved, it is not copied onto fresh pages at every doubling.
  if (scan_.Histories.size() == 1) pendings_.front()->gen.Files.reserve(scan_.Files.size());

  // Every path any history of the folder records, relative to the folder;
  // a later history in scan order wins.
  std::map<std::string, const std::map<Format, Recorded>*> all;
  for (const History* h : scan_.Histories) {
    // prefix turns history-relative paths into folder-relative ones. A later history overwrites an
    // earlier one for the same path.
    for (const auto& [path, records] : h->Files) all[h->prefix(path)] = &records;
  }

  for (const auto& f : scan_.Files) {
    if (auto st = RecordFile(f, all); !st) return std::unexpected(st.error());
  }
  // File-list runs only mark the histories to write. Folder hashes and missing paths need the
  // whole folder, so they are skipped.
  if (!wanted_.empty()) {
    for (const auto& w : wanted_) {
      for (History* h = scan_.Files[scan_.fileAt().at(w)].Owner; h; h = h->Parent) {
        PendingOf(h).touched = true;
      }
    }
  } else {
    if (auto st = FolderHashes(); !st) return std::unexpected(st.error());
    for (const auto& [path, records] : all) {
      // Missing means recorded somewhere, not found by the scan, and not ignored.
      if (!scan_.fileAt().contains(path) && !scan_.ignored(path, false)) {
        result_.Missing.push_back(path);
      }
    }
    std::sort(result_.Missing.begin(), result_.Missing.end());
  }

  if (auto st = ctx_.Check(); !st) return std::unexpected(st.error());
  if (auto st = WriteHistory(PendingOf(scan_.Histories.front())); !st) {
    return std::unexpected(st.error());
  }
  result_.Valid = result_.Failed.empty() && result_.Missing.empty() && result_.ChainIssues.empty();
  if (unflushed_) {
    // The full result travels inside the error, and UnflushedResult returns it.
    return base::Fail(base::Error::TypedWrap(unflushed_->Message(), result_, *unflushed_));
  }
  return result_;
}

}  // namespace

const base::Error& ErrFilesNotVerified() {
  // A single static instance, so every unverified-files error wraps the same sentinel.
  static const base::Error e = base::Error::Sentinel("files were not verified by this run");
  return e;
}

base::Error MakeUnverifiedFilesError(std::vector<std::string> paths) {
  // At most five paths are named. For example, seven paths read "7 file(s) ... (a, b, c, d, e and
  // 2 more)".
  std::string text =
      fmt::format("{} file(s) in the folder were not verified by this copy ({}{})", paths.size(),
                  Join(paths, ", ", 5), MoreSuffix(paths.size(), 5));
  return base::Error::TypedWrap(std::move(text), UnverifiedFilesError{std::move(paths)},
                                ErrFilesNotVerified());
}

base::Result<std::vector<Format>> normaliseFormats(const std::vector<Format>& formats) {
  // No formats means xxh64 alone. The set removes duplicates and orders formats by Format's own
  // ordering.
  if (formats.empty()) return std::vector<Format>{Format("xxh64")};
  std::set<Format> unique;
  for (const auto& f : formats) {
    if (!f.valid()) {
      return base::Fail("unsupported ASC MHL format " + Quote(f.str()));
    }
    unique.insert(f);
  }
  return std::vector<Format>(unique.begin(), unique.end());
}

std::optional<std::map<Format, std::string>> knownValues(
    const std::map<std::string, KnownHash>& known, const std::vector<Format>& formats,
    const std::string& path, int64_t size, base::FileTime mod_time) {
  auto it = known.find(path);
  if (it == known.end() || it->second.Size != size || it->second.ModTime != mod_time) {
    return std::nullopt;
  }
  std::map<Format, std::string> out;
  for (const auto& f : formats) {
    auto v = it->second.Values.find(f);
    // One missing format makes the whole lookup fail, so the file is read and hashed in full.
    if (v == it->second.Values.end()) return std::nullopt;
    out[f] = v->second;
  }
  return out;
}

const CreateResult* UnflushedResult(const base::Error& e) {
  // Returns a result only for written-but-not-flushed errors, whose payload Run set to the
  // CreateResult.
  return safeio::IsWrittenNotFlushed(e) ? e.As<CreateResult>() : nullptr;
}

base::Result<CreateResult> Create(const base::Context& ctx, const fs::path& folder,
                                  CreateOptions options) {
  // Options are taken by value, so the Creator's changes stay in this copy.
  Creator c(ctx, options);
  return c.Run(folder);
}

}  // namespace tallyvane::mhl
