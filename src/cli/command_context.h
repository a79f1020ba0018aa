// The context a long command runs under: cancelled with the program's
// interrupt and released however the command ends.
#pragma once

#include <functional>
#include <utility>

#include "base/context.h"

namespace tallyvane::cli {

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
