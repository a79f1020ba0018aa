// The glue between the command table and the flag parser: one level of flags
// is parsed at a time and parsing stops at the first positional argument,
// whose text then names a subcommand or becomes the first argument.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/command_context.h"
#include "cli/output.h"

namespace tallyvane::cli {
namespace {

// A list flag's default as the command table writes it: split at every
// comma, nothing trimmed or dropped (unlike splitList for typed values).
std::vector<std::string> splitDefaultList(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    // Without a further comma, comma is npos and substr takes the rest. So "a,,b" gives {"a", "",
    // "b"}, "a," gives {"a", ""}, and empty text gives no items.
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Builds the option spec the parser expects. For example, name "format" with aliases {"f"} gives
// "--format,-f": one-letter aliases take one dash, longer ones two.
std::string OptionNames(const Flag& f) {
  std::string names = "--" + f.name;
  for (const auto& a : f.aliases) names += (a.size() == 1 ? ",-" : ",--") + a;
  return names;
}

// root turns on -v/--version, which only the top level accepts.
struct Level {
  const Command* command;  // the app's own pseudo-command at the root
  bool root;
};

struct Parsed {
  bool help = false;
  bool version = false;
  std::vector<std::string> rest;
};

// The parser takes long names after two dashes and one-letter aliases after
// one; flags are also accepted in the single-dash long form ("-all",
// "-progress=false") and one-letter aliases with a value after "=" ("-p=false"),
// so those are rewritten to the long form first.
std::vector<std::string> NormaliseDashes(const std::vector<Flag>& flags,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool done = false;
  for (const std::string& arg : args) {
    // From "--" on, every argument, "--" included, passes unchanged.
    if (arg == "--") done = true;
    // A lone "-", anything already starting with "--" and anything not starting with a dash are
    // left alone.
    if (done || arg.size() < 2 || arg[0] != '-' || arg[1] == '-') {
      out.push_back(arg);
      continue;
    }
    size_t eq = arg.find('=');
    // word is the text between the dash and any '=', and rest keeps the '=' and value.
    // "-progress=false" gives word "progress" and rest "=false", which becomes "--progress=false".
    std::string word = arg.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
    std::string rest = eq == std::string::npos ? "" : arg.substr(eq);
    std::string replaced = arg;
    for (const Flag& f : flags) {
      bool long_name = word.size() > 1 && word == f.name;
      for (const auto& a : f.aliases) {
        // A one-letter alias is rewritten only with "=value", so "-p=false" becomes the long form.
        // A bare "-p" stays for the parser, which knows it. When several flags match, the last one
        // wins.
        if (a == word && (a.size() > 1 || !rest.empty())) long_name = true;
      }
      if (long_name) replaced = "--" + f.name + rest;
    }
    // "-help" and "-h=..." become --help. A bare "-h" is left because the parser has -h.
    if (word == "help" || (word == "h" && !rest.empty())) replaced = "--help" + rest;
    out.push_back(replaced);
  }
  return out;
}

// Parses the flags of one level into `inv`; the rest starts at the first
// positional argument.
base::Result<Parsed> ParseFlags(const Level& level, const std::vector<std::string>& args,
                                Invocation& inv) {
  // set_help_flag() with no name removes CLI11's built-in help, so the -h,--help below only sets
  // out.help. prefix_command() stops parsing at the first positional and leaves the rest in
  // remaining().
  CLI::App parser;
  parser.set_help_flag();
  parser.prefix_command();
  Parsed out;
  std::vector<std::pair<std::string, CLI::Option*>> options;
  for (const Flag& f : level.command->flags) {
    // operator[] makes an entry for every flag of this level. MissingRequired's values.at then
    // finds each one, and set stays false for flags not given.
    Invocation::Value& v = inv.values[f.name];
    CLI::Option* opt = nullptr;
    switch (f.kind) {
      case FlagKind::kString:
        // Defaults are stored before parsing, and the parser overwrites them only for flags given.
        v.text = f.default_value;
        opt = parser.add_option(OptionNames(f), v.text);
        break;
      case FlagKind::kBool:
        // Only the exact text "true" makes a bool default true.
        v.boolean = f.default_value == "true";
        opt = parser.add_flag(OptionNames(f), v.boolean);
        break;
      case FlagKind::kInt:
        v.integer = f.default_value.empty() ? 0 : std::stoll(f.default_value);
        opt = parser.add_option(OptionNames(f), v.integer);
        break;
      case FlagKind::kStringList:
        v.list = splitDefaultList(f.default_value);
        // A comma delimiter makes "-f pdf,json" two items, and TakeAll lets repeated flags add up.
        // allow_extra_args(false) keeps a following positional from being taken as another value.
        opt = parser.add_option(OptionNames(f), v.list)
                  ->delimiter(',')
                  ->allow_extra_args(false)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        break;
    }
    options.emplace_back(f.name, opt);
  }
  parser.add_flag("-h,--help", out.help);
  if (level.root) parser.add_flag("-v,--version", out.version);

  std::vector<std::string> normal = NormaliseDashes(level.command->flags, args);
  // CLI11's vector overload of parse takes the arguments in reverse order, hence the reversal.
  std::vector<std::string> reversed(normal.rbegin(), normal.rend());
  try {
    parser.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // RunLevel turns this failure into a usage message with help.
    return base::Fail(e.what());
  }
  // set comes from the count, so a flag given with its default value still counts as set.
  for (auto& [name, opt] : options) inv.values[name].set = opt->count() > 0;
  out.rest = parser.remaining();
  if (!out.rest.empty()) {
    const std::string& first = out.rest.front();
    // A leading "--" left over is dropped, so what follows is positional. A leftover "-x" is an
    // unknown flag, while a lone "-" passes as an argument.
    if (first == "--") {
      out.rest.erase(out.rest.begin());
    } else if (first.size() > 1 && first[0] == '-') {
      return base::Fail(fmt::format("flag provided but not defined: {}", first));
    }
  }
  return out;
}

// The first command in table order whose name or alias equals the word wins; nullptr means none.
const Command* FindCommand(const std::vector<Command>& commands, std::string_view word) {
  for (const Command& c : commands) {
    if (c.name == word) return &c;
    for (const auto& a : c.aliases) {
      if (a == word) return &c;
    }
  }
  return nullptr;
}

bool IsHelpWord(std::string_view word) { return word == "help" || word == "h"; }

// One missing flag gives `Required flag "to" not set`. Several are joined as "a, b" under
// "Required flags".
base::Status MissingRequired(const Command& command, const Invocation& inv) {
  std::vector<std::string> missing;
  for (const Flag& f : command.flags) {
    if (f.required && !inv.values.at(f.name).set) missing.push_back(f.name);
  }
  if (missing.empty()) return {};
  if (missing.size() == 1)
    return base::Fail(fmt::format("Required flag \"{}\" not set", missing[0]));
  std::string joined;
  for (const auto& m : missing) joined += (joined.empty() ? "" : ", ") + m;
  return base::Fail(fmt::format("Required flags \"{}\" not set", joined));
}

// Parses one level at a time, recursing into subcommands. path_ gathers the commands entered so
// help describes the deepest one.
class Runner {
 public:
  // The root pseudo-command copies the app's name, usage, flags and action. Its subcommands stay
  // empty, and SubcommandsOf supplies app_.commands instead.
  Runner(const App& app, base::Context ctx) : app_(app), ctx_(std::move(ctx)) {
    root_.name = app.name;
    root_.usage = app.usage;
    root_.flags = app.flags;
    root_.action = app.action;
  }

  base::Status Run(const std::vector<std::string>& args) { return RunLevel(root_, args, nullptr); }

 private:
  // The root's commands stay the app's own: the tree is not copied.
  const std::vector<Command>& SubcommandsOf(const Command& command) const {
    return &command == &root_ ? app_.commands : command.subcommands;
  }

  // The command a word found, built in full if the table only names it.
  const Command* Enter(const Command* found) {
    // A table entry with build is built on entry, and the built command lives in built_; entries
    // without build are used as they are.
    if (found == nullptr || found->build == nullptr) return found;
    return &built_.emplace_back(found->build());
  }

  std::string HelpFor() const { return path_.empty() ? AppHelp(app_) : CommandHelp(app_, path_); }

  // The message and help go through Out, and the same error is then returned for the exit status.
  base::Status UsageError(const base::Error& err) const {
    Out(fmt::format("Incorrect Usage: {}\n\n{}", err.Message(), HelpFor()));
    return base::Fail(err);
  }

  // "help copy verify" walks one topic per word, extending path_ so help shows the last. An
  // unknown topic fails with exit status 3.
  base::Status ShowHelpTopic(const Command& owner, const std::vector<std::string>& topics) {
    const Command* cur = &owner;
    for (const std::string& topic : topics) {
      const Command* next = Enter(FindCommand(SubcommandsOf(*cur), topic));
      if (next == nullptr) {
        return base::Fail(ExitError(fmt::format("No help topic for '{}'", topic), 3));
      }
      path_.push_back(next);
      cur = next;
    }
    Out(HelpFor());
    return {};
  }

  base::Status RunLevel(const Command& command, const std::vector<std::string>& args,
                        const Invocation* parent) {
    bool root = parent == nullptr;
    Invocation inv(ctx_, parent);
    auto parsed = ParseFlags(Level{&command, root}, args, inv);
    // Parse errors come first, then help, then version, then missing required flags. So --help
    // works even when required flags are absent.
    if (!parsed) return UsageError(parsed.error());
    if (parsed->help) {
      Out(HelpFor());
      return {};
    }
    if (parsed->version) {
      Out(fmt::format("{} version {}\n", app_.name, app_.version));
      return {};
    }
    if (auto st = MissingRequired(command, inv); !st) return UsageError(st.error());
    // The app's before hook runs once, at the root, after the root's flags are checked and before
    // any subcommand.
    if (root && app_.before) {
      if (auto st = app_.before(inv); !st) return st;
    }
    std::vector<std::string>& rest = parsed->rest;
    const std::vector<Command>& subcommands = SubcommandsOf(command);
    // Subcommands are looked up only when this level has some. A word matching none becomes the
    // first argument of this command's action.
    if (!rest.empty() && !subcommands.empty()) {
      if (IsHelpWord(rest.front())) {
        return ShowHelpTopic(command, std::vector<std::string>(rest.begin() + 1, rest.end()));
      }
      if (const Command* sub = Enter(FindCommand(subcommands, rest.front()))) {
        path_.push_back(sub);
        return RunLevel(*sub, std::vector<std::string>(rest.begin() + 1, rest.end()), &inv);
      }
    }
    // Whatever was not consumed as flags or subcommand names becomes the action's arguments.
    inv.args_ = std::move(rest);
    if (command.action) {
      // The root action decides for itself (handleHashCommand).
      if (!root) WatchInterrupts();
      return command.action(inv);
    }
    // A level without an action prints its help and succeeds.
    Out(HelpFor());
    return {};
  }

  const App& app_;
  base::Context ctx_;
  Command root_;
  std::vector<const Command*> path_;
  // Commands built on entry; a deque keeps their addresses in path_ valid.
  std::deque<Command> built_;
};

}  // namespace

// nullptr means the flag was never registered at this level. The accessors below then give an
// empty string, false, 0 or an empty list.
const Invocation::Value* Invocation::Find(std::string_view flag) const {
  auto it = values.find(flag);
  return it == values.end() ? nullptr : &it->second;
}

std::string Invocation::String(std::string_view flag) const {
  const Value* v = Find(flag);
  return v ? v->text : std::string();
}
bool Invocation::Bool(std::string_view flag) const {
  const Value* v = Find(flag);
  return v && v->boolean;
}
int64_t Invocation::Int(std::string_view flag) const {
  const Value* v = Find(flag);
  return v ? v->integer : 0;
}
std::vector<std::string> Invocation::StringList(std::string_view flag) const {
  const Value* v = Find(flag);
  return v ? v->list : std::vector<std::string>();
}
bool Invocation::IsSet(std::string_view flag) const {
  const Value* v = Find(flag);
  return v && v->set;
}

// The status travels inside the error, and ExitStatusOf reads it back, with nullopt for errors
// carrying none.
base::Error ExitError(std::string text, int status) {
  return base::Error::Typed(std::move(text), ExitStatus{status});
}

std::optional<int> ExitStatusOf(const base::Error& err) {
  const ExitStatus* s = err.As<ExitStatus>();
  if (s == nullptr) return std::nullopt;
  return s->status;
}

// A fresh Runner per call, so path_ and built_ never carry over between runs.
base::Status RunApp(const App& app, const base::Context& ctx,
                    const std::vector<std::string>& args) {
  Runner runner(app, ctx);
  return runner.Run(args);
}

}  // namespace tallyvane::cli
