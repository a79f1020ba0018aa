// DesktopBindings: the one object the page talks to. Its public methods are
// the page's whole interface (the dispatcher maps names and JSON onto them);
// the host (the window, or the test page host) supplies the ShellHooks.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appliance/facade.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json_value.h"
#include "desktop/active_jobs.h"
#include "desktop/ctx.h"
#include "desktop/engines.h"
#include "desktop/operations.h"
#include "desktop/tasks.h"
#include "desktop/writer_gate.h"

namespace tallyvane::desktop {

struct DialogRequest {  // what the page asked for
  std::string kind;     // "file", "files", "folder", "save", "logo"
  std::string title;
  std::string defaultName;           // for "save"
  std::vector<std::string> filters;  // e.g. {"*.png"}
};

struct ShellHooks {  // filled by the host; defaults do nothing / answer ""
  // Runs a file dialog; answers the chosen path(s), "" / {} when cancelled, or an error.
  std::function<base::Result<std::vector<std::string>>(const DialogRequest&)> dialog;
  // The close-while-busy question; true for "Yes".
  std::function<bool(const std::string& title, const std::string& message)> askClose;
  std::function<void()> dismissClosePrompt;
  std::function<void()> quit;
  std::function<void(bool success)> completionTone;  // must never block
  std::function<void(const std::string& name, const std::string& json)> emit;  // any thread
  std::function<base::Status(const std::vector<std::string>& argv)> launch;
  // Shows `item` selected in its folder, or `folder` when `item` is "",
  // through the session's file manager; false when none answered.
  std::function<bool(const std::string& folder, const std::string& item)> reveal;
  // A desktop notification (title, body); empty: the session's service.
  std::function<void(const std::string& title, const std::string& body)> toast;
};

class DesktopBindings;
class CopyQueueRegistry;

// Settles the process's data folder once, at start-up, before anything reads
// it: a relative TALLYVANE_APPLIANCE_DATA_DIR becomes absolute, so the store,
// the preferences and scheduled tasks all name the same folder.
void SettleDataFolder();
class DesktopBindings {
 public:
  // `facadeHooks` go to the facade this object makes; `engines` left empty
  // are the real ones.
  explicit DesktopBindings(ShellHooks hooks = {}, appliance::Hooks facadeHooks = {},
                           Engines engines = {});
  ~DesktopBindings();
  DesktopBindings(const DesktopBindings&) = delete;
  DesktopBindings& operator=(const DesktopBindings&) = delete;

  // The start hook: before it has run no events go out and dialogs answer
  // nothing.
  void Startup();
  // Sets the closing flag, cancels the direct calls, the jobs and the
  // archive jobs and waits for the jobs under one deadline, then waits for
  // every task (the page's calls among them) and logs the closing lines.
  void Shutdown();
  // The same without waiting for the tasks and without the log lines, under
  // a deadline the caller chooses. The close stopper has ended when it
  // returns.
  [[nodiscard]] base::Status ShutdownDesktop(
      std::chrono::steady_clock::duration deadline = std::chrono::seconds(30));
  // Cancels the context every direct page call runs under; calls made later
  // fail at once with the cancellation.
  void CancelDirectCalls();
  bool closing() const { return closing_.load(); }
  void setClosing() { closing_.store(true); }
  bool started() const { return started_.load(); }

  const ShellHooks& hooks() const { return hooks_; }
  // The context direct calls and jobs run under, cancelled by the shutdown.
  base::Context shellContext() const;
  const std::shared_ptr<const appliance::HashService>& hashService() const { return hash_; }
  // The facade, made on first use with this object's hash service.
  std::shared_ptr<appliance::ServiceFacade> localOperations();

  // Direct page calls.
  appliance::CapabilityStatus Capabilities() const;
  [[nodiscard]] base::Result<std::vector<appliance::HashResult>> Hash(
      const appliance::HashRequest& r) const;
  [[nodiscard]] base::Result<appliance::BatchHashResponse> BatchHash(
      const appliance::BatchHashRequest& r) const;
  [[nodiscard]] base::Result<appliance::ReportResponse> GenerateReport(
      const appliance::ReportRequest& r);
  [[nodiscard]] base::Result<appliance::ManifestGenerateResponse> GenerateManifest(
      const appliance::ManifestGenerateRequest& r);
  [[nodiscard]] base::Result<appliance::ManifestVerifyResponse> VerifyManifest(
      const appliance::ManifestVerifyRequest& r) const;
  [[nodiscard]] base::Result<appliance::EvidenceExportResponse> ExportEvidence(
      const appliance::EvidenceExportRequest& r);

  // Dialogs: "" (or no paths) before the start hook, when cancelled, or
  // while no dialog is supplied.
  [[nodiscard]] base::Result<std::string> SelectFile(const std::string& title);
  [[nodiscard]] base::Result<std::vector<std::string>> SelectFiles(const std::string& title);
  [[nodiscard]] base::Result<std::string> SelectFolder(const std::string& title);
  [[nodiscard]] base::Result<std::string> SaveFile(const std::string& title,
                                                   const std::string& name);
  [[nodiscard]] base::Result<std::string> ChooseLogoFile();

  // Operations. `request` is the whole operation request; only the member
  // its kind names is read.
  [[nodiscard]] base::Result<DesktopOperationStatus> StartOperation(const base::JsonValue& request);
  [[nodiscard]] base::Result<DesktopOperationStatus> GetOperation(const std::string& id);
  [[nodiscard]] base::Result<DesktopOperationStatus> CancelOperation(const std::string& id);
  // The operation begun last, running or ended; none before the first.
  [[nodiscard]] std::optional<DesktopOperationStatus> LastOperation();
  // Registers a job of `kind` and runs `work` on the calling thread.
  [[nodiscard]] base::Status runSyncOperation(JobKind kind,
                                              const std::function<base::Status(const Ctx&)>& work);
  // The work behind an operation kind; setting an empty one takes the kind
  // away. Tests put stand-ins in for a while.
  void setOperationRunner(const std::string& kind, OperationRunner runner);
  OperationRunner operationRunnerFor(std::string_view kind) const;

  // Jobs.
  ActiveJobsStatus ActiveJobs() const;
  ActiveJobsStatus CancelActiveJobs();
  std::vector<std::shared_ptr<DoneSignal>> cancelAllJobs();
  // Cancels every job and waits for each until `ctx` ends: "a cancelled job
  // did not stop in time: " and the context's error then.
  [[nodiscard]] base::Status stopAllJobs(const base::Context& ctx);
  // Logs jobs seen starting or ending and tells the page; only once started.
  void notifyJobsChanged();
  void emitEvent(const std::string& name, const std::string& json) const;

  WriterGate& writer() { return writer_; }
  OperationRegistry& operations() { return jobs_; }
  const Engines& engines() const { return engines_; }
  // The copy queues this object remembers.
  CopyQueueRegistry& copyQueues() { return *copyQueues_; }
  // Runs `work` on a task of its own; the tasks are joined by the shutdown
  // and when this object goes, so work may use the object until it returns.
  // Once the tasks are closed, `work` runs on the calling thread: everything
  // it runs under is cancelled by then, so it ends at once.
  void runTask(std::function<void()> work);
  // The tasks themselves, for work that is refused otherwise once they are
  // closed (the page's calls).
  TaskList& tasks() { return tasks_; }
  // Refuses later tasks and waits for every running one.
  void JoinTasks() { tasks_.Close(); }
  // Runs `work` on a task of its own as the close stopper unless one was
  // started already or the tasks are closed (false then). ShutdownDesktop
  // waits for it to end.
  bool startCloseStopper(std::function<void()> work);

 private:
  [[nodiscard]] base::Result<std::vector<std::string>> runDialog(DialogRequest request);
  void logJobChanges(const ActiveJobsStatus& status);

  ShellHooks hooks_;
  std::atomic<bool> started_{false};
  mutable std::mutex shellMu_;
  base::Context shell_ = base::Context::Background();
  std::function<void()> cancelShell_;
  std::shared_ptr<const appliance::HashService> hash_;
  std::once_flag localOnce_;
  appliance::Hooks facadeHooks_;
  std::shared_ptr<appliance::ServiceFacade> local_;
  OperationRegistry jobs_;
  WriterGate writer_;
  std::atomic<bool> closing_{false};

  Engines engines_;  // the operation runners only under runnersMu_
  mutable std::mutex runnersMu_;
  std::shared_ptr<CopyQueueRegistry> copyQueues_;

  // Jobs last seen running, by "source:id"; taken before a registry's lock.
  std::mutex logMu_;
  std::map<std::string, ActiveJob> seen_;

  std::mutex stopperMu_;
  std::shared_ptr<const DoneSignal> stopper_;  // set once started

  TaskList tasks_;
};

}  // namespace tallyvane::desktop
