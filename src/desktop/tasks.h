// The background tasks of one bound object: the page's calls, the work of
// started operations and copy queues, and the close stopper. Each runs on a
// thread of its own, started, tracked and joined here, so no task outlives
// what it uses; once closed, the list starts nothing more.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/signal.h"

namespace tallyvane::desktop {

class TaskList {
 public:
  TaskList() = default;
  ~TaskList();
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;

  // Runs `work` on a thread of its own and answers the signal set when it
  // has returned. Once Close has begun, `refused` runs instead, at once on
  // the calling thread, and the answer is null.
  std::shared_ptr<const DoneSignal> Start(std::function<void()> work,
                                          std::function<void()> refused = {});
  // Refuses later tasks and waits for every running one, however long it
  // takes.
  void Close();

 private:
  struct Task {
    std::shared_ptr<DoneSignal> done;
    std::thread thread;
  };
  // Joins the threads of ended tasks, or of all of them.
  void reap(bool all);

  std::mutex mu_;
  bool closed_ = false;
  std::vector<Task> tasks_;
};

}  // namespace tallyvane::desktop
