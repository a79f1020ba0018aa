// A watched folder's scheduled check as an entry of the system's scheduler:
// what the entry says and when it starts, from the folder's settings.
#pragma once

#include "archive/store.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/scheduler.h"

namespace tallyvane::archive {

// The entry of a folder whose schedule is set, its schedule validated
// first; "this folder has no schedule" when it is not set.
[[nodiscard]] base::Result<platform::TimerEntry> TimerEntry(const Folder& folder);

// Installs the folder's entry, or removes it when the folder has no
// schedule.
[[nodiscard]] base::Status InstallTask(const base::Context& ctx,
                                       const platform::TaskScheduler& scheduler,
                                       const Folder& folder);

}  // namespace tallyvane::archive
