// Decisions on findings and compaction. A decision is one history record
// carrying baseline entries to add or replace and paths to drop; it is
// durable once appended. Compaction folds the records the baseline does not
// contain yet into a new baseline, streaming the old one, so a decision
// whose compaction failed (or was cut short by a crash) is applied at the
// latest by the next check, and never twice.
#include "archive/decisions.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "archive/baseline.h"
#include "archive/paths.h"
#include "archive/store.h"
#include "archive/texts.h"
#include "base/format.h"
#include "platform/files.h"
#include "safeio/tempfile.h"

namespace tallyvane::archive {

namespace testhooks {
std::function<void(const char* stage)> compaction;
}  // namespace testhooks

namespace {

using Outcome = std::pair<DecisionResult, std::optional<base::Error>>;

std::string Changes(int64_t n) { return countPhrase(n, "change", "changes"); }

// The entry a finding puts into the record: the file as the check found it.
Entry EntryOf(const Finding& f) { return Entry{f.Path, f.Size, f.ModTime, f.Hash, f.Alg, ""}; }

// Where a decision about `f` goes: its entry, its old path, or its path.
void Apply(const Finding& f, Record& r) {
  if (f.Class == Class::Moved) {
    r.Deletes.push_back(f.OldPath);
    r.Upserts.push_back(EntryOf(f));
  } else if (f.Class == Class::Missing) {
    r.Deletes.push_back(f.Path);
  } else {
    r.Upserts.push_back(EntryOf(f));
  }
}

// A path that is not UTF-8 could only be recorded in a changed form (JSON
// holds UTF-8 alone), which would name another file: it is refused.
base::Status NamesUTF8(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (!base::ValidUTF8(p)) return base::Fail(base::Quote(p) + ": file name is not valid UTF-8");
  }
  return {};
}

}  // namespace

std::string cleanRel(std::string_view path) {
  std::string s(base::TrimSpace(path));
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  size_t start = s.find_first_not_of('/');
  if (start == std::string::npos) return "";
  size_t end = s.find_last_not_of('/');
  return s.substr(start, end - start + 1);
}

std::string exactRel(std::string_view path) {
  size_t start = path.find_first_not_of('/');
  if (start == std::string_view::npos) return "";
  size_t end = path.find_last_not_of('/');
  return std::string(path.substr(start, end - start + 1));
}

std::vector<std::string> typedForms(std::string_view path) {
  std::string clean = cleanRel(path);
  if (clean.empty()) return {};
  std::vector<std::string> forms{exactRel(path)};
  if (clean != forms[0]) forms.push_back(clean);
  return forms;
}

bool typedFolder::holds(std::string_view path) const {
  if (forms_.empty()) return true;
  return std::any_of(forms_.begin(), forms_.end(), [&](const std::string& form) {
    return samePath(path, form) || isUnder(path, form);
  });
}

namespace {

// The steps of `path` between slashes, empty ones and "." left out and each
// ".." taking back the one before it; nullopt once ".." climbs above where
// the path starts. No name on Linux is "." or "..", so no file is lost.
std::optional<std::vector<std::string_view>> Steps(std::string_view path) {
  std::vector<std::string_view> steps;
  for (size_t pos = 0; pos <= path.size();) {
    size_t slash = std::min(path.find('/', pos), path.size());
    std::string_view step = path.substr(pos, slash - pos);
    if (step == "..") {
      if (steps.empty()) return std::nullopt;
      steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    pos = slash + 1;
  }
  return steps;
}

std::string Joined(std::span<const std::string_view> steps) {
  std::string out;
  for (std::string_view step : steps) {
    if (!out.empty()) out += '/';
    out += step;
  }
  return out;
}

}  // namespace

base::Result<std::vector<std::string>> rootForms(std::string_view root, std::string_view typed) {
  std::string_view trimmed = base::TrimSpace(typed);
  std::vector<std::string> forms;
  bool outside = false;
  auto take = [&](std::optional<std::vector<std::string_view>> steps, size_t skip) {
    if (!steps) {
      outside = true;
      return;
    }
    std::string form = Joined(std::span(*steps).subspan(skip));
    if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) {
      forms.push_back(std::move(form));
    }
  };
  if (trimmed.starts_with('/') && !exactRel(trimmed).empty()) {
    // The whole path, as a shell's completion gives it; a name may end in
    // blanks, so the form without the trailing ones comes second.
    const auto rootSteps = Steps(root).value_or(std::vector<std::string_view>{});
    std::string_view whole = typed.substr(typed.find('/'));
    for (std::string_view form : {whole, trimmed}) {
      auto steps = Steps(form);
      bool inside = steps && steps->size() >= rootSteps.size() &&
                    std::equal(rootSteps.begin(), rootSteps.end(), steps->begin());
      take(inside ? std::move(steps) : std::nullopt, rootSteps.size());
    }
  } else {
    for (const std::string& form : typedForms(typed)) take(Steps(form), 0);
  }
  if (forms.empty() && outside) {
    return base::Fail(base::Quote(trimmed) + " is outside the watched folder " + base::Quote(root));
  }
  return forms;
}

const Finding* findTyped(const std::vector<Finding>& findings, std::string_view typed) {
  for (const std::string& form : typedForms(typed)) {
    for (const Finding& f : findings) {
      if (f.Path == form) return &f;
    }
    for (const Finding& f : findings) {
      if (samePath(f.Path, form)) return &f;
    }
  }
  return nullptr;
}

base::Status replaceFile(const std::string& from, const std::string& to) {
  base::Status last;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::filesystem::path target(to);
    auto dir = platform::OpenFolder(target.parent_path());
    if (!dir) {
      last = std::unexpected(dir.error());
    } else {
      last = platform::RenameAt(*dir, std::filesystem::path(from).filename().string(),
                                target.filename().string());
      // The rename reaches the disk with the folder; once it has happened
      // there is nothing left to retry.
      if (last) return safeio::FlushAfterRename(*dir, to);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return last;
}

base::Result<baselineInfo> Store::compactLocked(const archive::Folder& folder) const {
  const std::string path = folderDir(folder.ID) + "/baseline.jsonl";
  auto verified = verifyBaseline(path);
  if (!verified) {
    if (verified.error().Errno() == ENOENT) {
      return base::Fail(base::Quote(folder.Name) + " has no baseline yet; build one first");
    }
    return verified;
  }
  // Keyed by the exact path: two names that differ only in case are two
  // files, and a decision about one never touches the other.
  std::map<std::string, std::optional<Entry>> changes;
  int64_t highest = verified->Header.Applied;
  bool pending = false;
  partJoiner parts;
  // Only the records the baseline does not contain yet are decoded; the
  // folder's past is read past.
  HistoryScan scan = scanHistory(
      folderDir(folder.ID) + "/history.jsonl", [&](const RecordHead& head, std::string_view line) {
        highest = std::max(highest, head.seq);
        if (head.seq <= verified->Header.Applied || !(head.changes || IsDecision(head.kind))) {
          return;
        }
        auto rec = decodeRecordLine(line);
        if (!rec) return;
        auto r = parts.add(std::move(*rec));
        if (!r || (r->Upserts.empty() && r->Deletes.empty())) return;
        pending = true;
        for (const auto& d : r->Deletes) changes[d] = std::nullopt;
        for (auto& e : r->Upserts) {
          // A line damaged into an entry without a path or hash cannot
          // enter a baseline; taking it would make every later compaction
          // fail.
          if (e.Path.empty() || e.Hash.empty()) continue;
          changes[e.Path] = std::move(e);
        }
      });
  if (scan.err) return base::Fail(*scan.err);
  if (!pending) return verified;

  std::vector<Entry> fresh;
  for (auto& [key, e] : changes) {
    if (!e) continue;
    if (e->Alg == verified->Header.Algorithm) e->Alg.clear();
    fresh.push_back(std::move(*e));
  }
  std::sort(fresh.begin(), fresh.end(),
            [](const Entry& a, const Entry& b) { return comparePaths(a.Path, b.Path) < 0; });

  auto old = openBaseline(path);
  if (!old) return std::unexpected(old.error());
  baselineHeader header = old->header();
  header.Applied = highest;
  const std::string next = path + ".next";
  auto written = writeBaseline(next, header, [&](baselineWriter& w) -> base::Status {
    size_t i = 0;
    auto put = [&](const Entry& e) -> base::Status {
      if (auto st = w.add(e); !st) return st;
      if (testhooks::compaction) testhooks::compaction("writing");
      return {};
    };
    for (;;) {
      auto e = old->peek();
      if (!e) return std::unexpected(e.error());
      if (*e == nullptr) break;
      for (; i < fresh.size() && comparePaths(fresh[i].Path, (*e)->Path) <= 0; ++i) {
        if (auto st = put(fresh[i]); !st) return st;
      }
      if (!changes.contains((*e)->Path)) {
        if (auto st = put(**e); !st) return st;
      }
      old->next();
    }
    for (; i < fresh.size(); ++i) {
      if (auto st = put(fresh[i]); !st) return st;
    }
    return {};
  });
  old->close();
  if (!written) {
    (void)platform::RemoveAll(next);  // clean-up after the failure returned here
    return std::unexpected(written.error());
  }
  if (testhooks::compaction) testhooks::compaction("replacing");
  if (auto st = replaceFile(next, path); !st) return std::unexpected(st.error());
  return written;
}

namespace {

// The frame every decision on findings shares: the check lock, the open
// findings of the last check, one record, compaction.
template <class Rule>
Outcome Decide(const Store& store, const std::string& ref, const char* what, Rule rule) {
  auto folder = store.Folder(ref);
  if (!folder) return {{}, folder.error()};
  auto lock = store.lockSettled(what, *folder);
  if (!lock) return {{}, lock.error()};
  auto open = store.openFindings(*folder);
  if (!open) return {{}, open.error()};
  DecisionResult result;
  std::optional<Record> record;
  if (auto st = rule(open->findings, result, record); !st) return {result, st.error()};
  if (!record) return {result, std::nullopt};
  record->CheckID = open->check.ID;
  std::optional<base::Error> unflushed;
  if (auto st = store.appendRecord(folder->ID, std::move(*record)); !st) {
    // A record written whole is the decision, taken; only its flush failed.
    if (!safeio::IsWrittenNotFlushed(st.error())) return {result, st.error()};
    unflushed = st.error();
  }
  if (auto st = store.compactLocked(*folder); !st) {
    result.Message += " (The record will be updated at the next check: " + st.error().Message() + ")";
  }
  return {result, unflushed};
}

}  // namespace

std::pair<DecisionResult, std::optional<base::Error>> Store::Accept(
    const std::string& ref, const std::vector<std::string>& paths) {
  if (auto st = NamesUTF8(paths); !st) return {{}, st.error()};
  return Decide(*this, ref, "accepting changes",
                [&](const std::vector<Finding>& open, DecisionResult& result,
                    std::optional<Record>& record) -> base::Status {
    Record r;
    r.Kind = RecordKind::Accept;
    for (const auto& given : paths) {
      const Finding* f = findTyped(open, given);
      if (f == nullptr) {
        result.Skipped.push_back(cleanRel(given) + ": there is no open finding for this file");
        continue;
      }
      if (!Acceptable(f->Class)) {
        result.Skipped.push_back(f->Path + ": a file that is " + Label(f->Class) +
                                 " cannot be accepted; check it again once it can be read");
        continue;
      }
      Apply(*f, r);
      r.Paths.push_back(f->Path);
      ++result.Accepted;
    }
    result.Message = Changes(result.Accepted) + " accepted into the record.";
    if (result.Accepted > 0) record = std::move(r);
    return {};
  });
}

std::pair<DecisionResult, std::optional<base::Error>> Store::AcceptUnder(const std::string& ref,
                                                                         const std::string& under,
                                                                         bool includeCorrupted) {
  if (auto st = NamesUTF8({under}); !st) return {{}, st.error()};
  const std::string sub = cleanRel(under);
  const typedFolder at(under);
  return Decide(*this, ref, "accepting changes",
                [&](const std::vector<Finding>& open, DecisionResult& result,
                    std::optional<Record>& record) -> base::Status {
    Record r;
    r.Kind = RecordKind::AcceptFolder;
    r.Paths = {sub};
    int64_t left = 0;
    for (const Finding& f : open) {
      if (!at.holds(f.Path) || !Acceptable(f.Class)) continue;
      if (f.Class == Class::PossiblyCorrupted && !includeCorrupted) {
        ++left;
        continue;
      }
      Apply(f, r);
      ++result.Accepted;
    }
    result.Message = Changes(result.Accepted) + " under " + (sub.empty() ? "the whole folder" : sub) +
                     " accepted into the record.";
    r.Note = result.Message;
    if (left > 0) {
      result.Skipped.push_back(countPhrase(left, "file", "files") +
                               " possibly corrupted left as they are; accept them one by one if "
                               "you are sure");
    }
    if (result.Accepted > 0) record = std::move(r);
    return {};
  });
}

std::pair<DecisionResult, std::optional<base::Error>> Store::AcceptMove(
    const std::string& ref, const std::string& newPath) {
  if (auto st = NamesUTF8({newPath}); !st) return {{}, st.error()};
  return Decide(*this, ref, "accepting a move",
                [&](const std::vector<Finding>& open, DecisionResult& result,
                    std::optional<Record>& record) -> base::Status {
    const Finding* f = findTyped(open, newPath);
    if (f == nullptr || f->Class != Class::Moved) {
      return base::Fail(cleanRel(newPath) + " is not a recognised move in the last check");
    }
    Record r;
    r.Kind = RecordKind::AcceptMove;
    r.Paths = {f->OldPath, f->Path};
    r.Note = "Moved from " + f->OldPath + " to " + f->Path + ".";
    Apply(*f, r);
    result.Accepted = 1;
    result.Message = "The move was accepted.";
    record = std::move(r);
    return {};
  });
}

namespace {

// For each path given to be unwatched (its forms, as rootForms gives them),
// the name it is recorded under: the first form there on disk, else the
// first the baseline holds as a file or a folder of files, else the
// baseline's own spelling of a form that differs only in letter case (the
// one a check meets); nullopt when the folder neither holds nor held it.
base::Result<std::vector<std::optional<std::string>>> NamedPaths(
    const std::string& root, const std::string& baselinePath,
    const std::vector<std::vector<std::string>>& given) {
  std::vector<std::optional<std::string>> named(given.size());
  std::set<std::string> exact;
  std::map<std::string, std::optional<std::string>> folded;  // lower-cased -> spelling
  for (size_t i = 0; i < given.size(); ++i) {
    for (const std::string& form : given[i]) {
      if (platform::Lstat(std::filesystem::path(root) / form)) {
        named[i] = form;
        break;
      }
    }
    if (named[i]) continue;
    for (const std::string& form : given[i]) {
      exact.insert(form);
      folded.emplace(lowerPath(form), std::nullopt);
    }
  }
  if (exact.empty()) return named;
  std::set<std::string> recorded;
  auto baseline = openBaseline(baselinePath);
  if (!baseline && baseline.error().Errno() != ENOENT) return std::unexpected(baseline.error());
  while (baseline) {
    auto e = baseline->peek();
    if (!e) return std::unexpected(e.error());
    if (*e == nullptr) break;
    // The entry's own path and each folder above it.
    const std::string& path = (*e)->Path;
    for (size_t end = path.find('/');; end = path.find('/', end + 1)) {
      std::string_view prefix = std::string_view(path).substr(0, end);
      if (exact.contains(std::string(prefix))) recorded.emplace(prefix);
      auto spelt = folded.find(lowerPath(prefix));
      if (spelt != folded.end() && !spelt->second) spelt->second = std::string(prefix);
      if (end == std::string::npos) break;
    }
    baseline->next();
  }
  for (size_t i = 0; i < given.size(); ++i) {
    if (named[i]) continue;
    for (const std::string& form : given[i]) {
      if (recorded.contains(form)) {
        named[i] = form;
        break;
      }
    }
    for (auto form = given[i].begin(); !named[i] && form != given[i].end(); ++form) {
      named[i] = folded[lowerPath(*form)];
    }
  }
  return named;
}

}  // namespace

std::pair<DecisionResult, std::optional<base::Error>> Store::StopWatching(
    const std::string& ref, const std::vector<std::string>& paths) {
  if (auto st = NamesUTF8(paths); !st) return {{}, st.error()};
  auto folder = Folder(ref);
  if (!folder) return {{}, folder.error()};
  std::vector<std::vector<std::string>> given;
  for (const auto& p : paths) {
    auto forms = rootForms(folder->Root, p);
    if (!forms) return {{}, forms.error()};
    if (!forms->empty()) given.push_back(std::move(*forms));
  }
  if (given.empty()) return {{}, base::Error("no file given")};
  auto lock = lockFolder("changing what is watched", *folder);
  if (!lock) return {{}, lock.error()};
  auto named = NamedPaths(folder->Root, folderDir(folder->ID) + "/baseline.jsonl", given);
  if (!named) return {{}, named.error()};
  std::vector<std::string> cleaned;
  DecisionResult result;
  for (size_t i = 0; i < given.size(); ++i) {
    if ((*named)[i]) {
      cleaned.push_back(std::move(*(*named)[i]));
    } else {
      result.Skipped.push_back(given[i].back() +
                               ": there is no such file or folder in the record or on disk");
    }
  }
  result.Accepted = static_cast<int64_t>(cleaned.size());
  result.Message = "Stopped watching " + countPhrase(result.Accepted, "file", "files") + ".";
  if (!result.Skipped.empty()) {
    result.Message +=
        " " + countPhrase(static_cast<int64_t>(result.Skipped.size()), "path names", "paths name") +
        " no file or folder in the record or on disk.";
  }
  // Nothing the folder holds or held: an unwatched path would stand for
  // nothing, or for a file that turns up later and is never checked.
  if (cleaned.empty()) return {result, std::nullopt};
  auto [updated, err] = updateFolder(folder->ID, [&](archive::Folder& f) {
    Record r;
    r.Kind = RecordKind::Unwatch;
    r.Paths = cleaned;
    r.Deletes = cleaned;
    r.Note = result.Message;
    // The settings take the paths as every later reader folds them in.
    applyCarried(r, f);
    return base::Result<std::optional<Record>>(std::move(r));
  });
  // The folder comes back once the record is written whole: the decision
  // is taken, whatever step after it failed.
  if (updated.ID.empty()) return {{}, err};
  if (auto st = compactLocked(updated); !st) {
    result.Message += " (The record will be updated at the next check: " + st.error().Message() + ")";
  }
  return {result, err};
}

}  // namespace tallyvane::archive
