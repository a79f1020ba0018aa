// The context a desktop job runs under: the cancellation chain and deadline
// of base::Context, plus the two progress callbacks of the job as plain
// fields, so the registry can see at a glance what a job reports to.
#pragma once

#include <functional>

#include "appliance/hash_service.h"
#include "base/context.h"
#include "base/error.h"
#include "transfer/progress.h"

namespace tallyvane::desktop {

using CopyProgressFunc = std::function<void(const transfer::Progress&)>;

struct Ctx {
  base::Context context = base::Context::Background();
  appliance::operationProgressFunc progress;  // source, done, total, whole job
  CopyProgressFunc copyProgress;              // the copy engine's figures

  // The context the facade's services take: the chain above with the
  // operation-progress callback attached where they look it up.
  base::Context ForServices() const;
};

// Hands a copy of `p` to the job's copy-progress callback; nothing without one.
void reportCopyProgress(const Ctx& ctx, const transfer::Progress& p);

// True when `err` is, or wraps, a cancellation or an expired deadline.
bool IsCancellation(const base::Error& err);

}  // namespace tallyvane::desktop
