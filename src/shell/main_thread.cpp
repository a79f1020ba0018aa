#include "shell/main_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace tallyvane::shell {
namespace {

// Set while the program starts, before main, on the thread that runs main.
const std::thread::id mainThread = std::this_thread::get_id();

std::mutex queueMu;
std::deque<std::function<void()>> queued;
bool scheduled = false;

bool onMainThread() { return std::this_thread::get_id() == mainThread; }

gboolean runQueued(gpointer) {
  {
    std::lock_guard lock(queueMu);
    scheduled = false;
  }
  RunQueuedMainThreadWork();
  return G_SOURCE_REMOVE;
}

}  // namespace

void OnMainThread(std::function<void()> work) {
  if (onMainThread()) {
    work();
    return;
  }
  std::lock_guard lock(queueMu);
  queued.push_back(std::move(work));
  if (scheduled) return;
  scheduled = true;
  // An idle source on the default context is only ever dispatched by the
  // thread running its loop; adding one is safe from any thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, nullptr, nullptr);
}

void RunQueuedMainThreadWork() {
  if (!onMainThread()) return;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(queueMu);
      if (queued.empty()) return;
      work = std::move(queued.front());
      queued.pop_front();
    }
    work();
  }
}

}  // namespace tallyvane::shell
