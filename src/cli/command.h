// The command table's types: flags, commands with subcommands and aliases,
// the app with its root flags and hook, the values a run parsed, and the
// exit error through which a command ends with a chosen status.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tallyvane::cli {

enum class FlagKind { kString, kBool, kInt, kStringList };

struct Flag {
  std::string name;                  // without dashes: "algorithm"
  std::vector<std::string> aliases;  // "a" for -a, "name" for --name
  FlagKind kind = FlagKind::kString;
  std::string default_value;  // text form; "true"/"false" for booleans
  std::string usage;          // may hold several lines
  bool required = false;
};

class Invocation;
using Action = std::function<base::Status(Invocation&)>;

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;
  std::string args_usage;
  // Longer text shown by the command's help; later lines carry their own
  // indentation.
  std::string description;
  std::vector<Flag> flags;
  std::vector<Command> subcommands;
  // Null for a command that only groups subcommands: it shows its help.
  Action action;
  // Set on a top-level command the table only names (with its aliases): the
  // whole command is built when a run enters it or help describes it, since
  // a plain hash enters none and building every command's flags and texts
  // took a fifth of its start-up.
  Command (*build)() = nullptr;
};

// The command itself, built in full if the table only names it.
inline Command Built(const Command& c) { return c.build != nullptr ? c.build() : c; }

struct App {
  std::string name;
  std::string usage;
  std::string version;
  std::string author;
  std::string description;
  std::vector<Flag> flags;
  std::vector<Command> commands;
  Action action;
  // Runs after the root flags were parsed, before any command's own parsing.
  Action before;
};

// The parsed values of one command, with its positional arguments and the
// invocation of the command above it.
class Invocation {
 public:
  struct Value {
    std::string text;
    bool boolean = false;
    int64_t integer = 0;
    std::vector<std::string> list;
    bool set = false;  // given on the command line
  };

  Invocation(base::Context ctx, const Invocation* parent) : ctx_(std::move(ctx)), parent_(parent) {}

  const base::Context& Context() const { return ctx_; }
  const Invocation* Parent() const { return parent_; }
  const std::vector<std::string>& Args() const { return args_; }

  std::string String(std::string_view flag) const;
  bool Bool(std::string_view flag) const;
  int64_t Int(std::string_view flag) const;
  std::vector<std::string> StringList(std::string_view flag) const;
  bool IsSet(std::string_view flag) const;

  // Filled by the parser.
  std::map<std::string, Value, std::less<>> values;
  std::vector<std::string> args_;

 private:
  const Value* Find(std::string_view flag) const;
  base::Context ctx_;
  const Invocation* parent_;
};

// The status an exit error asks the program to end with.
struct ExitStatus {
  int status = 1;
};
// An error whose text (possibly empty) is printed as it stands and which ends
// the program with `status`.
base::Error ExitError(std::string text, int status);
// The status of an exit error, or nullopt for any other error.
std::optional<int> ExitStatusOf(const base::Error& err);

// Runs the app on `args` (without the program name): parses the root flags,
// answers help and version, runs the hook and the chosen command's action or
// the root action. Help and usage texts go to standard output.
[[nodiscard]] base::Status RunApp(const App& app, const base::Context& ctx,
                                  const std::vector<std::string>& args);

// The generated help of the app, and of a command named by its path of names.
std::string AppHelp(const App& app);
std::string CommandHelp(const App& app, const std::vector<const Command*>& path);

}  // namespace tallyvane::cli
