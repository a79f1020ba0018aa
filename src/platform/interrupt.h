// Interrupt notification: while a watcher is alive, SIGINT and SIGTERM no
// longer end the process; the first one runs a callback (normally cancelling
// the running command's context) and later ones are absorbed.
#pragma once

#include <functional>
#include <memory>

namespace tallyvane::platform {

class InterruptWatcher {
 public:
  enum class When {
    kNow,      // the constructor installs the handlers
    kOnStart,  // Start does, the first time it is called
  };

  // `on_interrupt` runs once, on the watcher's own thread, for the first
  // signal. Watching costs a thread and a pipe: a run that ends in a few
  // milliseconds and leaves nothing to clean up (hashing one small file)
  // does better without, ended by an interrupt as any program is.
  explicit InterruptWatcher(std::function<void()> on_interrupt, When when = When::kNow);
  // Installs the handlers and starts the thread unless already done.
  void Start();
  // Restores the previous handlers. Waits for a callback that is running,
  // but not for the thread, which ends by itself.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::function<void()> on_interrupt_;  // until Start
};

}  // namespace tallyvane::platform
