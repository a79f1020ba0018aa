// The remembered copy queues of one bound object: their records, and the
// view of them the jobs list and the close question take.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/file_time.h"
#include "desktop/active_jobs.h"
#include "desktop/copy_queue.h"
#include "desktop/signal.h"

namespace tallyvane::desktop {

struct CopyQueue {
  CopyQueueStatus status;
  std::function<void()> cancel;
  bool stopAfterCurrent = false;
  std::shared_ptr<DoneSignal> done = std::make_shared<DoneSignal>();
  int destinations = 0;
  std::function<void()> release;
  base::SysTime started{};
};

// The remembered queues of one bound object. The lock is never held while
// the copy engine runs, a report is built or saved, preferences are read or
// the tone plays.
class CopyQueueRegistry {
 public:
  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<CopyQueue>> table;
  std::vector<std::string> order;

  // The running queues, in registration order, as ActiveJob records.
  std::vector<ActiveJob> Active() const;
  // Cancels every running queue and hands back their completion signals.
  std::vector<std::shared_ptr<DoneSignal>> CancelAll();
  // The state of a queue, or nullopt when unknown.
  std::optional<QueueState> StateOf(const std::string& id) const;
};

}  // namespace tallyvane::desktop
