// The facade's archive operations: the store opened once, lazily, in the
// data folder's "archive" folder as the desktop app, and forwarded to.
#include "appliance/archive_state.h"
#include "appliance/data_folder.h"
#include "appliance/facade.h"
#include "archive/mhl_baseline.h"
#include "archive/tasks.h"

namespace tallyvane::appliance {
namespace {

// The text ends with a space because ArchiveSetSchedule appends the installer's error message
// directly after it.
const char* kScheduleNotTaken =
    "The schedule was saved, but the systemd user timer did not take it, so the check will not "
    "start on its own. Tallyvane will say when it is overdue. ";

// Rewraps an error from one result type as a failure of another, so each method passes a store or
// lookup error on unchanged.
template <class T>
base::Result<T> Failed(const base::Error& e) {
  return std::unexpected(e);
}

// The archive's answer with its failure as one result: the failure, carrying
// what the archive had done or read before it (see As<T>()), or the value.
template <class T>
base::Result<T> Outcome(T value, std::optional<base::Error> err) {
  // With no error, the archive's value is the success.
  if (!err) return value;
  // The message is read into a local first. Argument evaluation order is unspecified, so reading
  // it inside the call could see *err after it had been moved into the wrapper.
  std::string text = err->Message();
  return std::unexpected(
      base::Error::TypedWrap(std::move(text), std::move(value), std::move(*err)));
}

}  // namespace

// "notes" is written only when there are notes, so an empty store gives
// {"folders":[],"overdue":0}.
void WriteJson(base::JsonWriter& w, const ArchiveOverview& o) {
  w.BeginObject();
  w.Key("folders").BeginArray();
  for (const auto& s : o.Folders) WriteJson(w, s);
  w.EndArray();
  w.Key("overdue").Int(o.Overdue);
  if (!o.Notes.empty()) w.Key("notes").Strings(o.Notes);
  w.EndObject();
}

// As with the overview, "notes" appears only when non-empty; an empty page gives {"records":[]}.
void WriteJson(base::JsonWriter& w, const ArchiveHistoryPage& p) {
  w.BeginObject();
  w.Key("records").BeginArray();
  for (const auto& r : p.Records) archive::WriteJson(w, r);
  w.EndArray();
  if (!p.Notes.empty()) w.Key("notes").Strings(p.Notes);
  w.EndObject();
}

// "task" is always written, with a default status when nothing could be read; "warning" appears
// only when set.
void WriteJson(base::JsonWriter& w, const ArchiveScheduleResult& r) {
  w.BeginObject();
  w.Key("folder");
  archive::WriteJson(w, r.Folder);
  w.Key("task");
  platform::WriteJson(w, r.Task);
  if (!r.Warning.empty()) w.Key("warning").String(r.Warning);
  w.EndObject();
}

// Empty hooks fall back to the systemctl runner and FindCLI. findCLI is called each time a
// scheduler is built, so the program path is looked up afresh for each operation.
platform::TaskScheduler ArchiveTaskScheduler(const platform::CommandRunner& run,
                                             const std::function<std::string()>& findCLI) {
  platform::TaskScheduler ts;
  ts.Run = run ? run : platform::CommandRunner(platform::SystemctlRunner);
  ts.CLIPath = findCLI ? findCLI() : platform::FindCLI();
  return ts;
}

// Built anew for each call, so a change in what the findCLI hook returns takes effect on the next
// operation.
platform::TaskScheduler ServiceFacade::taskScheduler() const {
  return ArchiveTaskScheduler(hooks_.taskRunner, hooks_.findCLI);
}

std::shared_ptr<archiveRuntime> newArchiveRuntime() { return std::make_shared<archiveRuntime>(); }

// Opens the store once and shares it under the shared mutex. A failed open caches nothing, so the
// next call tries again. The shared_ptr lets callers keep using the store after the lock is
// released. The "desktop app" Via is what finished checks report as their trigger.
base::Result<std::shared_ptr<archive::Store>> ServiceFacade::archiveStore() const {
  archiveShared& s = *archive_->shared;
  std::lock_guard lock(s.mu);
  if (!s.store) {
    auto opened =
        archive::Store::Open(DefaultArchiveDataDir().string(), {.By = "", .Via = "desktop app"});
    if (!opened) return Failed<std::shared_ptr<archive::Store>>(opened.error());
    s.store = std::make_shared<archive::Store>(std::move(*opened));
  }
  return s.store;
}

// Opens a new store each call with the caller's options, apart from the cached one that
// archiveStore shares.
base::Result<archive::Store> ServiceFacade::OpenArchiveStore(archive::Options options) const {
  return archive::Store::Open(DefaultArchiveDataDir().string(), std::move(options));
}

base::Result<ArchiveOverview> ServiceFacade::ArchiveFolders() const {
  auto store = archiveStore();
  if (!store) return Failed<ArchiveOverview>(store.error());
  auto list = (*store)->Statuses();
  if (!list) return Failed<ArchiveOverview>(list.error());
  ArchiveOverview o;
  o.Folders = std::move(list->statuses);
  // Overdue counts folders flagged overdue; for example three folders with two overdue give 2.
  for (const auto& s : o.Folders) o.Overdue += s.Overdue ? 1 : 0;
  o.Notes = std::move(list->warnings);
  return o;
}

base::Result<archive::FolderStatus> ServiceFacade::ArchiveFolderStatus(
    const std::string& id) const {
  auto store = archiveStore();
  if (!store) return Failed<archive::FolderStatus>(store.error());
  return (*store)->Status(id);
}

base::Result<std::vector<archive::FolderStatus>> ServiceFacade::ArchiveOverdue() const {
  auto store = archiveStore();
  if (!store) return Failed<std::vector<archive::FolderStatus>>(store.error());
  return (*store)->Overdue();
}

std::vector<std::string> ServiceFacade::ArchiveDefaultExclusions() const {
  return archive::DefaultExclusions();
}

bool ServiceFacade::ArchiveHasMHLHistory(const std::string& path) const {
  return archive::HasMHLHistory(path);
}

base::Result<ArchiveHistoryPage> ServiceFacade::ArchiveHistory(const std::string& id, int n) const {
  auto store = archiveStore();
  if (!store) return Failed<ArchiveHistoryPage>(store.error());
  // A failed lookup fails outright. Otherwise the records and notes go through Outcome, so an
  // error met partway still carries whatever page was read.
  auto page = (*store)->History(id, n);
  if (!page) return Failed<ArchiveHistoryPage>(page.error());
  return Outcome(ArchiveHistoryPage{std::move(page->records), std::move(page->notes)},
                 std::move(page->err));
}

base::Result<archive::FindingsPage> ServiceFacade::ArchiveFindings(
    const std::string& id, const archive::FindingQuery& query) const {
  auto store = archiveStore();
  if (!store) return Failed<archive::FindingsPage>(store.error());
  // The store hands back a value and an optional error together. Outcome keeps the value attached
  // to the error, where As<archive::FindingsPage>() can recover it.
  auto [page, err] = (*store)->Findings(id, query);
  return Outcome(std::move(page), std::move(err));
}

base::Result<archive::DecisionResult> ServiceFacade::ArchiveAccept(
    const std::string& id, const std::vector<std::string>& paths) const {
  auto store = archiveStore();
  if (!store) return Failed<archive::DecisionResult>(store.error());
  auto [result, err] = (*store)->Accept(id, paths);
  return Outcome(std::move(result), std::move(err));
}

base::Result<archive::DecisionResult> ServiceFacade::ArchiveAcceptUnder(
    const std::string& id, const std::string& under, bool includeCorrupted) const {
  auto store = archiveStore();
  if (!store) return Failed<archive::DecisionResult>(store.error());
  auto [result, err] = (*store)->AcceptUnder(id, under, includeCorrupted);
  return Outcome(std::move(result), std::move(err));
}

base::Result<archive::DecisionResult> ServiceFacade::ArchiveAcceptMove(
    const std::string& id, const std::string& newPath) const {
  auto store = archiveStore();
  if (!store) return Failed<archive::DecisionResult>(store.error());
  auto [result, err] = (*store)->AcceptMove(id, newPath);
  return Outcome(std::move(result), std::move(err));
}

base::Result<archive::DecisionResult> ServiceFacade::ArchiveStopWatching(
    const std::string& id, const std::vector<std::string>& paths) const {
  auto store = archiveStore();
  if (!store) return Failed<archive::DecisionResult>(store.error());
  auto [result, err] = (*store)->StopWatching(id, paths);
  return Outcome(std::move(result), std::move(err));
}

base::Result<archive::Folder> ServiceFacade::ArchiveSetExclusions(
    const std::string& id, const std::vector<std::string>& patterns) const {
  auto store = archiveStore();
  if (!store) return Failed<archive::Folder>(store.error());
  return (*store)->SetExclusions(id, patterns);
}

base::Result<ArchiveScheduleResult> ServiceFacade::ArchiveSetSchedule(
    const base::Context& ctx, const std::string& id, const archive::Schedule& schedule) const {
  auto store = archiveStore();
  if (!store) return Failed<ArchiveScheduleResult>(store.error());
  // The schedule is saved before anything is installed, and an invalid schedule fails here as an
  // error. From this point on the method always succeeds.
  auto folder = (*store)->SetSchedule(id, schedule);
  if (!folder) return Failed<ArchiveScheduleResult>(folder.error());
  ArchiveScheduleResult r;
  r.Folder = *folder;
  platform::TaskScheduler ts = taskScheduler();
  // A refused install only adds a warning. The saved schedule stays, and the result is still a
  // success.
  if (auto st = archive::InstallTask(ctx, ts, *folder); !st) {
    r.Warning = kScheduleNotTaken + st.error().Message();
  }
  // A failed query is dropped, leaving the default TaskStatus, which is written as
  // {"installed":false}.
  if (auto task = ts.Query(ctx, folder->ID)) r.Task = *task;
  return r;
}

base::Result<platform::TaskStatus> ServiceFacade::ArchiveTaskStatus(const base::Context& ctx,
                                                                    const std::string& id) const {
  auto store = archiveStore();
  if (!store) return Failed<platform::TaskStatus>(store.error());
  // The folder is resolved first, so an unknown or removed ID fails before systemd is asked.
  auto folder = (*store)->Folder(id);
  if (!folder) return Failed<platform::TaskStatus>(folder.error());
  return taskScheduler().Query(ctx, folder->ID);
}

base::Status ServiceFacade::ArchiveRemoveFolder(const base::Context& ctx,
                                                const std::string& id) const {
  auto store = archiveStore();
  if (!store) return std::unexpected(store.error());
  // Resolving the folder first turns a missing one into the archive's own error before any timer
  // is touched.
  auto folder = (*store)->Folder(id);
  if (!folder) return std::unexpected(folder.error());
  // The entry goes first: if it cannot, the folder stays watched, so no
  // timer can outlive its folder's record.
  if (auto st = taskScheduler().Remove(ctx, folder->ID); !st) return st;
  return (*store)->RemoveFolder(folder->ID);
}

}  // namespace tallyvane::appliance
