#include "transfer/copy.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/files.h"
#include "transfer/copy_mhl.h"
#include "transfer/partial.h"
#include "transfer/pipeline.h"
#include "transfer/preflight.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

base::SysTime nowUTC() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// The credits of one file, handed on to the copy's tracker.
class trackedFile final : public copyProgress {
 public:
  trackedFile(tracker& t, int64_t size, size_t dests) : t_(t), credit_(t, size, dests) {}
  void addRead(int64_t n) override { credit_.addRead(n); }
  void written(size_t dest, int64_t n) override { t_.written(dest, n); }
  void addVerify(size_t dest, int64_t n) override { credit_.addVerify(dest, n); }
  void finishVerify(size_t dest) override { credit_.finishVerify(dest); }
  void finishRead() { credit_.finishRead(); }

 private:
  tracker& t_;
  fileCredit credit_;
};

// The path of an item inside its folder key: the relative path of a folder
// source's entry, the file name of a file source.
std::string pathInKey(const item& it) { return it.rel.empty() ? it.topName : it.rel; }

// Where an item lands below a destination root, "/"-separated: its top
// folder and relative path ("" for a file source, which lands in the root).
std::string belowRoot(const item& it) {
  return it.rel.empty() ? it.topName : it.topName + "/" + it.rel;
}

// The folder below a destination root that holds a file item.
std::string folderBelowRoot(const item& it) {
  if (it.rel.empty()) return "";
  auto slash = it.rel.rfind('/');
  return slash == std::string::npos ? it.topName : it.topName + "/" + it.rel.substr(0, slash);
}

// One run of the copying phase: the tallies and ledgers it fills.
class run {
 public:
  run(const base::Context& ctx, const plan& p, tracker& t, Result& r)
      : ctx_(ctx),
        p_(p),
        t_(t),
        r_(r),
        ledgers_(p.dests.size()),
        roots_(openRoots(p.dests)),
        pipeline_(p.dests.size(), p.algorithms, bufferPoolFactory()) {
    for (const auto& d : p.dests) {
      DestinationResult dr;
      dr.Root = d.string();
      tallies_.push_back(std::move(dr));
    }
    for (auto& l : ledgers_) {
      for (const auto& [top, n] : p.unreadable) l.failures[top] += n;
    }
  }

  base::Status execute() {
    auto st = copyAll();
    finish(!st.has_value());
    return st;
  }

 private:
  base::Status copyAll() {
    for (const auto& it : p_.items) {
      if (auto st = ctx_.Check(); !st) return st;
      if (it.dir) {
        makeFolder(it);
      } else if (auto st = copyOne(it); !st) {
        return st;
      }
    }
    if (auto st = removeLeftovers(); !st) return st;
    setFolderTimes();
    if (p_.request.WriteMHL) {
      t_.phase(kPhaseMHL);
      if (auto st = recordMHL(); !st) return st;
    }
    return {};
  }

  base::Status recordMHL() {
    mhlJob job{p_.sources, p_.dests, p_.topNames, p_.mhlFormats, p_.request.ToolVersion};
    mhlOutcome out = writeMHL(ctx_, job, ledgers_);
    for (size_t d = 0; d < tallies_.size(); ++d) {
      auto& dr = tallies_[d];
      dr.MHLGeneration.insert(dr.MHLGeneration.end(), out.generations[d].begin(),
                              out.generations[d].end());
      dr.MHLNotWritten.insert(dr.MHLNotWritten.end(), out.notWritten[d].begin(),
                              out.notWritten[d].end());
    }
    for (auto& i : out.issues) {
      r_.Issues.push_back(Issue{std::move(i.path), std::move(i.destination), std::move(i.problem)});
    }
    if (out.error) return base::Fail(*out.error);
    return {};
  }

  void fail(size_t d, const item& it, std::string problem) {
    r_.Issues.push_back(Issue{it.displayPath(), tallies_[d].Root, std::move(problem)});
    failDestination(d, it);
  }
  void failDestination(size_t d, const item& it) {
    tallies_[d].Failed++;
    ledgers_[d].failures[folderKey(it)]++;
    t_.failed(d);
  }

  void makeFolder(const item& it) {
    for (size_t d = 0; d < p_.dests.size(); ++d) {
      if (!roots_.roots[d]) {
        fail(d, it, roots_.errors[d]);
      } else if (auto f = openDestFolder(*roots_.roots[d], belowRoot(it)); !f) {
        fail(d, it, f.error().Message());
      }
    }
  }

  base::Status copyOne(const item& it) {
    const size_t nd = p_.dests.size();
    const std::string display = it.displayPath();
    trackedFile progress(t_, it.size, nd);
    t_.file(kPhaseCopying, display);
    fileJob job{it.abs, {}, roots_.roots, folderBelowRoot(it), it.size, it.modTime};
    for (const auto& root : p_.dests) job.finals.push_back(it.destPath(root));
    auto copied = pipeline_.copyFile(ctx_, job, progress);
    if (!copied) {
      if (auto err = ctx_.Err()) return base::Fail(*err);
      r_.Issues.push_back(Issue{display, "", copied.error().Message()});
      for (size_t d = 0; d < nd; ++d) {
        failDestination(d, it);
        progress.finishVerify(d);
      }
      progress.finishRead();
      t_.fileDone();
      return {};
    }
    t_.file(kPhaseVerifying, display);
    auto verdicts = verifyDestinations(ctx_, pipeline_, job, *copied, progress);
    for (const auto& o : copied->outcomes) {
      if (!o.partial.empty()) removePartialAt(*o.folder, o.partial);
    }
    if (!verdicts) return base::Fail(verdicts.error());
    r_.Files++;
    r_.Bytes += it.size;
    r_.Records.push_back(
        FileRecord{display, it.size, {copied->digests.begin(), copied->digests.end()}});
    for (size_t d = 0; d < nd; ++d) tally(d, it, (*verdicts)[d]);
    t_.fileDone();
    return {};
  }

  void tally(size_t d, const item& it, const verdict& v) {
    DestinationResult& dr = tallies_[d];
    if (v.cached) {
      dr.ReadBackCached++;
      if (dr.ReadBackNote.empty()) dr.ReadBackNote = v.note;
    }
    if (!v.problem.empty()) return fail(d, it, v.problem);
    dr.Verified++;
    (v.existing ? dr.AlreadyThere : dr.Copied)++;
    ledgers_[d].known[folderKey(it)][pathInKey(it)] = knownHash(v, p_.algorithms);
  }

  base::Status removeLeftovers() {
    for (const auto& src : p_.sources) {
      auto info = platform::Lstat(src);
      if (!info || !info->IsFolder()) continue;
      for (size_t d = 0; d < p_.dests.size(); ++d) {
        auto removed = RemovePartials(ctx_, p_.dests[d] / p_.topNames.at(src));
        tallies_[d].RemovedPartials += removed.removed;
        if (removed.error && ctx_.Done()) return base::Fail(*ctx_.Err());
      }
    }
    return {};
  }

  void setFolderTimes() {
    for (auto it = p_.items.rbegin(); it != p_.items.rend(); ++it) {
      if (!it->dir) continue;
      for (const auto& root : roots_.roots) {
        if (!root) continue;
        auto f = platform::OpenFolderBeneath(*root, belowRoot(*it), false);
        if (f) (void)f->SetTimes(it->modTime, it->modTime);
      }
    }
  }

  void finish(bool failed) {
    r_.Destinations = tallies_;
    r_.CompletedAt = nowUTC();
    std::stable_sort(r_.Issues.begin(), r_.Issues.end(),
                     [](const Issue& a, const Issue& b) { return a.Path < b.Path; });
    r_.Cancelled = failed;
    r_.Valid = !failed && r_.Issues.empty() && r_.Files > 0;
  }

  const base::Context& ctx_;
  const plan& p_;
  tracker& t_;
  Result& r_;
  std::vector<DestinationResult> tallies_;
  std::vector<destinationLedger> ledgers_;
  openedRoots roots_;
  copyPipeline pipeline_;
};

}  // namespace

std::string folderKey(const item& it) {
  if (it.dir || !it.rel.empty()) return it.topName;
  return "";
}

base::Status execute(const base::Context& ctx, const plan& p, tracker& t, Result& result) {
  return run(ctx, p, t, result).execute();
}

CopyOutcome Copy(const base::Context& ctx, Request request) {
  const base::SysTime started = nowUTC();
  tracker t(request);
  t.run();
  struct stopOnExit {
    tracker& t;
    ~stopOnExit() { t.stopReporting(); }
  } stopper{t};

  t.phase(kPhaseScanning);
  auto p = makePlan(ctx, request);
  if (!p) return CopyOutcome{nullptr, p.error()};
  std::vector<std::string> roots;
  for (const auto& d : p->dests) roots.push_back(d.string());
  t.setTotals(p->files, p->total, roots);
  t.phase(kPhasePreflight);
  auto report = preflight(ctx, *p);
  if (!report) return CopyOutcome{nullptr, report.error()};
  if (!report->OK) return CopyOutcome{nullptr, MakePreflightError(std::move(*report))};

  auto r = std::make_shared<Result>();
  r->StartedAt = started;
  for (const auto& s : p->sources) r->Sources.push_back(s.string());
  r->Folders = p->folders;
  r->Preflight = std::move(*report);
  r->Issues = p->issues;
  r->Skipped = p->skipped;
  r->PlannedFiles = p->files;
  r->PlannedBytes = p->total;
  r->Algorithms.assign(p->algorithms.begin(), p->algorithms.end());

  t.phase(kPhaseCopying);
  if (auto st = execute(ctx, *p, t, *r); !st) return CopyOutcome{std::move(r), st.error()};
  t.phase(kPhaseDone);
  return CopyOutcome{std::move(r), std::nullopt};
}

}  // namespace tallyvane::transfer
