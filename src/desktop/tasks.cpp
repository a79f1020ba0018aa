#include "desktop/tasks.h"

namespace tallyvane::desktop {

TaskList::~TaskList() { Close(); }

std::shared_ptr<const DoneSignal> TaskList::Start(std::function<void()> work,
                                                  std::function<void()> refused) {
  reap(false);
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    if (refused) refused();
    return nullptr;
  }
  auto done = std::make_shared<DoneSignal>();
  tasks_.push_back(Task{done, std::thread([work = std::move(work), done]() mutable {
                          work();
                          // What the work held goes before the signal, on
                          // this thread.
                          work = nullptr;
                          done->Set();
                        })});
  return done;
}

void TaskList::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  reap(true);
}

void TaskList::reap(bool all) {
  std::vector<Task> ended;
  {
    std::lock_guard lock(mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (all || it->done->IsSet()) {
        ended.push_back(std::move(*it));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Task& t : ended) {
    // A task whose work held the last hold on this list's owner closes the
    // list on its own thread; it ends by itself and is not waited for.
    if (t.thread.get_id() == std::this_thread::get_id()) {
      t.thread.detach();
    } else {
      t.thread.join();
    }
  }
}

}  // namespace tallyvane::desktop
