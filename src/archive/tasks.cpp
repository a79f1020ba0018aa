#include "archive/tasks.h"

#include <fmt/format.h>

#include "base/format.h"

namespace tallyvane::archive {

base::Result<platform::TimerEntry> TimerEntry(const Folder& folder) {
  const Schedule& s = folder.Schedule;
  if (auto st = s.Validate(); !st) return std::unexpected(st.error());
  if (!s.Enabled()) return base::Fail("this folder has no schedule");
  platform::TimerEntry e;
  e.id = folder.ID;
  e.description = fmt::format("Tallyvane checks the archive folder \"{}\" ({}) {}.", folder.Name,
                              folder.Root, s.Describe());
  e.every = s.Every;
  auto [hour, minute] = *s.TimeOfDay();
  e.hour = hour;
  e.minute = minute;
  e.weekday = static_cast<int>(s.Weekday);
  e.day = static_cast<int>(s.Day);
  return e;
}

base::Status InstallTask(const base::Context& ctx, const platform::TaskScheduler& scheduler,
                         const Folder& folder) {
  if (!folder.Schedule.Enabled()) return scheduler.Remove(ctx, folder.ID);
  auto entry = TimerEntry(folder);
  if (!entry) return std::unexpected(entry.error());
  return scheduler.Install(ctx, *entry);
}

}  // namespace tallyvane::archive
