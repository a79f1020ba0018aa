// A check run: the frame around the comparison. It holds the folder's check
// lock from start to end, folds pending decisions into the baseline, walks
// the folder against it, and records the outcome in the folder's history.
#include <ctime>

#include <fmt/format.h>

#include "archive/compare.h"
#include "archive/hash_ahead.h"
#include "archive/store.h"
#include "archive/texts.h"
#include "platform/files.h"
#include "safeio/tempfile.h"

namespace tallyvane::archive {
namespace {

// "20240501T100000-" and six hexadecimal digits.
std::string CheckID(Time t) {
  time_t secs = static_cast<time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  struct tm tm {};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}-{}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, newID().substr(0, 6));
}

std::string EmptyRootReason(const std::string& root, int64_t entries) {
  return "the folder " + root + " is empty although " +
         (entries == 1 ? std::string("1 file is") : formatCount(entries) + " files are") +
         " expected; if it is on a drive that is not connected, connect it and check again";
}

// The counts of findings taken from `saved`; those of files that gave no
// finding (unchanged, left out) stay.
void SetFindingCounts(Counts& counts, const Counts& saved) {
  counts.Changed = saved.Changed;
  counts.PossiblyCorrupted = saved.PossiblyCorrupted;
  counts.Missing = saved.Missing;
  counts.New = saved.New;
  counts.Moved = saved.Moved;
  counts.Unreadable = saved.Unreadable;
  counts.OnlineOnly = saved.OnlineOnly;
  counts.Links = saved.Links;
}

// The fields a run has from its start, before anything was found.
CheckSummary StartedOnly(const CheckSummary& s) {
  CheckSummary out;
  out.ID = s.ID;
  out.FolderID = s.FolderID;
  out.FolderName = s.FolderName;
  out.Root = s.Root;
  out.Trigger = s.Trigger;
  out.StartedAt = s.StartedAt;
  return out;
}

// The history record that closes a run, whatever its verdict.
Record FinishedRecord(const CheckSummary& s) {
  Record r;
  r.Kind = RecordKind::CheckFinished;
  r.CheckID = s.ID;
  r.Check = s;
  return r;
}

}  // namespace

std::pair<CheckSummary, std::optional<base::Error>> Store::Check(const base::Context& ctx,
                                                                 const std::string& ref,
                                                                 const CheckOptions& options) {
  auto folder = Folder(ref);
  if (!folder) return {{}, folder.error()};
  auto lock = lockSettled("checking", *folder);
  if (!lock) return {{}, lock.error()};
  return checkLocked(ctx, *folder, options);
}

std::pair<CheckSummary, std::optional<base::Error>> Store::finishSkipped(CheckSummary s,
                                                                         std::string reason) const {
  s.Verdict = Verdict::NotAvailable;
  s.Reason = std::move(reason);
  s.Counts = {};
  s.Complete = false;
  s.FinishedAt = now();
  s.Message = summaryMessage(s);
  if (auto st = appendRecord(s.FolderID, FinishedRecord(s)); !st) {
    // Written whole, the record stands and is announced like any other.
    if (safeio::IsWrittenNotFlushed(st.error())) notifyCheck(s);
    return {s, st.error()};
  }
  notifyCheck(s);
  return {s, std::nullopt};
}

std::pair<CheckSummary, std::optional<base::Error>> Store::checkLocked(
    const base::Context& ctx, const archive::Folder& folder, const CheckOptions& options) const {
  CheckSummary s;
  s.ID = CheckID(now());
  s.FolderID = folder.ID;
  s.FolderName = folder.Name;
  s.Root = folder.Root;
  s.Trigger = options.Trigger.empty() ? "manual" : options.Trigger;
  s.StartedAt = now();

  progressTracker progress(options.Progress, "checking");
  if (std::string problem = fs_.rootProblem(folder.Root); !problem.empty()) {
    return finishSkipped(std::move(s), std::move(problem));
  }
  auto compacted = compactLocked(folder);
  if (!compacted) return {s, compacted.error()};
  if (compacted->Count > 0) {
    auto list = fs_.readDir(folder.Root);
    if (list && list->empty()) {
      return finishSkipped(std::move(s), EmptyRootReason(folder.Root, compacted->Count));
    }
  }
  const std::string dir = folderDir(folder.ID);
  auto baseline = openBaseline(dir + "/baseline.jsonl");
  if (!baseline) return {s, baseline.error()};
  progress.p().FilesTotal += compacted->Count;
  progress.p().BytesTotal += compacted->Bytes;
  // A record of this run that was written whole but could not be flushed:
  // it stands, and the run answers with it once it is over.
  std::optional<base::Error> unflushed;
  const bool addsGeneration = options.AddMHLGeneration && folder.Source == BaselineSource::ASCMHL;
  {
    Record started;
    started.Kind = RecordKind::CheckStarted;
    started.CheckID = s.ID;
    // Said before the generation exists, so that one added by a run
    // stopped before its records is still named (settleGeneration).
    started.AddsMHLGeneration = addsGeneration;
    if (auto st = appendRecord(folder.ID, std::move(started)); !st) {
      if (!safeio::IsWrittenNotFlushed(st.error())) return {s, st.error()};
      unflushed = st.error();
    }
  }

  excluder ex = newExcluder(folder.Exclude, folder.Unwatched);
  findingsWriter findings(dir + "/checks", dir + "/checks/" + s.ID + ".jsonl");
  spillFile spill(dir + "/.new-" + s.ID + ".tmp");
  std::optional<mhlKnown> known;
  if (addsGeneration) known.emplace();
  hashAhead hashes(*this, ctx, folder.Root, baseline->header().Algorithm, progress);
  checker cmp({.store = this,
               .folder = &folder,
               .ctx = &ctx,
               .counts = &s.Counts,
               .algorithm = baseline->header().Algorithm,
               .baseline = &*baseline,
               .ex = &ex,
               .progress = &progress,
               .findings = &findings,
               .spill = &spill,
               .known = known ? &*known : nullptr,
               .hashes = &hashes});

  base::Status walked = hashes.walk(ex, [&](const walkItem& item) { return cmp.onItem(item); });
  if (walked) walked = cmp.flushRest();
  s.Cancelled = ctx.Done();
  std::optional<base::Error> err;
  if (!walked) {
    err = walked.error();
    const Progress& p = progress.p();
    if (s.Cancelled) {
      s.Reason = "the check was cancelled after " + formatCount(p.FilesDone) + " of " +
                 formatCount(p.FilesTotal) + " files";
    } else if (err->Is(ErrFolderGone())) {
      s.Reason = "the drive was disconnected during the check, after " +
                 formatCount(p.FilesDone) +
                 " files; files not reached are not reported as missing";
    } else {
      s.Reason = err->Message();
    }
  } else {
    s.Complete = true;
  }

  progress.phase("matching moves");
  if (auto st = cmp.matchMoves(); !st && s.Reason.empty()) {
    s.Reason = st.error().Message();
    err = st.error();
  }
  // A failed write of a finding is what ended the walk or the matching.
  const bool stoppedByWrite = findings.failure().has_value();
  (void)findings.close();  // its failure is kept in findings.failure() and read here
  // A findings file whose folder alone could not be flushed holds them all:
  // the counts stand, and the run answers with that error.
  if (findings.failure() && safeio::IsWrittenNotFlushed(*findings.failure()) && !err) {
    s.Reason = findings.failure()->Message();
    err = *findings.failure();
  }
  // Findings that could not be saved are no result: the check says so as
  // incomplete, counting only what the findings file holds, whether the
  // write failed during the walk or at the end.
  const bool unsaved =
      findings.failure().has_value() && !safeio::IsWrittenNotFlushed(*findings.failure());
  if (unsaved) {
    if (!s.Cancelled && (stoppedByWrite ? !(err && err->Is(ErrFolderGone())) : !err)) {
      s.Reason = "the findings could not be saved: " + findings.failure()->Message();
      err = *findings.failure();
    }
    SetFindingCounts(s.Counts, findings.saved());
  }
  if (findings.created()) s.FindingsFile = "checks/" + s.ID + ".jsonl";
  if (s.Counts.Unreadable > 0 || s.Counts.OnlineOnly > 0 || err) s.Complete = false;
  s.Files = progress.p().FilesDone;
  s.Bytes = progress.p().BytesDone;
  s.Verdict = unsaved                   ? Verdict::Incomplete
              : s.Counts.Problems() > 0 ? Verdict::Findings
              : s.Complete              ? Verdict::Clean
                                        : Verdict::Incomplete;
  s.FinishedAt = now();
  if (known && s.Verdict == Verdict::Clean && !s.Cancelled) {
    // A generation written but not flushed is added: the run answers with
    // that, as with a record of its own.
    if (auto st = known->addMHLGeneration(ctx, folder.Root, s); !st && !unflushed) {
      unflushed = st.error();
    }
  } else if (options.AddMHLGeneration) {
    s.MHLNote =
        "No ASC MHL generation was added: that is done only after a clean, complete check of a "
        "folder whose baseline came from its ASC MHL history.";
  }
  s.Message = summaryMessage(s);

  if (auto st = appendRecord(folder.ID, FinishedRecord(s)); !st) {
    if (!safeio::IsWrittenNotFlushed(st.error())) {
      // A run the history does not hold shows no findings and no verdict,
      // so none is announced, and its findings file would only lie about.
      // A generation it added is on the folder all the same.
      if (findings.created()) (void)platform::RemoveAll(dir + "/" + s.FindingsFile);
      std::string what = s.MHLGeneration.empty()
                             ? std::string("the check could not be recorded")
                             : "the ASC MHL generation " + s.MHLGeneration +
                                   " was added, but the check could not be recorded";
      return {StartedOnly(s), base::Error::Wrap(what, st.error())};
    }
    // Written whole, the record is the run's result: its findings stay.
    if (!unflushed) unflushed = st.error();
  }
  if (!s.MHLGeneration.empty()) {
    Record gen = generationRecord(s.ID, s.MHLGeneration);
    // The generation is on the folder all the same; a history that does
    // not list it is an error of this run, not something to keep quiet.
    if (auto st = appendRecord(folder.ID, std::move(gen)); !st) {
      if (safeio::IsWrittenNotFlushed(st.error())) {
        if (!unflushed) unflushed = st.error();
      } else {
        err = base::Error::Wrap("the ASC MHL generation " + s.MHLGeneration +
                                    " was added, but the folder's history could not record it",
                                st.error());
      }
    }
  }
  progress.phase("done");
  notifyCheck(s);
  // The unflushed record is the answer unless another failure, one the
  // message does not already tell, is.
  if (unflushed && (!err || s.Cancelled || err->Is(ErrFolderGone()) ||
                    s.Message.find(err->Message()) != std::string::npos)) {
    return {s, *unflushed};
  }
  if (s.Cancelled) return {s, ctx.Err()};
  if (err && err->Is(ErrFolderGone())) return {s, std::nullopt};
  return {s, err};
}

}  // namespace tallyvane::archive
