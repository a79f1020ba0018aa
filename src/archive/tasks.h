// A watched folder's scheduled check as an entry of the system's scheduler:
// what the entry says and when it starts, from the folder's settings.
#pragma once

#include <string>
#include <vector>

#include "archive/store.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/scheduler.h"

namespace tallyvane::archive {

// The entry of a folder whose schedule is set, its schedule validated
// first; "this folder has no schedule" when it is not set. Its exact starts
// are the occurrences after `from` that lie near a change of the clocks.
[[nodiscard]] base::Result<platform::TimerEntry> TimerEntry(const Folder& folder,
                                                            Time from = base::Now());

// On the days the clocks change, systemd reads a time of day its own way:
// it skips one the clocks jump over and takes only the first reading of one
// they repeat, while a due run goes by the schedule's rule and finds
// nothing due at systemd's instant. These are the schedule's occurrences
// within three hours of a change (for twenty years after `from`), as exact
// UTC calendar entries, so the timer also fires at each of them.
std::vector<std::string> changeDayStarts(const Schedule& s, Time from);

// Installs the folder's entry, or removes it when the folder has no
// schedule.
[[nodiscard]] base::Status InstallTask(const base::Context& ctx,
                                       const platform::TaskScheduler& scheduler,
                                       const Folder& folder);

}  // namespace tallyvane::archive
