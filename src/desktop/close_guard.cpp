#include "desktop/close_guard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "desktop/bindings.h"

namespace tallyvane::desktop {
namespace {

using namespace std::chrono_literals;

constexpr auto kWatchEvery = 250ms;
constexpr auto kStopDeadline = 30s;

// Answers the open question No at every tick while no job runs, until it is
// stopped: the jobs may end while the question is open.
std::jthread watchClosePrompt(DesktopBindings* bindings) {
  return std::jthread([bindings](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any tick;
    std::unique_lock lock(mu);
    while (!tick.wait_for(lock, stop, kWatchEvery, [] { return false; })) {
      if (stop.stop_requested()) return;
      if (bindings->ActiveJobs().Running) continue;
      if (const auto& dismiss = bindings->hooks().dismissClosePrompt) dismiss();
    }
  });
}

// The close stopper: stops every job (at most 30 seconds), then asks the
// shell to quit. The bindings own its thread, so it never outlives them.
void startCloseStopper(DesktopBindings* bindings) {
  bindings->startCloseStopper([bindings] {
    auto [ctx, cancel] = base::Context::Background().WithTimeout(kStopDeadline);
    (void)bindings->stopAllJobs(ctx);  // a timeout is not reported here
    if (const auto& quit = bindings->hooks().quit) quit();
    cancel();
  });
}

bool ask(DesktopBindings* bindings, const ActiveJobsStatus& status) {
  const auto& askClose = bindings->hooks().askClose;
  if (!askClose) return true;  // no window to ask in: close
  return askClose(std::string(kCloseQuestionTitle), CloseWhileBusyMessage(status));
}

}  // namespace

std::string NativeDialogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with(" & ")) {
      out += " and ";
      i += 2;
    } else if (text[i] == '&') {
      out += " and ";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string CloseWhileBusyMessage(const ActiveJobsStatus& status) {
  std::string first = status.Jobs.empty() ? std::string("An operation is still running.")
                                          : NativeDialogText(status.Jobs.front().Label) + " is still running.";
  if (status.Writing) {
    return first +
           "\n\nClosing now stops it. Unfinished copies are removed, so no unverified file is left "
           "behind, and the report records the copy as cancelled.\n\nStop it and close Tallyvane?";
  }
  return first + "\n\nClosing now stops it.\n\nStop it and close Tallyvane?";
}

bool BeforeCloseDesktop(DesktopBindings* bindings) {
  if (!bindings || bindings->closing()) return false;
  ActiveJobsStatus before = bindings->ActiveJobs();
  if (!before.Running) return false;
  bool yes;
  {
    std::jthread watcher = watchClosePrompt(bindings);
    yes = ask(bindings, before);
  }  // the watcher stops here
  if (!yes) return true;
  return StopJobsAndClose(bindings);
}

bool StopJobsAndClose(DesktopBindings* bindings) {
  if (!bindings->ActiveJobs().Running) return false;
  bindings->setClosing();
  bindings->notifyJobsChanged();
  startCloseStopper(bindings);
  return true;
}

base::Status StopJobsBeforeEnd(DesktopBindings* bindings, std::chrono::steady_clock::duration deadline) {
  if (bindings->ActiveJobs().Running) {
    bindings->setClosing();
    bindings->notifyJobsChanged();
  }
  base::Status stopped = bindings->ShutdownDesktop(deadline);
  // A job's task tells of its end (the log's "Finished" line) just after it
  // has ended, which may be after the wait above: told here, the end is in
  // the log before the program is gone.
  bindings->notifyJobsChanged();
  return stopped;
}

}  // namespace tallyvane::desktop
