/*
 * Fills each engine a caller left empty with the real transfer function, and adds the built-in
 * operation runner for every kind the given map does not already name.
 */
#include "desktop/engines.h"

#include <utility>

namespace tallyvane::desktop {

Engines WithRealEngines(Engines e) {
  if (!e.copy) {
    e.copy = [](const base::Context& ctx, transfer::Request r) {
      return transfer::Copy(ctx, std::move(r));
    };
  }
  if (!e.queueRunner) e.queueRunner = transfer::RunQueue;
  if (!e.driveList) e.driveList = [] { return transfer::ListDrives(); };
  if (!e.preflight) {
    e.preflight = [](const base::Context& ctx, const transfer::Request& r) {
      return transfer::Preflight(ctx, r);
    };
  }
  // try_emplace leaves untouched any runner the caller already gave for a kind.
  for (auto& [kind, runner] : BuiltInOperationRunners()) e.runners.try_emplace(kind, runner);
  return e;
}

}  // namespace tallyvane::desktop
