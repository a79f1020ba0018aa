/*
 * Holds the kind and id of the gate's holder in a record guarded by a mutex and shared with every
 * release. acquire fills the record or refuses, and the release it returns can outlive the gate
 * object.
 */
#include "desktop/writer_gate.h"

#include <atomic>

namespace tallyvane::desktop {

bool IsWriterKind(JobKind kind) {
  return kind == JobKind::Copy || kind == JobKind::MHLCreate || kind == JobKind::Queue;
}

WriterGate::WriterGate() : state_(std::make_shared<State>()) {}

base::Result<std::function<void()>> WriterGate::acquire(JobKind kind, const std::string& id) {
  std::lock_guard lock(state_->mu);
  if (state_->kind) {
    JobKind held = *state_->kind;
    // The text depends only on the holder's kind, never on the kind asking.
    if (held == JobKind::Copy || held == JobKind::Queue)
      return base::Fail("a copy is already running; wait for it or cancel it");
    if (held == JobKind::MHLCreate)
      return base::Fail("an ASC MHL record is being written; wait for it or cancel it");
    return base::Fail("another operation is running; wait for it or cancel it");
  }
  state_->kind = kind;
  state_->id = id;
  // Shared by copies of the release, so only the first call does anything.
  auto used = std::make_shared<std::atomic<bool>>(false);
  return [state = state_, id, used]() {
    if (used->exchange(true)) return;
    std::lock_guard lock(state->mu);
    // A late release from an earlier holder, say "1" after "2" took the gate, leaves the new
    // holder in place.
    if (state->kind && state->id == id) {
      state->kind.reset();
      state->id.clear();
    }
  };
}

std::pair<std::string, std::string> WriterGate::holder() const {
  std::lock_guard lock(state_->mu);
  if (!state_->kind) return {"", ""};
  return {std::string(Text(*state_->kind)), state_->id};
}

}  // namespace tallyvane::desktop
