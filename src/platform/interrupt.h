// Interrupt notification: while a watcher is alive, SIGINT and SIGTERM no
// longer end the process; the first one runs a callback (normally cancelling
// the running command's context) and later ones are absorbed.
#pragma once

#include <functional>
#include <memory>

namespace tallyvane::platform {

class InterruptWatcher {
 public:
  // Installs the handlers; `on_interrupt` runs once, on the watcher's own
  // thread, for the first signal.
  explicit InterruptWatcher(std::function<void()> on_interrupt);
  // Restores the previous handlers. Waits for a callback that is running,
  // but not for the thread, which ends by itself.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyvane::platform
