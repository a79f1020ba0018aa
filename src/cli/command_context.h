// The context a long command runs under: cancelled with the program's
// interrupt and released however the command ends.
#pragma once

#include <functional>
#include <utility>

#include "base/context.h"

namespace tallyvane::cli {

// Starts watching for interrupts (SIGINT, SIGTERM), which from then on
// cancel the running command's context instead of ending the process. Runs
// before every command but hashing one file, which starts it once the file
// proves large enough to take a while; a run that ends within milliseconds
// and leaves nothing behind thus needs no thread and no pipe for it. Does
// nothing when already watching, or outside the program (in-process tests).
void WatchInterrupts();

class CommandContext {
 public:
  explicit CommandContext(const base::Context& parent) : made_(parent.WithCancel()) {}
  ~CommandContext() { made_.second(); }
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  const base::Context& get() const { return made_.first; }

 private:
  std::pair<base::Context, std::function<void()>> made_;
};

}  // namespace tallyvane::cli
