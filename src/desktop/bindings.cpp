/*
 * Runs the lifecycle of DesktopBindings. The constructor makes the hash service and the copy queue
 * registry, fills empty engines with real ones, and derives a cancellable shell context. Startup
 * lets events out. The facade is made lazily, once. The shutdown cancels direct calls, stops jobs
 * and archive jobs under one deadline, and waits for the close stopper. The destructor cancels
 * work before joining the tasks.
 */
#include "desktop/bindings.h"

#include <tuple>

#include "appliance/data_folder.h"
#include "desktop/copy_queue_registry.h"
#include "logger/logger.h"

namespace tallyvane::desktop {

void SettleDataFolder() { appliance::settleDataDirVariable(); }

DesktopBindings::DesktopBindings(ShellHooks hooks, appliance::Hooks facadeHooks, Engines engines)
    : hooks_(std::move(hooks)),
      hash_(std::make_shared<appliance::HashService>()),
      facadeHooks_(std::move(facadeHooks)),
      engines_(WithRealEngines(std::move(engines))),
      copyQueues_(std::make_shared<CopyQueueRegistry>()) {
  std::tie(shell_, cancelShell_) = base::Context::Background().WithCancel();
}

// Cancelling comes first because tasks_.Close waits for every running task, so uncancelled work
// would hold up the destructor.
DesktopBindings::~DesktopBindings() {
  // No task may outlive the object it reports to.
  CancelDirectCalls();
  cancelAllJobs();
  tasks_.Close();
}

void DesktopBindings::Startup() { started_.store(true); }

void DesktopBindings::CancelDirectCalls() {
  std::lock_guard lock(shellMu_);
  cancelShell_();
}

base::Context DesktopBindings::shellContext() const {
  std::lock_guard lock(shellMu_);
  return shell_;
}

std::shared_ptr<appliance::ServiceFacade> DesktopBindings::localOperations() {
  // call_once makes one facade even when first calls race; every caller gets the same pointer.
  std::call_once(localOnce_, [this] {
    local_ = std::make_shared<appliance::ServiceFacade>(hash_, facadeHooks_);
  });
  return local_;
}

base::Status DesktopBindings::ShutdownDesktop(std::chrono::steady_clock::duration deadline) {
  closing_.store(true);
  CancelDirectCalls();
  // Job stopping and the archive shutdown share one deadline; release frees the timeout context
  // once both return.
  auto [ctx, release] = base::Context::Background().WithTimeout(deadline);
  base::Status jobs = stopAllJobs(ctx);
  base::Status archive = localOperations()->ShutdownArchiveJobs(ctx);
  release();
  // The stopper waits for the same jobs under its own deadline, then asks
  // the host to quit; that request is the host's to drop once it is closed.
  std::shared_ptr<const DoneSignal> stopper;
  {
    std::lock_guard lock(stopperMu_);
    stopper = stopper_;
  }
  // The pointer is copied under the lock and waited on outside it, under Background, so this wait
  // is not bounded by `deadline`.
  if (stopper) stopper->Wait(base::Context::Background());
  // An archive failure is reported ahead of a job failure.
  if (!archive) return archive;
  return jobs;
}

void DesktopBindings::Shutdown() {
  if (auto st = ShutdownDesktop(); !st) logger::Warn("closing: {}", st.error().Message());
  tasks_.Close();
  logger::Info("{} closed", "Tallyvane");
}

bool DesktopBindings::startCloseStopper(std::function<void()> work) {
  std::lock_guard lock(stopperMu_);
  if (stopper_) return false;
  // A null result from tasks_.Start leaves stopper_ empty, so a later call may try again.
  stopper_ = tasks_.Start(std::move(work));
  return stopper_ != nullptr;
}

void DesktopBindings::runTask(std::function<void()> work) { tasks_.Start(work, work); }

void DesktopBindings::emitEvent(const std::string& name, const std::string& json) const {
  // Events are dropped before Startup and while no emit hook is supplied.
  if (!started_.load() || !hooks_.emit) return;
  hooks_.emit(name, json);
}

}  // namespace tallyvane::desktop
