// The facade's archive state, shared by its archive operations and its
// background jobs. One lock guards the store reference, the job table, every
// job's status, the closing flag and the notified set; it is never held
// while an archive operation runs or while waiting for a job.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "appliance/archive_types.h"
#include "archive/store.h"

namespace tallyvane::appliance {

// Raised once when a job's task ends.
class doneSignal {
 public:
  void raise();
  bool raised();
  // False when `deadline` passed first.
  bool waitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool raised_ = false;
};

struct archiveJob {
  ArchiveJobStatus status;
  std::function<void()> cancel;
  std::shared_ptr<doneSignal> done = std::make_shared<doneSignal>();
};

// What the job tasks share with the facade: they hold it, and the store and
// their job, for as long as they run, so nothing they use goes away under
// them.
struct archiveShared {
  std::mutex mu;
  std::shared_ptr<archive::Store> store;
  std::map<std::string, std::shared_ptr<archiveJob>> jobs;
  bool closing = false;
  std::set<std::string> notified;
};

class archiveRuntime {
 public:
  archiveRuntime() : shared(std::make_shared<archiveShared>()) {}
  // Cancels unfinished jobs and joins every task: none outlives the state.
  ~archiveRuntime();

  // Refuses new jobs from now on and cancels the unfinished ones; their done
  // signals.
  std::vector<std::shared_ptr<doneSignal>> close();

  std::shared_ptr<archiveShared> shared;

  // Starts a job's task, first joining the tasks that have ended.
  void startTask(std::shared_ptr<doneSignal> done, std::function<void()> body);
  // Joins the tasks that have ended.
  void joinEnded();

 private:
  struct task {
    std::shared_ptr<doneSignal> done;
    std::thread thread;
  };
  std::mutex tasksMu_;
  std::vector<task> tasks_;
};

}  // namespace tallyvane::appliance
