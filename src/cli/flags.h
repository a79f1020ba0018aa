// Short ways to write the command table's flags and commands, shared by the
// files that build parts of the table.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace tallyvane::cli {

inline Flag Str(std::string name, std::string usage, std::vector<std::string> aliases = {},
                std::string def = "") {
  return Flag{std::move(name), std::move(aliases), FlagKind::kString, std::move(def),
              std::move(usage)};
}
inline Flag Bool(std::string name, std::string usage, std::vector<std::string> aliases = {},
                 bool def = false) {
  return Flag{std::move(name), std::move(aliases), FlagKind::kBool, def ? "true" : "false",
              std::move(usage)};
}
inline Flag Int(std::string name, std::string usage, std::string def) {
  return Flag{std::move(name), {}, FlagKind::kInt, std::move(def), std::move(usage)};
}
inline Flag List(std::string name, std::string usage, std::vector<std::string> aliases = {},
                 std::string def = "") {
  return Flag{std::move(name), std::move(aliases), FlagKind::kStringList, std::move(def),
              std::move(usage)};
}
inline Flag Required(Flag f) {
  f.required = true;
  return f;
}

inline Command Leaf(std::string name, std::string usage, std::vector<Flag> flags, Action action,
                    std::string args_usage = "") {
  Command c;
  c.name = std::move(name);
  c.usage = std::move(usage);
  c.flags = std::move(flags);
  c.action = std::move(action);
  c.args_usage = std::move(args_usage);
  return c;
}

// Commands are taken by value and moved in: a braced list would copy every
// command, flag and text of the tree at each start of the program.
template <class... Commands>
std::vector<Command> CommandList(Commands... commands) {
  std::vector<Command> list;
  list.reserve(sizeof...(Commands));
  (list.push_back(std::move(commands)), ...);
  return list;
}

// A top-level command by its name and aliases only; `build` makes the whole
// command, with the same name and aliases.
inline Command Named(std::string name, Command (*build)(), std::vector<std::string> aliases = {}) {
  Command c;
  c.name = std::move(name);
  c.aliases = std::move(aliases);
  c.build = build;
  return c;
}

template <class... Subcommands>
Command Group(std::string name, std::string usage, Subcommands... subcommands) {
  Command c;
  c.name = std::move(name);
  c.usage = std::move(usage);
  c.subcommands = CommandList(std::move(subcommands)...);
  return c;
}

}  // namespace tallyvane::cli
