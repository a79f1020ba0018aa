#include "desktop/writer_gate.h"

#include <atomic>

namespace tallyvane::desktop {

bool IsWriterKind(std::string_view kind) {
  return kind == "copy" || kind == "mhlCreate" || kind == "queue";
}

WriterGate::WriterGate() : state_(std::make_shared<State>()) {}

base::Result<std::function<void()>> WriterGate::acquire(const std::string& kind,
                                                        const std::string& id) {
  std::lock_guard lock(state_->mu);
  if (!state_->kind.empty() || !state_->id.empty()) {
    const std::string& held = state_->kind;
    if (held == "copy" || held == "queue")
      return base::Fail("a copy is already running; wait for it or cancel it");
    if (held == "mhlCreate")
      return base::Fail("an ASC MHL record is being written; wait for it or cancel it");
    return base::Fail("another operation is running; wait for it or cancel it");
  }
  state_->kind = kind;
  state_->id = id;
  auto used = std::make_shared<std::atomic<bool>>(false);
  return [state = state_, id, used]() {
    if (used->exchange(true)) return;
    std::lock_guard lock(state->mu);
    if (state->id == id) {
      state->kind.clear();
      state->id.clear();
    }
  };
}

std::pair<std::string, std::string> WriterGate::holder() const {
  std::lock_guard lock(state_->mu);
  return {state_->kind, state_->id};
}

}  // namespace tallyvane::desktop
