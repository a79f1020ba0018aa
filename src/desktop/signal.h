// A one-shot completion signal that any number of waiters may wait on, each
// giving up when its own context ends.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/context.h"

namespace tallyvane::desktop {

class DoneSignal {
 public:
  void Set() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
  }
  bool IsSet() const {
    std::lock_guard lock(mu_);
    return done_;
  }
  // True once set; false when `ctx` ended first.
  bool Wait(const base::Context& ctx) const {
    std::unique_lock lock(mu_);
    while (!done_) {
      if (ctx.Done()) return false;
      // Short slices, so a cancelled or expired context is seen promptly
      // without a callback into this signal.
      cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace tallyvane::desktop
