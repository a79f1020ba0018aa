/*
 * Builds what a front end shows for a watched folder by reading its files without taking any lock.
 * WalkHistory reduces the check and build records to the last checks, the last run and any
 * unfinished starts. The baseline trailer gives the counts, a probe of the check lock shows a
 * running check, and the schedule gives the next and due times. Statuses and Overdue build every
 * listed folder's status at one instant. RunDue uses status per folder to start a check or skip
 * the folder, and stops when the context is cancelled.
 */
#include "archive/status.h"

#include <algorithm>

#include <cerrno>
#include <map>

#include "archive/history.h"
#include "archive/locks.h"
#include "archive/texts.h"
#include "base/format.h"
#include "platform/files.h"
#include "platform/locks.h"

namespace tallyvane::archive {
namespace {

// The offset is the one in force at t itself, so a time on the far side of a clock change carries
// its own offset.
std::string LocalText(Time t) {
  return base::FormatRFC3339Offset(t, base::LocalOffset(t), true);
}

// The history walk of a status: the last checks, the time the folder last
// ran and the checks that started and never finished.
struct historyFacts {
  // lastCheck keeps the newest finished check of any verdict, and lastRan keeps the newest whose
  // verdict is not NotAvailable. started maps each check ID to the start time of a check that has
  // no finish record yet.
  std::optional<CheckSummary> lastCheck, lastRan;
  // The later of the newest available, uncancelled check's start and the newest baseline build,
  // and never earlier than the folder's creation.
  Time lastRun{};
  std::map<std::string, Time> started;
};


// Records are taken in file order, so later ones replace earlier ones. A check's start rather than
// its finish is used, so a check that began before an occurrence and ended after it does not end
// the due state. Starting from createdAt means a folder added after an occurrence is not due until
// the next one.
historyFacts WalkHistory(const std::vector<Record>& records, Time createdAt) {
  historyFacts f;
  f.lastRun = createdAt;
  for (const Record& r : records) {
    if (r.Kind == RecordKind::CheckStarted) {
      f.started[r.CheckID] = r.Time;
    } else if (r.Kind == RecordKind::CheckFinished) {
      // The start is cleared even when the finish has no summary, so that check is never reported
      // as interrupted.
      f.started.erase(r.CheckID);
      if (!r.Check) continue;
      f.lastCheck = r.Check;
      // A check that found the folder unavailable is the last check, but it neither counts as
      // having run nor ends the due state.
      if (r.Check->Verdict == Verdict::NotAvailable) continue;
      f.lastRan = r.Check;
      if (!r.Check->Cancelled && r.Check->StartedAt > f.lastRun) f.lastRun = r.Check->StartedAt;
    } else if (r.Kind == RecordKind::BaselineCreated && r.Time > f.lastRun) {
      f.lastRun = r.Time;
    }
  }
  return f;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const FolderStatus& s) {
  w.BeginObject();
  w.Key("folder");
  WriteJson(w, s.Folder);
  w.Key("baselineFiles").Int(s.BaselineFiles);
  w.Key("baselineBytes").Int(s.BaselineBytes);
  if (!s.Problem.empty()) w.Key("problem").String(s.Problem);
  if (s.LastCheck) {
    w.Key("lastCheck");
    WriteJson(w, *s.LastCheck);
  }
  if (s.LastRan) {
    w.Key("lastRan");
    WriteJson(w, *s.LastRan);
  }
  if (s.LastSeq > 0) w.Key("lastSeq").Int(s.LastSeq);
  w.Key("open");
  WriteJson(w, s.Open);
  if (s.Running) {
    w.Key("running");
    WriteJson(w, *s.Running);
  }
  if (s.Interrupted) w.Key("interrupted").String(base::FormatRFC3339(*s.Interrupted, true));
  if (s.NextCheck) w.Key("nextCheck").String(LocalText(*s.NextCheck));
  w.Key("overdue").Bool(s.Overdue);
  if (s.DueSince) w.Key("dueSince").String(LocalText(*s.DueSince));
  if (!s.Notes.empty()) w.Key("notes").Strings(s.Notes);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const RunOutcome& o) {
  w.BeginObject();
  w.Key("folder");
  WriteJson(w, o.Folder);
  if (o.Summary) {
    w.Key("summary");
    WriteJson(w, *o.Summary);
  }
  if (!o.Skipped.empty()) w.Key("skipped").String(o.Skipped);
  if (!o.Error.empty()) w.Key("error").String(o.Error);
  w.EndObject();
}

std::string notDueUntil(Time next) { return "not due until " + formatMinute(next); }

// Only probes the lock byte at kLockOffset, so a holder in another process is undisturbed. A
// missing lock file and a failed probe both read as nothing running. The holder's details come
// from the file's contents.
std::optional<LockInfo> Store::running(const archive::Folder& folder) const {
  const std::string path = folderDir(folder.ID) + "/check.lock";
  auto file = platform::OpenRegular(path, /*follow_links=*/false);
  if (!file) return std::nullopt;
  auto held = platform::IsLockedElsewhere(*file, platform::LockMode::kExclusive,
                                          {kLockOffset, 1});
  if (!held || !*held) return std::nullopt;
  return readLockInfo(path);
}

FolderStatus Store::status(const archive::Folder& folder, Time now) const {
  FolderStatus s;
  s.Folder = folder;
  const std::string dir = folderDir(folder.ID);
  // Only the records about checks and builds are decoded: a decision's
  // list of files says nothing about the folder's status. Any record is
  // news to a front end that shows the history, so the newest is named.
  std::vector<Record> records;
  HistoryScan history =
      scanHistory(dir + "/history.jsonl", [&](const RecordHead& head, std::string_view line) {
        // Every record's sequence number counts, even for kinds the filter below drops.
        s.LastSeq = std::max(s.LastSeq, head.seq);
        if (head.kind != RecordKind::CheckStarted && head.kind != RecordKind::CheckFinished &&
            head.kind != RecordKind::BaselineCreated) {
          return;
        }
        if (auto r = decodeRecordLine(line)) records.push_back(std::move(*r));
      });
  // A build its record names is the baseline, though a run stopped before
  // putting it in place: the next taker of the check lock does that, and
  // status takes no lock.
  auto trailer = readBaselineTrailer(dir + "/baseline.jsonl");
  if (auto built = readBaselineTrailer(builtPath(folder.ID)); built && !built->Sum.empty()) {
    if (std::ranges::any_of(records, [&](const Record& r) {
          return r.Kind == RecordKind::BaselineCreated && r.Baseline == built->Sum;
        })) {
      trailer = std::move(built);
    }
  }
  if (trailer) {
    s.BaselineFiles = trailer->Count;
    s.BaselineBytes = trailer->Bytes;
  } else {
    // Only a missing file means there is no baseline yet; any other read failure is reported as
    // damage.
    s.Problem = trailer.error().Errno() == ENOENT ? kNoBaseline : kRecordDamaged;
  }
  if (history.err) s.Notes.push_back("The history cannot be read: " + history.err->Message());
  s.Notes.insert(s.Notes.end(), history.notes.begin(), history.notes.end());
  s.Running = running(folder);

  historyFacts facts = WalkHistory(records, folder.CreatedAt);
  s.LastCheck = facts.lastCheck;
  s.LastRan = facts.lastRan;
  // A held lock means the started records belong to a running check, so none is interrupted.
  // Otherwise a start at or before the last check's start is ignored, and the latest remaining
  // start is reported.
  if (!s.Running) {
    for (const auto& [id, start] : facts.started) {
      if (s.LastCheck && start <= s.LastCheck->StartedAt) continue;
      if (!s.Interrupted || start > *s.Interrupted) s.Interrupted = start;
    }
  }
  // Links are never open findings of a status.
  if (auto open = openCounts(folder)) s.Open = *open;

  if (folder.Schedule.Enabled()) {
    s.NextCheck = folder.Schedule.Next(now);
    auto due = folder.Schedule.Due(facts.lastRun, now);
    if (due.due) {
      s.DueSince = due.since;
      // Example: with a 09:00 occurrence and kOverdueAfter of 15 minutes, a status at 09:14:59 is
      // only due, and one at 09:15 is overdue.
      s.Overdue = !s.Running && now - *due.since >= kOverdueAfter;
    }
  }
  return s;
}

base::Result<FolderStatus> Store::Status(const std::string& ref) const {
  auto folder = Folder(ref);
  if (!folder) return std::unexpected(folder.error());
  return status(*folder, now());
}

base::Result<StatusList> Store::Statuses() const {
  auto list = Folders();
  if (!list) return std::unexpected(list.error());
  // One instant serves every folder, so the statuses agree on what is due.
  Time at = now();
  StatusList out;
  out.warnings = std::move(list->warnings);
  for (const auto& folder : list->folders) out.statuses.push_back(status(folder, at));
  return out;
}

// An empty ref runs over every listed folder, and an unknown ref fails before any outcome. A
// failed check is kept in its folder's outcome and the run goes on. Cancellation ends the run and
// returns the outcomes so far.
std::pair<std::vector<RunOutcome>, std::optional<base::Error>> Store::RunDue(
    const base::Context& ctx, const std::string& ref, const CheckOptions& options) {
  std::vector<archive::Folder> folders;
  if (!ref.empty()) {
    auto folder = Folder(ref);
    if (!folder) return {{}, folder.error()};
    folders.push_back(std::move(*folder));
  } else {
    auto list = Folders();
    if (!list) return {{}, list.error()};
    folders = std::move(list->folders);
  }
  std::vector<RunOutcome> outcomes;
  for (const auto& folder : folders) {
    if (auto err = ctx.Err()) return {std::move(outcomes), *err};
    // Each folder's status is taken at the current time, since checks of earlier folders take
    // time.
    FolderStatus s = status(folder, now());
    RunOutcome o;
    o.Folder = folder;
    if (!folder.Schedule.Enabled()) {
      o.Skipped = "no schedule";
    } else if (s.DueSince) {
      CheckOptions opts = options;
      if (opts.Trigger.empty()) opts.Trigger = "scheduled";
      auto [summary, err] = Check(ctx, folder.ID, opts);
      if (!summary.ID.empty()) o.Summary = std::move(summary);
      if (err) {
        o.Error = err->Message();
        o.Err = std::move(err);
      }
    } else {
      o.Skipped = s.NextCheck ? notDueUntil(*s.NextCheck) : "not due";
    }
    outcomes.push_back(std::move(o));
  }
  return {std::move(outcomes), std::nullopt};
}

base::Result<std::vector<FolderStatus>> Store::Overdue() const {
  auto all = Statuses();
  if (!all) return std::unexpected(all.error());
  std::vector<FolderStatus> overdue;
  for (auto& s : all->statuses) {
    if (s.Overdue) overdue.push_back(std::move(s));
  }
  return overdue;
}

}  // namespace tallyvane::archive
