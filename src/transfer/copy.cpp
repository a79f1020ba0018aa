#include "transfer/copy.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <utility>

#include "base/format.h"
#include "platform/files.h"
#include "platform/process.h"
#include "transfer/copy_mhl.h"
#include "transfer/partial.h"
#include "transfer/pipeline.h"
#include "transfer/preflight.h"
#include "transfer/readback.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

namespace {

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

// Files are moved into place in batches of at least kBatchCopies and at
// most kMaxBatchCopies copies (files times destinations), or kBatchBytes,
// so that a card of many small files pays for one flush of each folder
// (and of each file system, where its flush covers the copies) per batch
// instead of per file. Every copy holds two descriptors (the hold that
// keeps other copies off its partial file, and the partial file or its
// read-back) until its batch is complete, and the next group is copied
// while a batch completes: two batches, the sources and partial files the
// helpers have open (at most 128, see chainWidth), the cached folders (64)
// and the program's own files stay inside the limit of open descriptors,
// which leaves two batches of 128 under the usual limit of 1024. A system
// may be set lower, so a copy first raises the limit as far as kOpenFiles
// where it may, and batches grow with the limit it got.
constexpr size_t kBatchCopies = 128;
constexpr size_t kMaxBatchCopies = 1024;
constexpr uint64_t kOpenFiles = 8192;
constexpr uint64_t kFilesPerCopy = 2;
// Descriptors kept out of the batches: the helpers', the cached folders'
// and the program's own.
constexpr uint64_t kOtherFiles = 512;
constexpr int64_t kBatchBytes = int64_t{256} << 20;

// One file of the batch being copied.
struct batchFile {
  batchFile(const item& i, tracker& t, size_t dests)
      : it(i), display(i.displayPath()), progress(t, i.size, dests) {}
  const item& it;
  std::string display;
  fileJob job;
  trackedFile progress;
  copiedFile copied;
  std::vector<verdict> verdicts;  // once read back
  bool whole = false;     // copied, flushed and read back on one helper
  bool readBack = false;  // ... and read back on every destination there
  // ... or copied there and left for the batch to flush with its file
  // system and read back
  bool deferred = false;
};

// The path of an item inside its folder key: the relative path of a folder
// source's entry, the file name of a file source.
std::string pathInKey(const item& it) { return it.rel.empty() ? it.topName() : it.rel; }

// Where an item lands below a destination root, "/"-separated: its top
// folder and relative path ("" for a file source, which lands in the root).
std::string belowRoot(const item& it) {
  return it.rel.empty() ? it.topName() : it.topName() + "/" + it.rel;
}

// The folder below a destination root that holds a file item.
std::string folderBelowRoot(const item& it) {
  if (it.rel.empty()) return "";
  auto slash = it.rel.rfind('/');
  return slash == std::string::npos ? it.topName() : it.topName() + "/" + it.rel.substr(0, slash);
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
    pipeline_.shareFlushes(roots_.roots);
    for (const auto& d : p.dests) {
      DestinationResult dr;
      dr.Root = d.string();
      tallies_.push_back(std::move(dr));
    }
    for (auto& l : ledgers_) {
      for (const auto& [top, n] : p.unreadable) l.failures[top] += n;
    }
    // Growing the list of records by doubling would, for a card of many
    // files, briefly hold it twice.
    r_.Records.reserve(static_cast<size_t>(p.files));
  }

  base::Status execute() {
    auto st = copyAll();
    finish(!st.has_value());
    return st;
  }

 private:
  base::Status copyAll() {
    const uint64_t limit = platform::OpenFileLimit();
    const size_t batchCopies = static_cast<size_t>(
        std::clamp<uint64_t>(limit > kOtherFiles ? (limit - kOtherFiles) / (2 * kFilesPerCopy) : 0,
                             kBatchCopies, kMaxBatchCopies));
    const size_t batchFiles =
        std::max<size_t>(1, batchCopies / std::max<size_t>(1, p_.dests.size()));
    std::vector<const item*> group;
    int64_t groupBytes = 0;
    for (const auto& it : p_.items) {
      if (auto st = ctx_.Check(); !st) return finishAfterCancel(st);
      if (it.dir) {
        makeFolder(it);
        continue;
      }
      group.push_back(&it);
      groupBytes += it.size;
      if (group.size() >= batchFiles || groupBytes >= kBatchBytes) {
        if (auto st = advance(group); !st) return st;
        group.clear();
        groupBytes = 0;
      }
    }
    if (auto st = advance(group); !st) return st;
    if (auto st = completeBatch(ctx_); !st) return st;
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

  // A copied folder keeps the source folder's permission bits, never
  // wider, masked by the umask, as its files do: a private card stays
  // private at every destination. The owner keeps full access so the copy
  // can be written, read back and given its history. A folder that already
  // exists keeps its bits.
  void makeFolder(const item& it) {
    const uint32_t mode = ((it.mode & 0777) & ~umask_) | 0700;
    for (size_t d = 0; d < p_.dests.size(); ++d) {
      if (!roots_.roots[d]) {
        fail(d, it, roots_.errors[d]);
      } else if (auto f = pipeline_.folders().open(d, *roots_.roots[d], belowRoot(it), mode); !f) {
        fail(d, it, f.error().Message());
      }
    }
  }

  // Starts copying `group` on the helpers, completes the batch before it
  // meanwhile (its moves and folder flushes wait on the devices as well),
  // then makes the group the next batch.
  base::Status advance(const std::vector<const item*>& group) {
    auto g = startGroup(group);
    if (auto st = completeBatch(ctx_); !st) {
      abandonGroup(*g);
      return st;
    }
    if (auto st = collectGroup(*g); !st) return finishAfterCancel(st);
    return {};
  }

  // The files of a group being copied, and how each copy went.
  struct startedGroup {
    std::vector<std::unique_ptr<batchFile>> files;
    std::vector<std::optional<base::Result<copiedFile>>> copied;
    std::unique_ptr<helperRun> helpers;
  };

  // Starts copying the files of a group into partial files. Files that fit
  // in one block are copied several at once on the pipeline's helpers, each
  // on one thread from open to close. A copy on a file system whose flush
  // covers it is left for the batch's flush of that file system; any other
  // is flushed there at once, and a file without such a copy is read back
  // there too: with every helper doing the same, the devices have many
  // requests at hand and flushes in flight together share the journal's
  // commits.
  std::unique_ptr<startedGroup> startGroup(const std::vector<const item*>& group) {
    const size_t nd = p_.dests.size();
    auto g = std::make_unique<startedGroup>();
    std::vector<size_t> whole;
    for (const item* it : group) {
      auto f = std::make_unique<batchFile>(*it, t_, nd);
      f->job = fileJob{it->abs(), sourceFolder(*it), {}, roots_.roots, folderBelowRoot(*it),
                       it->size,   it->modTime};
      for (const auto& root : p_.dests) f->job.finals.push_back(it->destPath(root));
      if (it->size < static_cast<int64_t>(pipeline_.blockSize())) {
        f->whole = true;
        whole.push_back(g->files.size());
      }
      g->files.push_back(std::move(f));
    }
    g->copied.resize(g->files.size());
    g->helpers = pipeline_.startOnHelpers(whole.size(), [this, g = g.get(), whole](size_t k) {
      batchFile& f = *g->files[whole[k]];
      t_.file(kPhaseCopying, f.display);
      auto c = pipeline_.copyWhole(ctx_, f.job, f.progress, /*deferFlush=*/true);
      // A copy whose file system's flush covers it waits for the batch's,
      // one flush for every copy there instead of one each; a file with such
      // a copy is read back with the batch. Cancelled by then, it goes the
      // way of a file whose read-back the cancellation cut short.
      if (c) f.deferred = pipeline_.flushUnshared(*c) && !ctx_.Done();
      if (c && !f.deferred) {
        t_.file(kPhaseVerifying, f.display);
        readBackItem item{&f.job, &*c, &f.progress, {}, false};
        f.readBack = readBackFile(ctx_, pipeline_, item);
        f.verdicts = std::move(item.verdicts);
      }
      g->copied[whole[k]] = std::move(c);
    }, chainWidth(nd));
    return g;
  }

  // How many small files are copied at once: every helper for one
  // destination, fewer for more, as each holds a partial file open on
  // every destination while it copies.
  size_t chainWidth(size_t dests) const {
    return std::max<size_t>(16, pipeline_.helpers() / std::max<size_t>(1, dests));
  }

  // The open folder holding a file of a folder source, opened beneath the
  // source (never through a link on the way) once for all the files it
  // holds; none for a file source or a folder that cannot be opened, whose
  // files are then opened by path.
  std::shared_ptr<const platform::File> sourceFolder(const item& it) {
    if (it.rel.empty()) return nullptr;
    auto slash = it.rel.rfind('/');
    std::string rel = slash == std::string::npos ? "" : it.rel.substr(0, slash);
    if (lastSource_.first == it.root.get() && lastSource_.second == rel) return lastFolder_;
    lastSource_ = {it.root.get(), rel};
    lastFolder_.reset();
    auto& root = sourceRoots_[it.root.get()];
    if (!root) {
      auto opened = platform::OpenFolderPath(it.srcRoot());
      if (!opened) return nullptr;
      root = std::make_shared<const platform::File>(std::move(*opened));
    }
    if (rel.empty()) return lastFolder_ = root;
    auto folder = platform::OpenFolderBeneath(*root, rel, false);
    if (folder) lastFolder_ = std::make_shared<const platform::File>(std::move(*folder));
    return lastFolder_;
  }

  // Waits for a group's helpers and drops everything they copied.
  void abandonGroup(startedGroup& g) {
    g.helpers->wait();
    for (size_t i = 0; i < g.files.size(); ++i) {
      if (!g.copied[i] || !*g.copied[i]) continue;
      for (auto& v : g.files[i]->verdicts) {
        if (v.rb) (void)v.rb->Close();  // read-back handles are only read
      }
      for (auto& o : (*g.copied[i])->outcomes) discardPartial(o);
    }
  }

  // Finishes copying a started group: once the helpers are done, the
  // larger files go one after another through the pipeline, which overlaps
  // their reading, hashing and writing itself; they are flushed and read
  // back with the batch. A file that cannot be read is counted as failed;
  // the copied ones join the batch, in the order of the plan, to be moved
  // into place together.
  base::Status collectGroup(startedGroup& g) {
    const size_t nd = p_.dests.size();
    g.helpers->wait();
    auto& files = g.files;
    auto& copied = g.copied;
    for (size_t i = 0; i < files.size(); ++i) {
      if (copied[i]) continue;
      t_.file(kPhaseCopying, files[i]->display);
      copied[i] = pipeline_.copyFile(ctx_, files[i]->job, files[i]->progress, /*deferFlush=*/true);
    }
    // After the first file that cancellation cut short, nothing of the
    // group is kept, even what finished on another helper meanwhile: what a
    // cancelled copy keeps is the files of the plan up to where it stopped.
    bool cut = false;
    for (size_t i = 0; i < files.size(); ++i) {
      auto& f = files[i];
      // A small file copied but not read back: cancellation cut its
      // read-back short.
      if (*copied[i] && f->whole && !f->readBack && !f->deferred) cut = true;
      if (cut && *copied[i]) {
        for (auto& v : f->verdicts) {
          if (v.rb) (void)v.rb->Close();  // read-back handles are only read
        }
        for (auto& o : (*copied[i])->outcomes) discardPartial(o);
        continue;
      }
      if (!*copied[i]) {
        if (ctx_.Done()) {  // cancelled: nothing of it is left
          cut = true;
          continue;
        }
        r_.Issues.push_back(Issue{f->display, "", copied[i]->error().Message()});
        for (size_t d = 0; d < nd; ++d) {
          failDestination(d, f->it);
          f->progress.finishVerify(d);
        }
        f->progress.finishRead();
        t_.fileDone();
        continue;
      }
      f->copied = std::move(**copied[i]);
      batchBytes_ += f->it.size;
      batch_.push_back(std::move(f));
    }
    return ctx_.Check();
  }

  // Cancellation came while files were being copied: the files of the batch
  // that were copied completely (and, for small files, read back before it
  // came) are still verified and kept (a bounded amount of work), as they
  // would have been had each been finished alone; then the copy ends with
  // the context's error.
  base::Status finishAfterCancel(base::Status cancelled) {
    (void)completeBatch(base::Context::Background());  // the cancellation is what this returns
    return cancelled;
  }

  // Flushes the partial files of the batch together, reads every file back,
  // moves the matched copies into place, syncs each folder they went into
  // once per destination, and only then counts each file. Cancellation
  // during the read-back keeps the files read back before it and deletes
  // the partial files of the others.
  base::Status completeBatch(const base::Context& ctx) {
    if (batch_.empty()) return {};
    std::vector<copiedFile*> copied;
    for (auto& f : batch_) {
      if (!f->readBack) copied.push_back(&f->copied);
    }
    pipeline_.flushPartials(copied);

    std::vector<readBackItem> items;
    items.reserve(batch_.size());
    for (auto& f : batch_) {
      items.push_back({&f->job, &f->copied, &f->progress, std::move(f->verdicts), f->readBack});
    }
    const size_t readBack = readBackBatch(ctx, pipeline_, items, [this](size_t i) {
      t_.file(kPhaseVerifying, batch_[i]->display);
    });
    std::optional<base::Error> cancelled;
    if (readBack < batch_.size()) {
      cancelled = ctx.Err().value_or(base::ErrCanceled());
    }
    std::vector<std::vector<size_t>> moved(batch_.size());
    for (size_t i = 0; i < batch_.size(); ++i) batch_[i]->verdicts = std::move(items[i].verdicts);
    for (size_t i = 0; i < readBack; ++i) {
      batchFile& f = *batch_[i];
      moved[i] = moveMatched(ctx, f.verdicts, f.job, f.copied);
    }

    auto synced = syncFolders(moved);
    for (size_t i = 0; i < batch_.size(); ++i) {
      batchFile& f = *batch_[i];
      for (size_t d : moved[i]) {
        finishMoved(f.verdicts[d], *f.copied.outcomes[d].folder, f.job.finals[d],
                    synced[i][d]);
      }
      // Whatever partial file is left was not moved into place: a failure
      // path that already deleted it, or a file cut off by cancellation.
      for (size_t d = 0; d < f.copied.outcomes.size(); ++d) {
        const bool placed = i < readBack && f.verdicts[d].matched;
        if (!placed) discardPartial(f.copied.outcomes[d]);
      }
      if (i < readBack) record(f);
    }
    batch_.clear();
    batchBytes_ = 0;
    // A folder is opened again from the root for the next batch, so a folder
    // replaced meanwhile is not written through an old handle for long.
    pipeline_.folders().forget();
    if (cancelled) return base::Fail(*cancelled);
    return {};
  }

  // Syncs, on each destination's worker, every folder a copy was moved into,
  // each once however many files went into it; per file and destination,
  // the outcome of the sync of its folder. A folder is known by its device
  // and inode, not its name, so that a folder replaced while the batch ran
  // is synced too.
  std::vector<std::vector<base::Status>> syncFolders(
      const std::vector<std::vector<size_t>>& moved) {
    const size_t nd = p_.dests.size();
    std::vector<std::vector<base::Status>> synced(moved.size(), std::vector<base::Status>(nd));
    struct folderSync {
      const platform::File* handle = nullptr;
      base::Status status;
      std::vector<size_t> files;  // batch indices of the files moved into it
    };
    std::vector<std::vector<folderSync>> folders(nd);
    std::vector<std::map<std::pair<uint64_t, uint64_t>, size_t>> byID(nd);
    // The files of a folder share its handle: one look at each handle.
    std::vector<std::map<const platform::File*, size_t>> byHandle(nd);
    for (size_t i = 0; i < moved.size(); ++i) {
      for (size_t d : moved[i]) {
        const platform::File* handle = batch_[i]->copied.outcomes[d].folder.get();
        if (auto seen = byHandle[d].find(handle); seen != byHandle[d].end()) {
          folders[d][seen->second].files.push_back(i);
          continue;
        }
        auto info = handle->Stat();
        size_t slot = folders[d].size();
        if (info) {
          auto [at, added] = byID[d].emplace(std::pair{info->device, info->inode}, slot);
          slot = at->second;
          if (added) folders[d].push_back(folderSync{handle, {}, {}});
        } else {
          folders[d].push_back(folderSync{handle, {}, {}});
        }
        byHandle[d].emplace(handle, slot);
        folders[d][slot].files.push_back(i);
      }
    }
    std::vector<size_t> dests;
    for (size_t d = 0; d < nd; ++d) {
      if (!folders[d].empty()) dests.push_back(d);
    }
    pipeline_.onDestinations(dests, [&](size_t d) {
      for (auto& f : folders[d]) f.status = syncFolder(*f.handle);
    });
    for (size_t d = 0; d < nd; ++d) {
      for (const auto& f : folders[d]) {
        for (size_t i : f.files) synced[i][d] = f.status;
      }
    }
    return synced;
  }

  void record(batchFile& f) {
    r_.Files++;
    r_.Bytes += f.it.size;
    r_.Records.push_back(
        FileRecord{f.display, f.it.size, {f.copied.digests.begin(), f.copied.digests.end()}});
    for (size_t d = 0; d < f.verdicts.size(); ++d) tally(d, f.it, f.verdicts[d]);
    t_.fileDone();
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
    // Only a generation reads the verified hashes; without one, keeping them
    // would make memory grow with every file copied.
    if (p_.request.WriteMHL) {
      ledgers_[d].known[folderKey(it)][pathInKey(it)] = knownHash(v, p_.algorithms);
    }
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
        // A folder's time is a courtesy; its files are verified.
        if (f) (void)f->SetTimes(it->modTime, it->modTime);
      }
    }
  }

  void finish(bool failed) {
    r_.Destinations = tallies_;
    r_.CompletedAt = base::Now();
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
  uint32_t umask_ = platform::ProcessUmask();
  std::vector<std::unique_ptr<batchFile>> batch_;
  int64_t batchBytes_ = 0;
  // The open root of every folder source, and the source folder of the
  // files last planned.
  std::map<const sourceRoot*, std::shared_ptr<const platform::File>> sourceRoots_;
  std::pair<const sourceRoot*, std::string> lastSource_;
  std::shared_ptr<const platform::File> lastFolder_;
};

}  // namespace

std::string folderKey(const item& it) {
  if (it.dir || !it.rel.empty()) return it.topName();
  return "";
}

base::Status execute(const base::Context& ctx, const plan& p, tracker& t, Result& result) {
  return run(ctx, p, t, result).execute();
}

namespace {

// Stops the tracker's reports on every way out of a copy.
struct stopOnExit {
  tracker& t;
  ~stopOnExit() { t.stopReporting(); }
};

void setTotals(tracker& t, const plan& p) {
  std::vector<std::string> roots;
  for (const auto& d : p.dests) roots.push_back(d.string());
  t.setTotals(p.files, p.total, roots);
}

// The copying phase of a plan whose preflight found no problem.
CopyOutcome copyPlanned(const base::Context& ctx, tracker& t, const plan& p,
                        PreflightReport report, base::SysTime started) {
  platform::RaiseOpenFileLimit(kOpenFiles);
  auto r = std::make_shared<Result>();
  r->StartedAt = started;
  for (const auto& s : p.sources) r->Sources.push_back(s.string());
  r->Folders = p.folders;
  r->Preflight = std::move(report);
  r->Issues = p.issues;
  r->Skipped = p.skipped;
  r->PlannedFiles = p.files;
  r->PlannedBytes = p.total;
  r->Algorithms.assign(p.algorithms.begin(), p.algorithms.end());

  t.phase(kPhaseCopying);
  if (auto st = execute(ctx, p, t, *r); !st) return CopyOutcome{std::move(r), st.error()};
  t.phase(kPhaseDone);
  return CopyOutcome{std::move(r), std::nullopt};
}

}  // namespace

CopyOutcome Copy(const base::Context& ctx, Request request) {
  const base::SysTime started = base::Now();
  tracker t(request);
  t.run();
  stopOnExit stopper{t};

  t.phase(kPhaseScanning);
  auto p = makePlan(ctx, request);
  if (!p) return CopyOutcome{nullptr, p.error()};
  setTotals(t, *p);
  t.phase(kPhasePreflight);
  auto report = preflight(ctx, *p);
  if (!report) return CopyOutcome{nullptr, report.error()};
  if (!report->OK) return CopyOutcome{nullptr, MakePreflightError(std::move(*report))};
  return copyPlanned(ctx, t, *p, std::move(*report), started);
}

base::Result<PreparedCopy> PrepareCopy(const base::Context& ctx, const Request& request) {
  const base::SysTime started = base::Now();
  auto p = makePlan(ctx, request);
  if (!p) return base::Fail(p.error());
  auto report = preflight(ctx, *p);
  if (!report) return base::Fail(report.error());
  return PreparedCopy{std::move(*p), std::move(*report), started};
}

CopyOutcome Copy(const base::Context& ctx, PreparedCopy prepared) {
  if (!prepared.Report.OK) {
    return CopyOutcome{nullptr, MakePreflightError(std::move(prepared.Report))};
  }
  tracker t(prepared.Plan.request);
  t.run();
  stopOnExit stopper{t};
  setTotals(t, prepared.Plan);
  return copyPlanned(ctx, t, prepared.Plan, std::move(prepared.Report), prepared.StartedAt);
}

}  // namespace tallyvane::transfer
