// The `archive` command's table and what its subcommands share: the hooks
// with their production defaults, opening the store, JSON output, progress
// lines and the local time forms of the result texts.
#include "cli/archive_command.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "appliance/archive_types.h"
#include "appliance/facade.h"
#include "archive/texts.h"
#include "base/format.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "notifications/toast.h"

namespace tallyvane::cli {
namespace {

// The exit codes listed here match the precedence that archiveExitFor declares: 2, then 1, then 5,
// then 0.
constexpr const char* kDescription =
    "Each watched folder has a record of every file's size, time and hash. A check\n"
    "   reads every file again and reports files that changed, are possibly corrupted,\n"
    "   are missing, are new or were moved, and files it could not read.\n"
    "\n"
    "   Exit codes of check and run-due: 0 clean (or nothing due), 2 findings,\n"
    "   5 incomplete (files not read, drive not connected, or a check already running),\n"
    "   1 error.";

// DayMonth indexes this by month number minus one (1..12 to 0..11).
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by weekday::c_encoding, where 0 is Sunday.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Opens the store through a new ServiceFacade on each call.
base::Result<archive::Store> defaultOpenStore(archive::Options options) {
  return appliance::ServiceFacade().OpenArchiveStore(std::move(options));
}

// Every call of the returned notifier uses one toast sender, kept alive by the shared_ptr the
// lambda captures.
archive::Notifier defaultNotifier() {
  std::shared_ptr<notifications::ToastSender> sender = notifications::NewToastSender();
  return [sender](const std::string& title, const std::string& body) -> base::Status {
    return sender->Send(notifications::Alert{title, body});
  };
}

// Required only for subcommands that act on one folder. check and run-due pass false, because
// --all or the due schedule can choose the folders instead.
Flag FolderFlag(bool required) {
  Flag f = Str("folder", "Watched folder, by name or id", {"name", "f"});
  f.required = required;
  return f;
}
Flag JsonFlag() { return Bool("json", "Print machine-readable output"); }

// The local calendar fields of an instant.
struct LocalParts {
  std::chrono::year_month_day date;
  std::chrono::weekday weekday;
  int64_t hour = 0;
  int64_t minute = 0;
};

// Floors to whole seconds and adds the local offset for that instant. Flooring to days then gives
// the date and weekday, and the remainder gives hours and minutes. Example: 23:30 UTC with a +1h
// offset gives 00:30, with the next day's date and weekday.
LocalParts Local(archive::Time t) {
  auto local = std::chrono::floor<std::chrono::seconds>(t) + base::LocalOffset(t);
  auto day = std::chrono::floor<std::chrono::days>(local);
  std::chrono::hh_mm_ss<std::chrono::seconds> hms(local - day);
  return LocalParts{std::chrono::year_month_day(day), std::chrono::weekday(day),
                    hms.hours().count(), hms.minutes().count()};
}

std::string DayMonth(const LocalParts& p) {
  return fmt::format("{} {}", static_cast<unsigned>(p.date.day()),
                     kMonths[static_cast<unsigned>(p.date.month()) - 1]);
}
// Both fields are zero-padded to two digits, for example "09:05".
std::string Clock(const LocalParts& p) { return fmt::format("{:02}:{:02}", p.hour, p.minute); }

}  // namespace

// A function-local static, so the hooks are built on the first call and the same object is
// returned each time. Tests replace its members through this reference.
ArchiveHooks& archiveHooks() {
  static ArchiveHooks hooks{
      []() -> base::Result<std::shared_ptr<appliance::ServiceFacade>> {
        return appliance::NewServiceFacade();
      },
      defaultOpenStore, [] { return appliance::ArchiveTaskScheduler(); }, defaultNotifier,
      hideOwnConsoleWindow};
  return hooks;
}

void hideOwnConsoleWindow() {}

base::Error archiveError(const base::Error& err) {
  return ExitError("Error: " + base::PrintableName(err.Message()), 1);
}

// options.Via records how the run was started. The notifier and --notify-skipped are read only
// when notify is set, and any store failure becomes an exit-1 error through archiveError.
base::Result<archive::Store> openArchiveFor(const Invocation& inv, const std::string& via,
                                            bool notify) {
  archive::Options options;
  options.Via = via;
  if (notify) {
    options.Notify = archiveHooks().newNotifier();
    options.NotifySkipped = inv.Bool("notify-skipped");
  }
  auto store = archiveHooks().openStore(std::move(options));
  if (!store) return base::Fail(archiveError(store.error()));
  return store;
}

// Builds a new writer on each call, lets `write` fill it, and sends the whole text with its line
// end in one Out call.
void printArchiveJSON(const std::function<void(base::JsonWriter&)>& write) {
  base::JsonWriter w(base::JsonWriter::Options{.indent = 2, .escape_html = true});
  write(w);
  Out(w.Take() + "\n");
}

// Example: 3725 gives 3725/3600 = 1, 125/60 = 2 and 5 left over, so "1h2m5s". 65 gives "1m5s". An
// exact hour keeps its zero fields: 3600 gives "1h0m0s".
std::string compactDuration(int64_t seconds) {
  if (seconds >= 3600) {
    return fmt::format("{}h{}m{}s", seconds / 3600, seconds % 3600 / 60, seconds % 60);
  }
  if (seconds >= 60) return fmt::format("{}m{}s", seconds / 60, seconds % 60);
  return fmt::format("{}s", seconds);
}

std::string progressText(const archive::Progress& p) {
  std::string line = fmt::format("{}: {} of {} files", p.Phase, p.FilesDone, p.FilesTotal);
  // Remaining is taken as nanoseconds, given the division by 10^9. A zero or negative value leaves
  // out the estimate. Example: 64.5e9 ns plus 0.5e9 makes 65e9, so 65 seconds, shown as "about
  // 1m5s left".
  if (p.Remaining > 0) {
    // Halves round away from zero, as a duration rounded to the second does.
    int64_t seconds = (p.Remaining + 500'000'000) / 1'000'000'000;
    line += fmt::format(", about {} left", compactDuration(seconds));
  }
  return line;
}

archive::ProgressFunc progressPrinter(
    std::function<void(std::string_view)> write,
    std::function<std::chrono::steady_clock::time_point()> now) {
  // The state lives in a shared_ptr, so every copy of the returned callback shares one throttle.
  // The mutex keeps the read and the update of `last` together across calls.
  struct State {
    std::mutex mu;
    std::optional<std::chrono::steady_clock::time_point> last;
  };
  auto state = std::make_shared<State>();
  return [state, write = std::move(write), now = std::move(now)](archive::Progress p) {
    std::lock_guard lock(state->mu);
    auto t = now();
    // The first call always prints, because `last` is empty. After that a line waits 2 seconds
    // unless the phase is "done". Example: calls at 0s, 1s and 2.5s print at 0s and 2.5s.
    if (state->last && t - *state->last < std::chrono::seconds(2) && p.Phase != "done") return;
    state->last = t;
    write(progressText(p) + "\n");
  };
}

archive::ProgressFunc archiveProgress(const Invocation& inv) {
  // No callback with --json, so standard error stays empty, and none with --scheduled.
  if (inv.Bool("json") || inv.Bool("scheduled")) return nullptr;
  return progressPrinter([](std::string_view line) { Err(line); },
                         [] { return std::chrono::steady_clock::now(); });
}

std::string dayMonthYearTime(archive::Time t) {
  LocalParts p = Local(t);
  return fmt::format("{} {} {}", DayMonth(p), static_cast<int>(p.date.year()), Clock(p));
}
std::string weekdayTime(archive::Time t) {
  LocalParts p = Local(t);
  // c_encoding gives 0 for Sunday, which matches the order of kWeekdays.
  return fmt::format("{} {} {}", kWeekdays[p.weekday.c_encoding()], DayMonth(p), Clock(p));
}
std::string shortTime(archive::Time t) {
  LocalParts p = Local(t);
  return fmt::format("{} {}", DayMonth(p), Clock(p));
}
// The year is padded to four digits, and the month and day to two.
std::string isoTime(archive::Time t) {
  LocalParts p = Local(t);
  return fmt::format("{:04}-{:02}-{:02} {}", static_cast<int>(p.date.year()),
                     static_cast<unsigned>(p.date.month()), static_cast<unsigned>(p.date.day()),
                     Clock(p));
}

// Each Leaf pairs its flags with its action. `list` is built first so that it can also answer to
// "status".
Command createArchiveCommand() {
  Command list = Leaf("list", "Show watched folders, their last check and what is due",
                      {JsonFlag()}, archiveList);
  list.aliases = {"status"};
  Command archive = Group(
      "archive", "Re-check archive folders against a stored record of their files",
      Leaf("add", "Watch a folder and record its files as they are now",
           {Required(Str("name", "A name for the folder")),
            Required(Str("root", "The folder to watch")),
            Bool("from-mhl",
                 "Build the record from the folder's ASC MHL history instead of reading the "
                 "files today"),
            Str("algorithm", "Hash for files read from disk (default xxh64)"),
            List("exclude", "Name or path pattern to leave out; replaces the default exclusions"),
            JsonFlag()},
           archiveAdd),
      std::move(list),
      Leaf("check", "Check a folder now",
           {FolderFlag(false), Bool("all", "Check every watched folder"),
            Bool("add-mhl-generation",
                 "After a clean check, add an ASC MHL verification generation to folders that "
                 "have an ASC MHL history"),
            Bool("notify", "Show a desktop notification when something needs attention"),
            JsonFlag()},
           archiveCheck),
      Leaf("run-due",
           "Check the folders whose scheduled check is due (used by the systemd user timer)",
           {FolderFlag(false),
            Bool("scheduled",
                 "Started by the systemd user timer: hide the console window and record the "
                 "check as scheduled"),
            Bool("notify", "Show a desktop notification when something needs attention", {}, true),
            Bool("notify-skipped", "Also notify when a folder's drive was not connected"),
            JsonFlag()},
           archiveRunDue),
      Leaf("findings", "List the findings of a folder's last check",
           {FolderFlag(true),
            List("class",
                 "Only these classes: changed, possibly_corrupted, missing, new, moved, "
                 "unreadable, online_only, link"),
            Str("under", "Only findings under this subfolder"),
            Bool("resolved", "Also list findings already decided on"),
            Int("limit", "Most findings to list", "200"),
            Int("offset", "Skip this many findings", "0"), JsonFlag()},
           archiveFindings),
      Leaf(
          "accept", "Accept files as they are now, so later checks compare with the new state",
          {FolderFlag(true), List("path", "A file to accept, relative to the folder"),
           Str("under",
               "Accept every open finding under this subfolder (\".\" for the whole folder)"),
           Bool("include-corrupted", "With --under, also accept files that are possibly corrupted"),
           Str("move", "Accept that a file was moved or renamed to this path"), JsonFlag()},
          archiveAccept),
      Leaf("unwatch", "Stop checking particular files",
           {FolderFlag(true),
            Required(List("path", "A file to stop checking, relative to the folder")), JsonFlag()},
           archiveUnwatch),
      Leaf("exclude", "Show or replace a folder's exclusions",
           {FolderFlag(true), List("set", "The new exclusions (replace all)"),
            Bool("defaults", "Go back to the default exclusions"), JsonFlag()},
           archiveExclude),
      Leaf("schedule",
           "Check a folder on a schedule through the systemd user timer, for this user only",
           {FolderFlag(true), Str("every", "day, week or month"),
            Str("at", "Time of day, HH:MM", {}, "09:00"),
            Str("weekday", "For a weekly check: monday ... sunday"),
            Int("day", "For a monthly check: day of the month, 1 to 28", "0"),
            Bool("off", "Stop checking on a schedule and remove the systemd user timer"),
            JsonFlag()},
           archiveSchedule),
      Leaf("history", "Show a folder's checks and decisions",
           {FolderFlag(true), Int("limit", "", "50"), JsonFlag()}, archiveHistory),
      Leaf("rebuild", "Record a folder's files again from scratch",
           {FolderFlag(true), Bool("from-mhl", "Rebuild from the folder's ASC MHL history"),
            JsonFlag()},
           archiveRebuild),
      Leaf("remove", "Stop watching a folder and delete its record (the files are not touched)",
           {FolderFlag(true)}, archiveRemove));
  // The long help, with the exit codes, is attached to the group as a whole, not to each leaf.
  archive.description = kDescription;
  return archive;
}

}  // namespace tallyvane::cli
