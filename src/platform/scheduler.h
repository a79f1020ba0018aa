// Scheduled archive checks as systemd user timers: one timer and one oneshot
// service per watched folder in the user's systemd folder, which start the
// command-line program's due run at each occurrence. Everything systemd is
// asked goes through a replaceable runner (systemctl --user, no shell), so
// tests drive it with a fake. Nothing is kept here: systemd and the unit
// files are the record of what is installed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace tallyvane::platform {

// What one run of the tool gave: its standard output and error together,
// and the failure (start failure, "exit status N", or the context's error).
struct CommandResult {
  std::string output;
  std::optional<base::Error> err;
};
// Runs systemctl with `args` (the program itself is not among them).
using CommandRunner =
    std::function<CommandResult(const base::Context& ctx, const std::vector<std::string>& args)>;

// One folder's entry: when it runs, and the line people read about it.
struct TimerEntry {
  std::string id;           // the folder id: 16 hexadecimal digits
  std::string description;  // one line; control characters are dropped
  std::string every;        // "day", "week" or "month"; empty: no entry
  int hour = 9;
  int minute = 0;
  int weekday = 0;  // for "week": 0 Sunday ... 6 Saturday
  int day = 0;      // for "month": 1 to 28
  // Further instants to start at, "YYYY-MM-DD HH:MM:SS UTC" each.
  std::vector<std::string> exact;
};

// What Query reports. LastResult is the command-line program's exit status,
// or 267009 while a check runs and 267011 when the entry never ran.
struct TaskStatus {
  bool Installed = false;
  std::string NextRun;
  std::string LastRun;
  std::string LastResult;
  std::string State;  // "ready", "disabled", "running" or empty
  bool operator==(const TaskStatus&) const = default;
};
inline constexpr const char* kResultRunning = "267009";
inline constexpr const char* kResultNeverRan = "267011";

void WriteJson(base::JsonWriter& w, const TaskStatus& s);

struct TaskScheduler {
  // Empty: every call fails with "no systemd runner configured".
  CommandRunner Run;
  // The command-line program the service starts.
  std::string CLIPath;
  // Empty: $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
  std::string UnitDir;

  // Writes the entry's units, reloads systemd and enables and (re)starts its
  // timer; an entry without `every` is removed instead. Each unit is
  // replaced whole. A refused first entry leaves no unit file behind; a
  // refused change keeps the new units, which a later reload takes up.
  [[nodiscard]] base::Status Install(const base::Context& ctx, const TimerEntry& entry) const;
  // Stops and disables the timer and deletes both units; a missing entry is
  // no failure.
  [[nodiscard]] base::Status Remove(const base::Context& ctx, const std::string& id) const;
  // The entry's state; a missing entry gives Installed false and no error.
  [[nodiscard]] base::Result<TaskStatus> Query(const base::Context& ctx,
                                               const std::string& id) const;

  std::filesystem::path unitDir() const;
};

// The timer unit's name: "tallyvane-archive-<id>.timer".
std::string TaskName(const std::string& id);
// The service unit's name: "tallyvane-archive-<id>.service".
std::string ServiceName(const std::string& id);

// True for the names Install gives units while it writes them,
// ".tallyvane-archive-<id>.service.<12 hex digits>.tmp" and the same with
// ".timer", and for nothing else. Each is locked while its writer lives.
bool IsUnitTempName(std::string_view name);

// Nothing, or "the folder id %q is not 16 hexadecimal digits".
[[nodiscard]] base::Status CheckTaskID(const std::string& id);

// The units' text. The service carries TALLYVANE_APPLIANCE_DATA_DIR when
// `dataDir` is not empty. Every value is escaped for systemd, so no name or
// path can add a line or a setting.
[[nodiscard]] base::Result<std::string> TimerUnit(const TimerEntry& entry);
[[nodiscard]] base::Result<std::string> ServiceUnit(const TimerEntry& entry,
                                                    const std::string& cliPath,
                                                    const std::string& dataDir);

// The command-line program: "tallyvane-cli" beside the running program, or
// the running program itself when that is the command-line program; empty
// when neither.
std::string FindCLI();
std::string FindCLIBeside(const std::filesystem::path& exe);

// Runs /usr/bin/systemctl (or /bin/systemctl) without a shell; a cancelled
// context ends the process.
CommandResult SystemctlRunner(const base::Context& ctx, const std::vector<std::string>& args);
// Runs `program` in systemctl's place, the same way: for tests that stand a
// fake systemctl in. The program is named, never looked up on PATH.
CommandRunner ProgramRunner(std::string program);

// The tool's output as text: a leading UTF-8 byte-order mark dropped, and
// every byte of 128 or more written as "?" when the output is not UTF-8.
std::string toolText(const std::string& output);
// A time text kept only when it holds a digit, no "?" and no "1999".
std::string timeText(const std::string& text);

}  // namespace tallyvane::platform
