// The facade's archive operations: the store opened once, lazily, in the
// data folder's "archive" folder as the desktop app, and forwarded to.
#include "appliance/archive_state.h"
#include "appliance/data_folder.h"
#include "appliance/facade.h"
#include "archive/mhl_baseline.h"
#include "archive/tasks.h"

namespace tallyvane::appliance {
namespace {

const char* kScheduleNotTaken =
    "The schedule was saved, but the systemd user timer did not take it, so the check will not "
    "start on its own. Tallyvane will say when it is overdue. ";

template <class T>
base::Result<T> Failed(const base::Error& e) {
  return std::unexpected(e);
}

}  // namespace

void WriteJson(base::JsonWriter& w, const ArchiveOverview& o) {
  w.BeginObject();
  w.Key("folders").BeginArray();
  for (const auto& s : o.Folders) WriteJson(w, s);
  w.EndArray();
  w.Key("overdue").Int(o.Overdue);
  if (!o.Notes.empty()) w.Key("notes").Strings(o.Notes);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ArchiveHistoryPage& p) {
  w.BeginObject();
  w.Key("records").BeginArray();
  for (const auto& r : p.Records) archive::WriteJson(w, r);
  w.EndArray();
  if (!p.Notes.empty()) w.Key("notes").Strings(p.Notes);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const ArchiveScheduleResult& r) {
  w.BeginObject();
  w.Key("folder");
  archive::WriteJson(w, r.Folder);
  w.Key("task");
  platform::WriteJson(w, r.Task);
  if (!r.Warning.empty()) w.Key("warning").String(r.Warning);
  w.EndObject();
}

platform::CommandRunner& taskRunnerHook() {
  static platform::CommandRunner hook = platform::SystemctlRunner;
  return hook;
}

std::function<std::string()>& findCLIHook() {
  static std::function<std::string()> hook = [] { return platform::FindCLI(); };
  return hook;
}

platform::TaskScheduler ArchiveTaskScheduler() {
  platform::TaskScheduler ts;
  ts.Run = taskRunnerHook();
  ts.CLIPath = findCLIHook() ? findCLIHook()() : std::string();
  return ts;
}

std::shared_ptr<archiveRuntime> newArchiveRuntime() { return std::make_shared<archiveRuntime>(); }

base::Result<std::shared_ptr<archive::Store>> ServiceFacade::archiveStore() const {
  archiveShared& s = *archive_->shared;
  std::lock_guard lock(s.mu);
  if (!s.store) {
    auto opened = archive::Store::Open(DefaultArchiveDataDir().string(),
                                       {.By = "", .Via = "desktop app"});
    if (!opened) return Failed<std::shared_ptr<archive::Store>>(opened.error());
    s.store = std::make_shared<archive::Store>(std::move(*opened));
  }
  return s.store;
}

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

std::pair<ArchiveHistoryPage, std::optional<base::Error>> ServiceFacade::ArchiveHistory(
    const std::string& id, int n) const {
  auto store = archiveStore();
  if (!store) return {{}, store.error()};
  auto page = (*store)->History(id, n);
  if (!page) return {{}, page.error()};
  return {ArchiveHistoryPage{std::move(page->records), std::move(page->notes)}, page->err};
}

std::pair<archive::FindingsPage, std::optional<base::Error>> ServiceFacade::ArchiveFindings(
    const std::string& id, const archive::FindingQuery& query) const {
  auto store = archiveStore();
  if (!store) return {{}, store.error()};
  return (*store)->Findings(id, query);
}

std::pair<archive::DecisionResult, std::optional<base::Error>> ServiceFacade::ArchiveAccept(
    const std::string& id, const std::vector<std::string>& paths) const {
  auto store = archiveStore();
  if (!store) return {{}, store.error()};
  return (*store)->Accept(id, paths);
}

std::pair<archive::DecisionResult, std::optional<base::Error>> ServiceFacade::ArchiveAcceptUnder(
    const std::string& id, const std::string& under, bool includeCorrupted) const {
  auto store = archiveStore();
  if (!store) return {{}, store.error()};
  return (*store)->AcceptUnder(id, under, includeCorrupted);
}

std::pair<archive::DecisionResult, std::optional<base::Error>> ServiceFacade::ArchiveAcceptMove(
    const std::string& id, const std::string& newPath) const {
  auto store = archiveStore();
  if (!store) return {{}, store.error()};
  return (*store)->AcceptMove(id, newPath);
}

std::pair<archive::DecisionResult, std::optional<base::Error>> ServiceFacade::ArchiveStopWatching(
    const std::string& id, const std::vector<std::string>& paths) const {
  auto store = archiveStore();
  if (!store) return {{}, store.error()};
  return (*store)->StopWatching(id, paths);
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
  auto folder = (*store)->SetSchedule(id, schedule);
  if (!folder) return Failed<ArchiveScheduleResult>(folder.error());
  ArchiveScheduleResult r;
  r.Folder = *folder;
  platform::TaskScheduler ts = ArchiveTaskScheduler();
  if (auto st = archive::InstallTask(ctx, ts, *folder); !st) {
    r.Warning = kScheduleNotTaken + st.error().Message();
  }
  if (auto task = ts.Query(ctx, folder->ID)) r.Task = *task;
  return r;
}

base::Result<platform::TaskStatus> ServiceFacade::ArchiveTaskStatus(const base::Context& ctx,
                                                                    const std::string& id) const {
  auto store = archiveStore();
  if (!store) return Failed<platform::TaskStatus>(store.error());
  auto folder = (*store)->Folder(id);
  if (!folder) return Failed<platform::TaskStatus>(folder.error());
  return ArchiveTaskScheduler().Query(ctx, folder->ID);
}

base::Status ServiceFacade::ArchiveRemoveFolder(const base::Context& ctx,
                                                const std::string& id) const {
  auto store = archiveStore();
  if (!store) return std::unexpected(store.error());
  auto folder = (*store)->Folder(id);
  if (!folder) return std::unexpected(folder.error());
  // The entry goes first: if it cannot, the folder stays watched, so no
  // timer can outlive its folder's record.
  if (auto st = ArchiveTaskScheduler().Remove(ctx, folder->ID); !st) return st;
  return (*store)->RemoveFolder(folder->ID);
}

}  // namespace tallyvane::appliance
