// The `archive` command group of tallyvane-cli: its twelve subcommands, the
// replaceable hooks through which they reach the archive store, the timer
// entries, desktop notifications and the console, and the helpers they
// share (opening the store, JSON output, progress lines, result texts).
// Each run opens its own store and keeps nothing once it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appliance/facade.h"
#include "archive/records.h"
#include "archive/status.h"
#include "archive/store.h"
#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "platform/scheduler.h"

namespace tallyvane::cli {

// The collaborators of the archive commands. Set to the production
// functions at start; tests put fakes in their place.
struct ArchiveHooks {
  // A new service facade, for `appliance status`.
  std::function<base::Result<std::shared_ptr<appliance::ServiceFacade>>()> newFacade;
  // Opens the store of the data folder with the given options.
  std::function<base::Result<archive::Store>(archive::Options)> openStore;
  // The systemd user timers of the watched folders.
  std::function<platform::TaskScheduler()> newTaskScheduler;
  // A notifier that shows one desktop notification and waits for it.
  std::function<archive::Notifier()> newNotifier;
  // Hides the program's own console window when nothing else shares it.
  std::function<void()> hideConsole;
};
ArchiveHooks& archiveHooks();

// The `archive` command with its subcommands.
Command createArchiveCommand();

// Opens the store for the running subcommand, as `via` ("command line" or
// "scheduled task"), with a notifier when `notify` is set. A failure is an
// exit error "Error: ..." with status 1.
[[nodiscard]] base::Result<archive::Store> openArchiveFor(const Invocation& inv,
                                                          const std::string& via, bool notify);

// Nothing on Linux: a program started by a systemd user timer has no
// console window of its own to hide.
void hideOwnConsoleWindow();

// Writes one value as JSON (two-space indentation, <, > and & escaped) and a
// line end to standard output.
void printArchiveJSON(const std::function<void(base::JsonWriter&)>& write);

// The callback that writes progress lines to standard error, or none with
// --json or --scheduled.
archive::ProgressFunc archiveProgress(const Invocation& inv);
// The progress callback behind archiveProgress, writing to `write` with the
// time from `now`: a line at the first call, at "done", and otherwise at
// most every 2 seconds.
archive::ProgressFunc progressPrinter(std::function<void(std::string_view)> write,
                                      std::function<std::chrono::steady_clock::time_point()> now);
// One progress line without its line end: "hashing: 3 of 10 files, about
// 1m5s left".
std::string progressText(const archive::Progress& p);
// Go's form of a duration of whole seconds: "1h2m3s", "4m5s", "6s", "0s".
std::string compactDuration(int64_t seconds);

// Local times as the archive commands show them: "5 Mar 2026 09:00",
// "Thu 5 Mar 09:00", "5 Mar 09:00" and "2026-03-05 09:00".
std::string dayMonthYearTime(archive::Time t);
std::string weekdayTime(archive::Time t);
std::string shortTime(archive::Time t);
std::string isoTime(archive::Time t);

// The classes named by --class values: split at commas, trimmed, lower-cased,
// hyphens allowed for underscores; "%q is not a kind of finding" otherwise.
[[nodiscard]] base::Result<std::vector<archive::Class>> parseClasses(
    const std::vector<std::string>& values);

// The weekday (0 Sunday ... 6 Saturday) a text names: a whole English day
// name or, from three letters on, its beginning; any case.
[[nodiscard]] base::Result<int> parseWeekday(std::string_view text);

// Whether a check returned a summary: a failed lookup or a busy folder
// gives one with neither id nor verdict.
bool hasSummary(const archive::CheckSummary& s);
// The status of a run over several folders: each summary and error gives a
// candidate (findings 2; incomplete, not available, busy or cancelled 5; any
// other error 1), and the strongest by 2, then 1, then 5, then 0 wins.
int archiveExitFor(const std::vector<std::optional<archive::CheckSummary>>& summaries,
                   const std::vector<std::optional<base::Error>>& errors);
// The result block of one folder of a check or a due run.
std::string printCheckLine(std::string_view name, const archive::CheckSummary* summary,
                           const base::Error* err);

// One line on a watched folder's state for `archive list`.
std::string archiveStateLine(const archive::FolderStatus& s);

// The next run as the timer reports it, else the schedule's next occurrence
// after `now` in local time ("Thu 5 Mar 09:00"), else empty.
std::string scheduleNextRunText(std::string_view taskNext, const archive::Schedule& schedule,
                                archive::Time now);

// An exit error "Error: " and the error's text, status 1.
base::Error archiveError(const base::Error& err);

// The archive subcommands' actions.
[[nodiscard]] base::Status archiveAdd(Invocation& inv);
[[nodiscard]] base::Status archiveList(Invocation& inv);
[[nodiscard]] base::Status archiveCheck(Invocation& inv);
[[nodiscard]] base::Status archiveRunDue(Invocation& inv);
[[nodiscard]] base::Status archiveFindings(Invocation& inv);
[[nodiscard]] base::Status archiveAccept(Invocation& inv);
[[nodiscard]] base::Status archiveUnwatch(Invocation& inv);
[[nodiscard]] base::Status archiveSchedule(Invocation& inv);
[[nodiscard]] base::Status archiveExclude(Invocation& inv);
[[nodiscard]] base::Status archiveHistory(Invocation& inv);
[[nodiscard]] base::Status archiveRebuild(Invocation& inv);
[[nodiscard]] base::Status archiveRemove(Invocation& inv);
// `appliance status`.
[[nodiscard]] base::Status applianceStatus(Invocation& inv);

}  // namespace tallyvane::cli
