/*
 * Builds the context the facade's services run under from a job's Ctx, forwards copy-engine
 * figures to the job when it has a callback for them, and decides which errors count as
 * cancellations.
 */
#include "desktop/ctx.h"

namespace tallyvane::desktop {

base::Context Ctx::ForServices() const {
  if (!progress) return context;
  return appliance::withOperationProgress(context, progress);
}

void reportCopyProgress(const Ctx& ctx, const transfer::Progress& p) {
  if (ctx.copyProgress) ctx.copyProgress(transfer::Progress(p));
}

bool IsCancellation(const base::Error& err) {
  return err.Is(base::ErrCanceled()) || err.Is(base::ErrDeadlineExceeded());
}

}  // namespace tallyvane::desktop
