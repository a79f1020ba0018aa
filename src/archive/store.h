// The archive store: the one entry to archive monitoring. It lives in a
// folder of its own and keeps, per watched folder, its settings, baseline,
// history and locks. A Store holds no state besides its folder, who acts
// through it, a clock and hooks; every operation reads the files again and
// takes the file locks, so any number of Stores in any number of processes
// and tasks may use one store folder at once.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/baseline.h"
#include "archive/errors.h"
#include "archive/exclusions.h"
#include "archive/history.h"
#include "archive/locks.h"
#include "archive/progress.h"
#include "archive/records.h"
#include "archive/schedule.h"
#include "archive/walk.h"
#include "base/context.h"
#include "base/error.h"

namespace tallyvane::archive {

using Notifier = std::function<base::Status(const std::string& title, const std::string& body)>;

// Folder status and due runs (archive/status.h).
struct FolderStatus;
struct StatusList;
struct RunOutcome;
struct readOutcome;

struct Options {
  std::string By;   // empty: the account's login name
  std::string Via;  // "desktop app", "command line", "scheduled task"
  Notifier Notify;
  bool NotifySkipped = false;
  std::function<Time()> Now;  // empty: the system clock
};

// The settings of one watched folder ("folder.json").
struct Folder {
  std::string ID;
  std::string Name;
  std::string Root;
  std::string Algorithm;
  std::vector<std::string> Exclude;
  std::vector<std::string> Unwatched;
  archive::Schedule Schedule;
  BaselineSource Source = BaselineSource::None;
  Time CreatedAt{};
  int64_t Version = 1;
  // The highest history seq whose exclusions and unwatched paths these
  // settings contain. Those decisions are carried by their records, which
  // are written first; settings read with readFolder have every later one
  // folded in, so a decision never stands without its record, nor its
  // record without the decision. 0 (left out) in settings from before.
  int64_t Applied = 0;
  bool operator==(const Folder&) const = default;
};

// What a caller gives to add a folder.
struct FolderSpec {
  std::string Name;
  std::string Root;
  std::string Algorithm;  // empty: xxh64
  std::optional<std::vector<std::string>> Exclude;  // absent: the defaults
  bool FromMHL = false;
  archive::Schedule Schedule;
};

struct BuildResult {
  archive::Folder Folder;
  int64_t Files = 0;
  int64_t Bytes = 0;
  archive::Counts Counts;
  std::vector<Finding> LeftOut;
  std::string Message;
};

void WriteJson(base::JsonWriter& w, const Folder& f);
void WriteJson(base::JsonWriter& w, const BuildResult& r);
[[nodiscard]] base::Result<Folder> DecodeFolder(const nlohmann::json& v);

// The 13 patterns a new folder leaves out unless told otherwise.
std::vector<std::string> DefaultExclusions();

// How a check is run.
struct CheckOptions {
  std::string Trigger;  // empty: "manual"
  ProgressFunc Progress;
  // A new ASC MHL generation after a clean check of a folder whose
  // baseline came from its ASC MHL history.
  bool AddMHLGeneration = false;
};

// The last check that ran and its findings still open (links left out).
struct openSet {
  CheckSummary check;
  int64_t seq = 0;  // the sequence number of its "check_finished" record
  std::vector<Finding> findings;
};

// What the findings readers learn of a line without decoding it whole.
struct FindingHead {
  archive::Class Class = archive::Class::None;
  std::string Path;
};
// The finding of one line of a findings file; nullopt when the line is not
// one (damaged, or without a class).
std::optional<Finding> decodeFindingLine(std::string_view line);
// The class and path of the same line, read without building it, and
// nullopt for exactly the lines decodeFindingLine refuses.
std::optional<FindingHead> readFindingHead(std::string_view line);
// The same, read by the parser for every line (readFindingHead reads the
// plain lines a check writes by hand).
std::optional<FindingHead> parsedFindingHead(std::string_view line);

namespace testhooks {
// Called by compaction at "writing" (after each entry written to the new
// baseline) and at "replacing" (before it is put in place); a test may stop
// the process there to leave what a crash leaves.
extern std::function<void(const char* stage)> compaction;
}  // namespace testhooks

struct HistoryPage {
  std::vector<Record> records;
  std::vector<std::string> notes;
  std::optional<base::Error> err;
};

class Store {
 public:
  // Opens (creating its "folders" folder, 0700) the store in `dir`.
  [[nodiscard]] static base::Result<Store> Open(const std::string& dir, Options options = {});

  const std::string& Dir() const { return dir_; }

  struct FolderList {
    std::vector<archive::Folder> folders;
    std::vector<std::string> warnings;
  };
  [[nodiscard]] base::Result<FolderList> Folders() const;
  // By exact id first, then by name ignoring case and surrounding blanks.
  [[nodiscard]] base::Result<archive::Folder> Folder(const std::string& ref) const;

  // The folder's status now; once the folder is found nothing fails, what
  // cannot be read shows in the status.
  [[nodiscard]] base::Result<FolderStatus> Status(const std::string& ref) const;
  // Every folder's status in listing order, with the listing's warnings.
  [[nodiscard]] base::Result<StatusList> Statuses() const;
  // The statuses that are overdue.
  [[nodiscard]] base::Result<std::vector<FolderStatus>> Overdue() const;
  // Checks the folders (all when `ref` is empty) whose schedule is due, one
  // after the other; a failing check does not stop the run. Only a failed
  // listing, an unknown folder or a cancelled context end it with an error,
  // the outcomes so far kept.
  std::pair<std::vector<RunOutcome>, std::optional<base::Error>> RunDue(
      const base::Context& ctx, const std::string& ref, const CheckOptions& options);
  FolderStatus status(const archive::Folder& folder, Time now) const;
  // The holder of the folder's check lock while someone holds it. It only
  // asks (F_OFD_GETLK), so looking never makes a check fail as busy.
  std::optional<LockInfo> running(const archive::Folder& folder) const;

  [[nodiscard]] base::Result<BuildResult> AddFolder(const base::Context& ctx, FolderSpec wanted,
                                                    const ProgressFunc& progress = nullptr);
  // The same, with the result kept when the folder was added and only a
  // later step (a flush, putting the baseline in place) failed.
  std::pair<BuildResult, std::optional<base::Error>> addFolder(
      const base::Context& ctx, FolderSpec wanted, const ProgressFunc& progress = nullptr);
  // The result may be filled while an error is set (only the history record
  // failed).
  std::pair<BuildResult, std::optional<base::Error>> Rebuild(const base::Context& ctx,
                                                             const std::string& ref, bool fromMHL,
                                                             const ProgressFunc& progress = nullptr);
  // Also finishes a removal of `ref` that was stopped after the folder had
  // left the listing.
  [[nodiscard]] base::Status RemoveFolder(const std::string& ref);
  // The folder, matched as Folder matches, whose removal was stopped after
  // it left the listing; only its id is known once its settings are gone.
  std::optional<archive::Folder> StoppedRemoval(const std::string& ref) const;
  [[nodiscard]] base::Result<archive::Folder> SetExclusions(const std::string& ref,
                                                            const std::vector<std::string>& patterns);
  // The same, with the folder kept when the exclusions were recorded and
  // only a later step (a flush, writing the settings) failed.
  std::pair<archive::Folder, std::optional<base::Error>> setExclusions(
      const std::string& ref, const std::vector<std::string>& patterns);
  [[nodiscard]] base::Result<archive::Folder> SetSchedule(const std::string& ref,
                                                          const archive::Schedule& schedule);
  // The last n records (all when n <= 0), notes on skipped lines, and the
  // read error if the log could not be read to its end.
  [[nodiscard]] base::Result<HistoryPage> History(const std::string& ref, int n) const;

  // Re-reads every file of the folder and compares it with the baseline.
  // Busy, an unknown folder or a failure before the walk give an empty or
  // partly filled summary that was not recorded; otherwise the summary is
  // recorded, and the error is set when the run failed or was cancelled, or
  // when a record of it was written whole but could not be flushed.
  std::pair<CheckSummary, std::optional<base::Error>> Check(const base::Context& ctx,
                                                            const std::string& ref,
                                                            const CheckOptions& options = {});
  // A page of the last check's findings; a read error comes with what was
  // read before it.
  std::pair<FindingsPage, std::optional<base::Error>> Findings(const std::string& ref,
                                                               const FindingQuery& query) const;
  // Decisions on the open findings of the last check. The result may be
  // filled while an error is set: the record could not be appended, or it
  // was written whole (the decision taken) and only its flush failed.
  std::pair<DecisionResult, std::optional<base::Error>> Accept(
      const std::string& ref, const std::vector<std::string>& paths);
  std::pair<DecisionResult, std::optional<base::Error>> AcceptUnder(const std::string& ref,
                                                                    const std::string& under,
                                                                    bool includeCorrupted);
  std::pair<DecisionResult, std::optional<base::Error>> AcceptMove(const std::string& ref,
                                                                   const std::string& newPath);
  std::pair<DecisionResult, std::optional<base::Error>> StopWatching(
      const std::string& ref, const std::vector<std::string>& paths);

  // --- used by the other operations of archive monitoring ---

  std::pair<CheckSummary, std::optional<base::Error>> checkLocked(
      const base::Context& ctx, const archive::Folder& folder, const CheckOptions& options) const;
  std::pair<CheckSummary, std::optional<base::Error>> finishSkipped(CheckSummary summary,
                                                                    std::string reason) const;
  // Folds the decisions the baseline does not contain yet into it, under
  // the check lock held by the caller.
  [[nodiscard]] base::Result<baselineInfo> compactLocked(const archive::Folder& folder) const;
  // ErrNotChecked() when no check has run.
  [[nodiscard]] base::Result<openSet> openFindings(const archive::Folder& folder) const;
  // The open findings' count by class, links left out, without decoding
  // them whole; ErrNotChecked() when no check has run.
  [[nodiscard]] base::Result<Counts> openCounts(const archive::Folder& folder) const;
  // Every finding of the check's findings file, in file order.
  [[nodiscard]] base::Status eachFinding(const CheckSummary& check, const archive::Folder& folder,
                                         const std::function<base::Status(const Finding&)>& fn) const;
  // The same lines, each handed over with only its class and path read (all
  // a query's filters need); decodeFindingLine makes the whole finding of
  // the few a page shows. The text lives until `fn` returns.
  [[nodiscard]] base::Status eachFindingHead(
      const CheckSummary& check, const archive::Folder& folder,
      const std::function<base::Status(const FindingHead&, std::string_view line)>& fn) const;

  std::string folderDir(const std::string& id) const;
  Time now() const;
  LockInfo lockInfo(const std::string& what) const;
  // The check lock, no wait; a held lock gives the busy error.
  [[nodiscard]] base::Result<fileLock> lockFolder(const std::string& what,
                                                  const archive::Folder& folder) const;
  // The same, with `folder` read again once the lock is held and what a
  // stopped run left is finished: a build put in place under the lock may
  // have switched the baseline's source, and a decision recorded since the
  // first read changed what is watched.
  [[nodiscard]] base::Result<fileLock> lockSettled(const std::string& what,
                                                   archive::Folder& folder) const;
  [[nodiscard]] base::Result<fileLock> registryLock() const;
  // Removes what a process killed while writing left in the folder's
  // directory (temporary files, a check's spill file, a compaction's next
  // baseline); called with the check lock held.
  void sweepStale(const std::string& id) const;
  // Under the registry lock: removes a folder whose first build never
  // finished (no baseline, no history, nobody building), so it can be
  // added again; false when the folder is anything else.
  bool dropUnbuilt(const std::string& id) const;
  // Under the registry lock: drops the directories of adds that were
  // killed before their settings were written, once nobody holds their
  // check lock. No listing shows them, so nothing else would remove them.
  // A directory without settings that holds anything an add does not make
  // is not one, and stays.
  void dropUnfinishedAdds() const;
  // True when the directory holds nothing but what an add makes before its
  // settings (and the archive's own leftovers), as regular files.
  bool onlyAddLeftovers(const std::string& dir) const;
  // Under the registry lock: deletes what removals that were stopped left
  // under their ".removing-<id>" names. Nothing else is touched.
  void finishRemovals() const;
  // The settings with the exclusions and unwatched paths of every record
  // they do not contain yet folded in.
  [[nodiscard]] base::Result<archive::Folder> readFolder(const std::string& id) const;
  // The settings in `dir`, which must be those of folder `id`.
  [[nodiscard]] base::Result<archive::Folder> readSettings(const std::string& dir,
                                                           const std::string& id) const;
  // The settings file at `path`, which must be that of folder `id`.
  [[nodiscard]] base::Result<archive::Folder> readSettingsFile(const std::string& path,
                                                               const std::string& id) const;
  // The last steps of a removal, from the directory's new name on.
  [[nodiscard]] base::Status finishRemoval(const std::string& removing) const;
  [[nodiscard]] base::Status writeFolder(const archive::Folder& folder) const;
  using folderChange =
      std::function<base::Result<std::optional<Record>>(archive::Folder& folder)>;
  // Under the folder's history lock: read, change, write and record. A
  // record that carries its change (exclusions, unwatched paths) is
  // written before the settings, any other after them. The folder comes
  // back once the change stands, also when a later step failed.
  std::pair<archive::Folder, std::optional<base::Error>> updateFolder(const std::string& id,
                                                                      const folderChange& change) const;
  [[nodiscard]] base::Status appendRecord(const std::string& id, Record record) const;
  [[nodiscard]] base::Status appendRecordLocked(const std::string& id, Record record) const;
  // Highest seq of the folder's history; 0 when it has none yet. A history
  // that exists but cannot be read is an error: a baseline that claimed seq
  // 0 would have every decision already recorded applied to it again.
  [[nodiscard]] base::Result<int64_t> lastSeq(const std::string& id) const;
  std::pair<BuildResult, std::optional<base::Error>> buildLocked(
      const base::Context& ctx, const ProgressFunc& progress, const archive::Folder& folder) const;
  // Writes the baseline from the folder's source; the settings stay as
  // they are.
  [[nodiscard]] base::Result<BuildResult> buildBaseline(const base::Context& ctx,
                                                        const ProgressFunc& progress,
                                                        const archive::Folder& folder) const;
  // Fills the result's folder and message, records "baseline_created"
  // naming the baseline built beside the old one, and puts it in place.
  // The result comes back empty when nothing was recorded.
  std::pair<BuildResult, std::optional<base::Error>> recordBuild(
      BuildResult built, const archive::Folder& folder) const;
  // Where builds write the baseline before a record names it.
  std::string builtPath(const std::string& id) const;
  // Under the check lock: a built baseline that a record names is put in
  // place (the settings taking its source), one that none names deleted.
  [[nodiscard]] base::Status settleBuilt(const archive::Folder& folder) const;
  // Under the check lock: records the ASC MHL generation that the last
  // check to begin added to the folder when that run was stopped before
  // its own record named it. What cannot be read now (the log, a folder out
  // of reach) waits for the next taker of the lock.
  void settleGeneration(const archive::Folder& folder) const;
  // Puts the built baseline, recorded with its source, in place.
  [[nodiscard]] base::Status installBuilt(const std::string& id, BaselineSource source) const;
  [[nodiscard]] base::Result<BuildResult> buildFromDisk(const base::Context& ctx,
                                                        const archive::Folder& folder,
                                                        const ProgressFunc& progress) const;
  [[nodiscard]] base::Result<BuildResult> buildFromMHL(const base::Context& ctx,
                                                       const archive::Folder& folder,
                                                       const ProgressFunc& progress) const;
  struct hashed {
    std::string digest;
    platform::FileInfo info;
  };
  // Hashes one file; ErrChangedWhileRead() (with the new information in
  // `changed`) when it differs from `before`, ErrFolderGone() when the
  // root went away.
  [[nodiscard]] base::Result<hashed> hashFile(const base::Context& ctx, const std::string& root,
                                              const std::string& abs, int kind,
                                              progressTracker& tracker,
                                              const std::string& algorithm,
                                              const platform::FileInfo* before) const;
  // A read's error judged as hashFile judges it: a vanished root becomes
  // ErrFolderGone(), a read cut short by cancellation the context's error.
  [[nodiscard]] base::Result<hashed> judgeRead(const base::Context& ctx, const std::string& root,
                                               readOutcome outcome) const;
  // Shows the notice a finished or skipped check is due, if the store has a
  // notifier; the notifier's error changes nothing.
  void notifyCheck(const CheckSummary& summary) const;
  [[nodiscard]] base::Status walk(const base::Context& ctx, const std::string& root,
                                  const excluder& ex, const walkFunc& fn) const;

  fileSystem& fs() { return fs_; }
  const fileSystem& fs() const { return fs_; }
  const Actor& actor() const { return actor_; }

 private:
  Store() = default;
  std::string dir_;
  Actor actor_;
  Notifier notify_;
  bool notifySkipped_ = false;
  fileSystem fs_;
};

// What a failed build reports: cancellation and a vanished drive in words
// for people, anything else unchanged.
base::Error buildError(const base::Error& err);

// Whether records of this kind carry a settings change (exclusions,
// unwatched paths) that the settings take from them.
bool carriesSettings(RecordKind kind);
// Applies the settings change such a record carries; applying it again
// changes nothing.
void applyCarried(const Record& r, archive::Folder& folder);

// A new folder id: 16 lower-case hexadecimal digits.
std::string newID();

}  // namespace tallyvane::archive
