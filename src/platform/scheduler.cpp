/*
 * Turns one folder's schedule into a systemd user timer and a oneshot service, writes both into
 * the user unit folder by rename from a locked temporary file, and drives `systemctl --user`
 * through the TaskScheduler's Run callback to reload, enable, restart, disable and show them.
 * Every value placed in unit text first passes through PlainValue or QuotedWord, and
 * SystemdCanCarry screens the paths beforehand, so no value can end a line or expand a specifier.
 * Query reads the `systemctl show` lines of the timer first and the service second into a
 * TaskStatus. Remove relies on Query to learn whether anything must be disabled. Spawn is the
 * process runner beneath both SystemctlRunner and ProgramRunner.
 */
#include "platform/scheduler.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "base/format.h"
#include "base/random.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/process.h"
#include "platform/user_folders.h"

// Declared here because Spawn passes the parent's environment unchanged to posix_spawn.
extern "C" char** environ;

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

// Indexed by TimerEntry::weekday once Calendar has checked that it lies in 0..6, so 0 gives "Sun".
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Install reads this from its own environment and copies it into the service's Environment= line,
// so the scheduled run sees the same data folder.
constexpr const char* kDataDirVariable = "TALLYVANE_APPLIANCE_DATA_DIR";
// More than systemctl ever prints for one unit; the rest is dropped.
constexpr size_t kMaxOutput = 1 << 20;

// Covers C0 controls below 0x20, DEL and C1 0x80–0x9f; tab, newline and carriage return all count,
// so PlainValue drops them and SystemdCanCarry refuses them.
bool IsControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r < 0xa0); }

// A value systemd reads as it stands (Description=): control characters
// dropped, bytes that are not UTF-8 replaced, "%" doubled so no specifier
// expands.
std::string PlainValue(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // Each step advances i by the n bytes that DecodeRune reports for one rune, and AppendRune
    // writes back whatever rune it yields.
    auto [r, n] = base::DecodeRune(s, i);
    i += n;
    if (IsControl(r)) continue;
    // The extra "%" is added here and the rune itself is added below, so "%h" becomes "%%h", which
    // systemd reads back as a literal "%h".
    if (r == '%') out += '%';
    base::AppendRune(out, r);
  }
  // An odd run of backslashes at the end would join the next line.
  size_t run = 0;
  while (run < out.size() && out[out.size() - 1 - run] == '\\') ++run;
  // A value ending in one backslash gets a second, and the pair reads as one literal backslash.
  // With two already at the end, run is 2 and nothing is added.
  if (run % 2 == 1) out += '\\';
  return out;
}

// One double-quoted word of ExecStart= or Environment=: systemd undoes the
// C escapes and the doubled "%", so every character comes back as it was.
// A control character would travel as \xNN and never end the line, but
// systemd refuses such paths, so callers turn them away first.
std::string QuotedWord(std::string_view s) {
  std::string out = "\"";
  // Works byte by byte rather than by rune, so multi-byte UTF-8 sequences pass through unchanged.
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
      // Gives a four-character escape, for example a newline becomes \x0a, so the quoted word
      // always stays on one line.
      out += fmt::format("\\x{:02x}", c);
    } else if (c == '\\' || c == '"') {
      // Escaping quote and backslash keeps the word from closing early, and systemd's unescaping
      // returns the original byte.
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '%') {
      out += "%%";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// systemd drops an environment value holding a control character or bytes
// that are not UTF-8 without a word, and starts no program whose path holds
// one of those or a quote or a backslash.
bool SystemdCanCarry(std::string_view s, bool program) {
  // Invalid UTF-8 is refused before the loop, so DecodeRune only ever sees well-formed sequences
  // here.
  if (!base::ValidUTF8(s)) return false;
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = base::DecodeRune(s, i);
    if (IsControl(r)) return false;
    // Applies only when `program` is true, which is the CLI path. An environment value may hold
    // these characters because QuotedWord escapes them.
    if (program && (r == '"' || r == '\'' || r == '\\')) return false;
    i += n;
  }
  return true;
}

// Accepts both letter cases. CheckTaskID uses it, whereas IsUnitTempName accepts only lower case.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every '0' in kForm stands for any digit and every other character must match exactly.
// "2026-12-15 09:00:00 UTC" passes; a missing zero pad fails on length and another zone name fails
// on a character. Digits are not range-checked here.
bool ExactInstant(std::string_view at) {
  constexpr std::string_view kForm = "0000-00-00 00:00:00 UTC";
  if (at.size() != kForm.size()) return false;
  for (size_t i = 0; i < at.size(); ++i) {
    bool ok = kForm[i] == '0' ? (at[i] >= '0' && at[i] <= '9') : at[i] == kForm[i];
    if (!ok) return false;
  }
  return true;
}

// Hour and minute are checked for every kind, but weekday only for "week" and day only for
// "month", so fields that a kind does not use are ignored. Example: "week" with weekday 1 at 7:15
// gives "Mon *-*-* 07:15:00".
base::Result<std::string> Calendar(const TimerEntry& e) {
  if (e.hour < 0 || e.hour > 23 || e.minute < 0 || e.minute > 59) {
    return base::Fail(fmt::format("the time {:02}:{:02} is not a time of day", e.hour, e.minute));
  }
  std::string clock = fmt::format("{:02}:{:02}:00", e.hour, e.minute);
  if (e.every == "day") return "*-*-* " + clock;
  if (e.every == "week") {
    if (e.weekday < 0 || e.weekday > 6) return base::Fail("choose a day of the week");
    return std::string(kWeekdays[e.weekday]) + " *-*-* " + clock;
  }
  if (e.every == "month") {
    // Days 29 to 31 are refused because some months lack them.
    if (e.day < 1 || e.day > 28) {
      return base::Fail("choose a day of the month from 1 to 28, so the check runs in every month");
    }
    // Example: day 28 at 23:05 gives "*-*-28 23:05:00".
    return fmt::format("*-*-{:02} {}", e.day, clock);
  }
  // The comparisons above are exact and case-sensitive, so "Day" ends here.
  return base::Fail("a schedule runs every day, week or month, not " + base::Quote(e.every));
}

// Every call gets "--user" put in front so that it reaches the user's systemd instance. An unset
// Run produces a failed result without any call, and Install reports that as a refused schedule.
CommandResult RunTool(const TaskScheduler& ts, const base::Context& ctx,
                      std::vector<std::string> args) {
  if (!ts.Run) return {"", base::Error("no systemd runner configured")};
  args.insert(args.begin(), "--user");
  return ts.Run(ctx, args);
}

// Converts the output through toolText first, so the trimmed text is always valid UTF-8.
std::string Trimmed(const std::string& output) {
  return std::string(base::TrimSpace(toolText(output)));
}

// A failed run: the error, then the output after a blank.
std::string Failure(const CommandResult& r) {
  std::string output = Trimmed(r.output);
  return output.empty() ? r.err->Message() : r.err->Message() + " " + output;
}

// Reads `systemctl show` lines of the form Key=value. The key is kept as it stands and the value
// is trimmed; a line without "=" is skipped; emplace keeps the first value when a key repeats. A
// last line with no newline is still read because end falls back to the text size.
std::map<std::string, std::string> Properties(const std::string& output) {
  std::map<std::string, std::string> props;
  std::string text = toolText(output);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (size_t eq = line.find('='); eq != std::string_view::npos) {
      props.emplace(std::string(line.substr(0, eq)), std::string(base::TrimSpace(line.substr(eq + 1))));
    }
    // After the last line, start passes text.size() and the loop ends.
    start = end + 1;
  }
  return props;
}

// A missing key reads as empty, and Query treats empty as "not reported".
std::string Get(const std::map<std::string, std::string>& props, const std::string& key) {
  auto it = props.find(key);
  return it == props.end() ? std::string() : it->second;
}

// Six random bytes in Hex give these twelve digits, and IsUnitTempName expects exactly this count.
constexpr size_t kUnitTempHex = 12;

// The name still leads to the very file `held` is open on.
bool StillNamed(const File& dir, const std::string& name, const File& held) {
  // Compares the lstat of the name with the fstat of the open descriptor; if either call fails,
  // the result is false.
  auto named = LstatAt(dir, name);
  auto open = held.Stat();
  return named && open && SameFile(*named, *open);
}

// Writes `text` as `name` in `dir` through a temporary file, so systemd
// never reads half a unit. The temporary file is locked for as long as it
// is written, so a later clean-up removes it only once its writer is gone.
base::Status WriteUnit(const File& dir, const std::string& name, const std::string& text) {
  OpenOptions opt;
  opt.access = OpenOptions::Access::kWrite;
  opt.create = true;
  // Exclusive creation never reuses an existing name. Mode 0600 is the mode the unit keeps after
  // the rename, and the tests check for it.
  opt.exclusive = true;
  opt.mode = 0600;
  std::string tmp;
  std::optional<File> file;
  std::optional<File> hold;
  // A name another clean-up removed before the lock was taken is given up
  // for a fresh one; more than a few in a row is no race but a fault.
  for (int attempt = 0; attempt < 8 && !hold; ++attempt) {
    uint8_t random[kUnitTempHex / 2];
    if (auto st = base::RandomBytes(random); !st) return st;
    // Gives names such as ".tallyvane-archive-<id>.timer.<12 hex>.tmp", the shape that
    // IsUnitTempName recognises.
    tmp = "." + name + "." + base::Hex(random) + ".tmp";
    auto created = OpenBeneath(dir, tmp, opt);
    // Any failure of the exclusive create, a name clash included, ends WriteUnit without a retry.
    if (!created) return std::unexpected(created.error());
    // A second open takes the lock on a descriptor of its own. ENOENT means a clean-up removed the
    // name between the two opens, so the loop tries a fresh name.
    auto held = OpenBeneath(dir, tmp, OpenOptions{.access = OpenOptions::Access::kWrite});
    if (!held) {
      if (held.error().Errno() == ENOENT) continue;
      (void)UnlinkAt(dir, tmp);
      return std::unexpected(held.error());
    }
    // Where the file system keeps no locks, no clean-up takes one either.
    bool locked = Lock(*held, LockMode::kExclusive, LockRange{0, 0}).has_value();
    // Once locked, both descriptors must still be the file the name points to. If a clean-up
    // unlinked the name in between, the loop starts over with a new name.
    if (locked && (!StillNamed(dir, tmp, *created) || !StillNamed(dir, tmp, *held))) continue;
    file = std::move(*created);
    hold = std::move(*held);
  }
  // Reached only after eight names in a row were taken away.
  if (!hold)
    return base::Fail("the unit " + name +
                      " could not be written: its temporary file "
                      "was removed while it was being created");
  // Write, sync, close and rename each run only if every earlier step succeeded. A failed close is
  // reported only when nothing failed before it.
  base::Status st = file->WriteAll(text);
  if (st) st = file->Sync();
  base::Status closed = file->Close();
  if (st && !closed) st = closed;
  // The rename replaces the unit whole. `hold` is still open at this point, so the lock covers the
  // file until WriteUnit returns.
  if (st) st = RenameAt(dir, tmp, name);
  if (!st) (void)UnlinkAt(dir, tmp);  // clean-up after the failure returned here
  return st;
}

base::Status Unlink(const File& dir, const std::string& name) {
  auto st = UnlinkAt(dir, name);
  // An already missing name counts as deleted, so a deletion can be repeated.
  if (!st && st.error().Errno() == ENOENT) return {};
  return st;
}

// Deletes both units and the timer's enable link, whatever is left of them.
base::Status DeleteUnits(const fs::path& unitDir, const std::string& id) {
  auto dir = OpenFolder(unitDir);
  // A missing unit folder leaves nothing to delete.
  if (!dir) return dir.error().Errno() == ENOENT ? base::Status() : std::unexpected(dir.error());
  // If timers.target.wants cannot be opened, the link step is skipped without an error.
  if (auto wants = OpenFolderAt(*dir, "timers.target.wants")) {
    // Only a symbolic link of that name is removed; a regular file there is left.
    if (auto info = LstatAt(*wants, TaskName(id)); info && info->IsLink()) {
      if (auto st = Unlink(*wants, TaskName(id)); !st) return st;
    }
  }
  // The timer goes first, then the service; the first failure stops the rest.
  if (auto st = Unlink(*dir, TaskName(id)); !st) return st;
  return Unlink(*dir, ServiceName(id));
}

bool UnitFileExists(const fs::path& unitDir, const std::string& id) {
  // Only the timer's name is checked. lstat is used, so a dangling link also counts as present.
  auto info = Lstat(unitDir / TaskName(id));
  return info.has_value();
}

// Start failures keep errno; ENOENT means the program is not there.
CommandResult Spawn(const base::Context& ctx, const std::string& program,
                    const std::vector<std::string>& args) {
  int out[2];
  // Standard input is /dev/null, and standard output and error share one pipe, so
  // CommandResult::output interleaves both. O_CLOEXEC keeps the pipe ends out of the child except
  // through the dup2 copies.
  if (pipe2(out, O_CLOEXEC) != 0) return {"", base::SystemError(errno).SetErrno(errno)};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, so rc is what gets reported.
  // ENOENT here is what lets SystemctlRunner try its second path.
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write end; otherwise read would never see end of file after the child
  // exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return {"", base::Error("fork/exec " + program + ": " + base::ErrnoText(rc)).SetErrno(rc)};
  }
  CommandResult result;
  bool killed = false;
  char buf[4096];
  for (;;) {
    // The context is checked on every pass, so at least once per 50 ms poll timeout. SIGKILL is
    // sent once, and reading goes on until the pipe closes.
    if (!killed && ctx.Done()) {
      kill(pid, SIGKILL);
      killed = true;
    }
    struct pollfd p {
      out[0], POLLIN, 0
    };
    int ready = poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    // A timeout only loops back to check the context again.
    if (ready == 0) continue;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file; a read error other than EINTR also stops reading.
    if (n <= 0) break;
    // Whole reads are appended while the output is below the limit, so it can exceed kMaxOutput by
    // less than one buffer. Later reads are still drained so that the child never blocks on a full
    // pipe.
    if (result.output.size() < kMaxOutput) result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // Retrying on EINTR makes sure the child is reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) {
    // A killed child reports the context's error, or ErrCanceled if there is none, rather than the
    // signal. A zero exit status leaves err empty.
    result.err = ctx.Err().value_or(base::ErrCanceled());
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.err = base::Error(fmt::format("exit status {}", WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    result.err = base::Error(fmt::format("signal: {}", strsignal(WTERMSIG(status))));
  }
  return result;
}

}  // namespace

bool IsUnitTempName(std::string_view name) {
  // ".tallyvane-archive-" 16 hex digits ".service." or ".timer." 12 hex
  // digits ".tmp": the names WriteUnit gives, and no other.
  constexpr std::string_view kPrefix = ".tallyvane-archive-";
  constexpr std::string_view kSuffix = ".tmp";
  auto hex = [](std::string_view s, size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  // The prefix and suffix are checked before anything is removed, so the remove_ calls below never
  // cut short text.
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  // A name too short for 16 digits fails here on the size check.
  if (!hex(name.substr(0, 16), 16)) return false;
  name.remove_prefix(std::min<size_t>(16, name.size()));
  for (std::string_view kind : {std::string_view(".service."), std::string_view(".timer.")}) {
    // Example: after the affixes are removed, "0123456789abcdef.timer.00112233aabb" passes the 16
    // digits, then ".timer." followed by exactly twelve lower-case hex digits.
    if (name.starts_with(kind)) return hex(name.substr(kind.size()), kUnitTempHex);
  }
  return false;
}

// The id goes into a file name unchecked; Install, Query and therefore Remove all run CheckTaskID
// before using it.
std::string TaskName(const std::string& id) { return "tallyvane-archive-" + id + ".timer"; }
std::string ServiceName(const std::string& id) { return "tallyvane-archive-" + id + ".service"; }

// Exactly 16 characters, each a hex digit in either case. "../../etc/passwd" fails on both length
// and characters, so an id never carries a path separator into a unit name.
base::Status CheckTaskID(const std::string& id) {
  bool ok = id.size() == 16;
  for (char c : id) ok = ok && IsHex(c);
  if (ok) return {};
  return base::Fail("the folder id " + base::Quote(id) + " is not 16 hexadecimal digits");
}

// Only "installed" is always written; each empty string is left out, so TaskStatus{} gives
// {"installed":false}.
void WriteJson(base::JsonWriter& w, const TaskStatus& s) {
  w.BeginObject();
  w.Key("installed").Bool(s.Installed);
  if (!s.NextRun.empty()) w.Key("nextRun").String(s.NextRun);
  if (!s.LastRun.empty()) w.Key("lastRun").String(s.LastRun);
  if (!s.LastResult.empty()) w.Key("lastResult").String(s.LastResult);
  if (!s.State.empty()) w.Key("state").String(s.State);
  w.EndObject();
}

// The id is checked before the calendar. Each exact instant adds its own OnCalendar= line after
// the recurring one, and ExactInstant's fixed form keeps a newline out of them. Persistent=true
// makes systemd start a missed run once the timer is active again.
base::Result<std::string> TimerUnit(const TimerEntry& entry) {
  if (auto st = CheckTaskID(entry.id); !st) return std::unexpected(st.error());
  auto calendar = Calendar(entry);
  if (!calendar) return calendar;
  std::string onCalendar = "OnCalendar=" + *calendar + "\n";
  for (const std::string& at : entry.exact) {
    if (!ExactInstant(at)) {
      return base::Fail(base::Quote(at) + " is not an instant of the form YYYY-MM-DD HH:MM:SS UTC");
    }
    onCalendar += "OnCalendar=" + at + "\n";
  }
  return "[Unit]\nDescription=" + PlainValue(entry.description) + "\n\n[Timer]\n" + onCalendar +
         "Persistent=true\nUnit=" + ServiceName(entry.id) +
         "\n\n[Install]\nWantedBy=timers.target\n";
}

base::Result<std::string> ServiceUnit(const TimerEntry& entry, const std::string& cliPath,
                                      const std::string& dataDir) {
  if (auto st = CheckTaskID(entry.id); !st) return std::unexpected(st.error());
  // `true` also refuses quote, apostrophe and backslash in the program path; the data folder is
  // checked only for controls and UTF-8.
  if (!SystemdCanCarry(cliPath, true)) {
    return base::Fail("the path of the command-line program " + base::Quote(cliPath) +
                      " holds a quote, a backslash, a control character or bytes that are not "
                      "UTF-8, which systemd cannot start, so no scheduled task was created");
  }
  if (!SystemdCanCarry(dataDir, false)) {
    return base::Fail("the data folder " + base::Quote(dataDir) +
                      " holds a control character or bytes that are not UTF-8, which systemd "
                      "cannot pass on, so no scheduled task was created");
  }
  std::string text = "[Unit]\nDescription=" + PlainValue(entry.description) +
                     "\n\n[Service]\nType=oneshot\nNice=10\n";
  // An empty dataDir writes no Environment= line. Install passes the trimmed variable, so a value
  // of blanks only writes none either.
  if (!dataDir.empty()) {
    text += "Environment=" + QuotedWord(std::string(kDataDirVariable) + "=" + dataDir) + "\n";
  }
  // The program's path is taken literally: systemd expands "$" only in the
  // arguments, and the fixed arguments hold none.
  text += "ExecStart=" + QuotedWord(cliPath) + " archive run-due --folder " + entry.id +
          " --scheduled\n";
  return text;
}

fs::path TaskScheduler::unitDir() const {
  // An explicit UnitDir wins. A relative XDG_CONFIG_HOME is ignored and the home-based path is
  // used instead.
  if (!UnitDir.empty()) return UnitDir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path config = xdg && fs::path(xdg).is_absolute() ? fs::path(xdg) : HomeDir() / ".config";
  return config / "systemd" / "user";
}

base::Status TaskScheduler::Install(const base::Context& ctx, const TimerEntry& entry) const {
  // An empty `every` means the schedule is off, so the entry is removed instead.
  if (entry.every.empty()) return Remove(ctx, entry.id);
  if (CLIPath.empty()) {
    return base::Fail(
        "the Tallyvane command-line program was not found, so no scheduled task was created");
  }
  if (!fs::path(CLIPath).is_absolute()) {
    return base::Fail("the command-line program " + base::Quote(CLIPath) +
                      " is not an absolute path, so no scheduled task was created");
  }
  // An unset variable becomes the empty string and is trimmed below, so leading and trailing
  // blanks and newlines never reach SystemdCanCarry.
  const char* data = std::getenv(kDataDirVariable);
  auto timer = TimerUnit(entry);
  if (!timer) return std::unexpected(timer.error());
  auto service = ServiceUnit(entry, CLIPath, std::string(base::TrimSpace(data ? data : "")));
  if (!service) return std::unexpected(service.error());

  const fs::path dir = unitDir();
  // Every refusal above happens before this point, so a refused entry creates no folder and calls
  // nothing.
  if (auto st = CreateFolders(dir, 0755); !st) return st;
  auto folder = OpenFolder(dir);
  if (!folder) return std::unexpected(folder.error());
  // Units that replace a schedule's own are kept whatever fails below:
  // each is whole, they follow the schedule just saved, and taking them
  // back would leave the folder with no timer at all (or, stopped half
  // way, with half of one). Only a first schedule is taken back.
  const bool replacing = UnitFileExists(dir, entry.id);
  // The service is written before the timer, so a timer file never names a service that has not
  // been written yet.
  if (auto st = WriteUnit(*folder, ServiceName(entry.id), *service); !st) return st;
  if (auto st = WriteUnit(*folder, TaskName(entry.id), *timer); !st) {
    // Only a first schedule is rolled back; a timer that fails to be written then takes the
    // service already written with it.
    if (!replacing) (void)DeleteUnits(dir, entry.id);  // clean-up after the failure returned here
    return st;
  }
  // Order matters: daemon-reload makes systemd read the new files, enable links the timer into
  // timers.target.wants, and restart applies the new calendar at once.
  for (std::vector<std::string> step : {std::vector<std::string>{"daemon-reload"},
                                        {"enable", TaskName(entry.id)},
                                        {"restart", TaskName(entry.id)}}) {
    CommandResult r = RunTool(*this, ctx, step);
    if (!r.err) continue;
    if (replacing) return base::Fail("systemd did not accept the schedule: " + Failure(r));
    // Leave nothing that a later login could start half set up.
    (void)RunTool(*this, base::Context::Background(), {"disable", "--now", TaskName(entry.id)});
    // Best effort; the failure of the enable is what is returned.
    (void)DeleteUnits(dir, entry.id);
    (void)RunTool(*this, base::Context::Background(), {"daemon-reload"});
    return base::Fail("systemd did not accept the schedule: " + Failure(r));
  }
  return {};
}

base::Status TaskScheduler::Remove(const base::Context& ctx, const std::string& id) const {
  // A failed Query stops Remove before any file is touched, so a timer systemd cannot be asked
  // about keeps its unit file.
  auto status = Query(ctx, id);
  if (!status) {
    return base::Fail(base::Error::Wrap("the scheduled task could not be removed", status.error()));
  }
  std::optional<CommandResult> failed;
  if (status->Installed) {
    CommandResult r = RunTool(*this, ctx, {"disable", "--now", TaskName(id)});
    // A failed disable is remembered, but deletion goes ahead anyway.
    if (r.err) failed = r;
  }
  if (auto st = DeleteUnits(unitDir(), id); !st) {
    return base::Fail(base::Error::Wrap("the scheduled task could not be removed", st.error()));
  }
  // When systemd did not know the timer, no reload is needed.
  if (!status->Installed) return {};
  CommandResult reload = RunTool(*this, ctx, {"daemon-reload"});
  // The first failure wins: a disable failure is reported over a reload failure.
  if (!failed && reload.err) failed = reload;
  if (!failed) return {};
  // Despite a failure, a second Query that finds the timer gone counts as success.
  auto again = Query(ctx, id);
  if (again && !again->Installed) return {};
  return base::Fail("the scheduled task could not be removed: " + Failure(*failed));
}

base::Result<TaskStatus> TaskScheduler::Query(const base::Context& ctx,
                                              const std::string& id) const {
  if (auto st = CheckTaskID(id); !st) return std::unexpected(st.error());
  CommandResult timer = RunTool(*this, ctx,
                                {"show", TaskName(id), "--property=LoadState,UnitFileState,"
                                 "ActiveState,NextElapseUSecRealtime,LastTriggerUSec"});
  TaskStatus s;
  // A context error comes first. Next, when systemd cannot be asked and no timer file exists, the
  // result is "not installed". Only a file that systemd cannot report on is an error.
  if (timer.err) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    if (!UnitFileExists(unitDir(), id)) return s;
    return base::Fail("systemd could not read the scheduled task " + base::Quote(TaskName(id)) +
                      ": " + Failure(timer));
  }
  auto t = Properties(timer.output);
  std::string load = Get(t, "LoadState");
  // Both a missing LoadState and "not-found" mean not installed, and the service is not asked.
  if (load.empty() || load == "not-found") return s;
  s.Installed = true;
  std::string active = Get(t, "ActiveState"), file = Get(t, "UnitFileState");
  // Without ActiveState, State stays empty, as in the "state unknown" test case.
  bool told = !active.empty();
  bool enabled = (active == "active" || active == "activating" || active == "reloading") &&
                 file != "disabled" && file != "masked" && file != "masked-runtime" &&
                 load != "masked";
  // Example: UnitFileState "enabled" with ActiveState "inactive" gives "disabled".
  if (told) s.State = enabled ? "ready" : "disabled";
  // A disabled timer's next time is dropped, so "stopped" reports no NextRun even though systemd
  // printed one.
  if (s.State != "disabled") s.NextRun = timeText(Get(t, "NextElapseUSecRealtime"));
  s.LastRun = timeText(Get(t, "LastTriggerUSec"));

  CommandResult service = RunTool(
      *this, ctx,
      {"show", ServiceName(id), "--property=ActiveState,ExecMainStatus,ExecMainExitTimestamp"});
  // A failed service show keeps the timer's facts and leaves LastResult empty.
  if (service.err) return s;
  auto v = Properties(service.output);
  std::string run = Get(v, "ActiveState");
  std::string exited = timeText(Get(v, "ExecMainExitTimestamp"));
  // A run in progress overrides any earlier exit status.
  if (run == "activating" || run == "active" || run == "deactivating" || run == "reloading") {
    s.State = "running";
    s.LastResult = kResultRunning;
  } else if (!exited.empty()) {
    s.LastResult = Get(v, "ExecMainStatus");
  } else if (s.LastRun.empty()) {
    s.LastResult = kResultNeverRan;
  }
  return s;
}

std::string toolText(const std::string& output) {
  std::string_view s = output;
  // Removes a leading UTF-8 byte-order mark before checking validity.
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  if (base::ValidUTF8(s)) return std::string(s);
  std::string out(s);
  for (char& c : out) {
    // Only when the text as a whole is not valid UTF-8: every high byte is replaced, even bytes
    // that form valid sequences. For example, "caf\xe9!" becomes "caf?!".
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return out;
}

std::string timeText(const std::string& text) {
  std::string t(base::TrimSpace(text));
  bool digit = t.find_first_of("0123456789") != std::string::npos;
  // Text with no digit, such as "n/a", is dropped, as is text holding "?" from toolText or "1999"
  // anywhere, for example "11/30/1999 00:00:00".
  if (!digit || t.find('?') != std::string::npos || t.find("1999") != std::string::npos) return "";
  return t;
}

std::string FindCLIBeside(const fs::path& exe) {
  if (exe.empty()) return "";
  auto beside = exe.parent_path() / "tallyvane-cli";
  // A folder named tallyvane-cli is not a regular file, so it is never chosen.
  if (auto info = Stat(beside); info && info->IsRegular()) return beside.string();
  // Case-insensitive containment, so "Tallyvane-CLI-test" counts as the command-line program.
  if (base::LowerText(exe.filename().string()).find("tallyvane-cli") != std::string::npos) {
    return exe.string();
  }
  return "";
}

std::string FindCLI() {
  auto exe = ExecutablePath();
  // Empty when the running program's path cannot be found.
  return exe ? FindCLIBeside(*exe) : std::string();
}

CommandResult SystemctlRunner(const base::Context& ctx, const std::vector<std::string>& args) {
  CommandResult r = Spawn(ctx, "/usr/bin/systemctl", args);
  // Only ENOENT from the first path leads to the second; an exit failure from /usr/bin/systemctl
  // is returned as it is.
  if (r.err && r.err->Errno() == ENOENT) r = Spawn(ctx, "/bin/systemctl", args);
  return r;
}

CommandRunner ProgramRunner(std::string program) {
  // The program is captured by value, so the runner outlives its argument, and each call spawns a
  // new process.
  return [program = std::move(program)](const base::Context& ctx,
                                        const std::vector<std::string>& args) {
    return Spawn(ctx, program, args);
  };
}

}  // namespace tallyvane::platform
