// `archive schedule`: the schedule is saved in the store first, then the
// folder's systemd user timer follows from it. A timer that could not be
// installed leaves the saved schedule in place and ends as a warning.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "archive/schedule.h"
#include "archive/store.h"
#include "archive/tasks.h"
#include "base/format.h"
#include "cli/archive_command.h"
#include "cli/command_context.h"
#include "cli/output.h"
#include "platform/scheduler.h"

namespace tallyvane::cli {
namespace {

// Sunday comes first: parseWeekday returns the index, so "sunday" is 0 and "friday" is 5.
constexpr const char* kDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                 "thursday", "friday", "saturday"};

// Every folder name and next-run text that this file prints passes through base::PrintableName
// first.
std::string P(std::string_view text) { return base::PrintableName(text); }

// The schedule the flags ask for; checked before the store is opened.
base::Result<archive::Schedule> RequestedSchedule(const Invocation& inv) {
  // --off is checked before --every, so it wins when both are given and yields a default schedule,
  // which PrintScheduled reports as no longer scheduled.
  archive::Schedule s;
  if (inv.Bool("off")) return s;
  if (inv.String("every").empty()) {
    return base::Fail(ExitError("Error: give --every day, week or month, or --off", 1));
  }
  // Lowercased so that "Week" matches "week". --at and --day are copied unchecked here, so a month
  // schedule with --day 31 is refused later, not by this function.
  s.Every = base::LowerText(inv.String("every"));
  s.At = inv.String("at");
  s.Day = inv.Int("day");
  // Only a weekly schedule reads --weekday; when it is absent, parseWeekday refuses the empty
  // text, so the message reads "" is not a day of the week.
  if (s.Every == "week") {
    auto day = parseWeekday(inv.String("weekday"));
    if (!day) return base::Fail(archiveError(day.error()));
    s.Weekday = *day;
  }
  return s;
}

// The off message follows the requested schedule, but the description comes from the schedule the
// store saved, and the timer line appears only for an installed task.
void PrintScheduled(const archive::Folder& folder, const archive::Schedule& requested,
                    const platform::TaskStatus& task) {
  if (!requested.Enabled()) {
    Out(fmt::format("{} is no longer checked on a schedule.\n", P(folder.Name)));
    return;
  }
  std::string out =
      fmt::format("{} is checked {}.\n", P(folder.Name), folder.Schedule.Describe());
  if (task.Installed) {
    out += "systemd user timer " + base::Quote(platform::TaskName(folder.ID));
    std::string next =
        scheduleNextRunText(task.NextRun, folder.Schedule, archive::Time(base::Now()));
    if (!next.empty()) out += ", next run " + P(next);
    out += ".\n";
  }
  Out(out);
}

}  // namespace

// Trims and lowercases the text, then accepts a full name or a prefix of at least three letters: "
// FRI " gives 5, while "fr" and empty text fail. Three letters already tell the seven days apart.
base::Result<int> parseWeekday(std::string_view text) {
  std::string t = base::LowerText(base::TrimSpace(text));
  for (int i = 0; i < 7; ++i) {
    std::string_view name = kDays[i];
    if (!t.empty() && (t == name || (t.size() >= 3 && name.starts_with(t)))) return i;
  }
  return base::Fail(base::Quote(t) + " is not a day of the week");
}

std::string scheduleNextRunText(std::string_view taskNext, const archive::Schedule& schedule,
                                archive::Time now) {
  std::string_view trimmed = base::TrimSpace(taskNext);
  // The scheduler's own text wins when it has any; otherwise the time is computed, and an empty
  // result makes PrintScheduled leave the next run out.
  if (!trimmed.empty()) return std::string(trimmed);
  std::optional<archive::Time> next = schedule.Next(now);
  if (!next) return "";
  return weekdayTime(*next);
}

base::Status archiveSchedule(Invocation& inv) {
  auto requested = RequestedSchedule(inv);
  if (!requested) return base::Fail(requested.error());
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  auto folder = store->SetSchedule(inv.String("folder"), *requested);
  if (!folder) return base::Fail(archiveError(folder.error()));

  CommandContext ctx(inv.Context());
  platform::TaskScheduler scheduler = archiveHooks().newTaskScheduler();
  // A failed install is kept rather than returned: the schedule stays saved, the output is still
  // printed, and the failure becomes the closing warning.
  base::Status installed = archive::InstallTask(ctx.get(), scheduler, *folder);
  platform::TaskStatus task;
  if (auto queried = scheduler.Query(ctx.get(), folder->ID)) task = *queried;

  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("folder");
      WriteJson(w, *folder);
      w.Key("task");
      WriteJson(w, task);
      if (!installed) w.Key("warning").String(installed.error().Message());
      w.EndObject();
    });
  } else {
    PrintScheduled(*folder, *requested, task);
  }
  // Comes after the printed result and ends with status 1; JSON output already carries the same
  // message under "warning".
  if (!installed) {
    return base::Fail(ExitError(
        "Warning: the schedule was saved, but " + base::PrintableName(installed.error().Message()),
        1));
  }
  return {};
}

}  // namespace tallyvane::cli
