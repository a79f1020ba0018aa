// The generated help of the app and of each command: name and usage, the
// usage line, the commands (with the built-in help command) and the flags in
// table order, multi-line usage texts aligned under their first line.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace tallyvane::cli {
namespace {

// Three spaces that begin every section body line and every table row.
constexpr std::string_view kIndent = "   ";

struct Row {
  std::string left;
  std::string right;
};

// Two columns; the right column's later lines start under its first line.
std::string Table(const std::vector<Row>& rows) {
  // width is the longest left text. Each left text is padded to width plus two spaces, and each
  // newline in the right text is followed by kIndent.size() + width + 2 spaces. For lefts "--all"
  // and "--algorithm value", width is 17 and "--all" gets 14 spaces.
  size_t width = 0;
  for (const Row& r : rows) width = std::max(width, r.left.size());
  std::string out;
  for (const Row& r : rows) {
    std::string pad(width - r.left.size() + 2, ' ');
    std::string right;
    for (char c : r.right) {
      right += c;
      if (c == '\n') right += std::string(kIndent.size() + width + 2, ' ');
    }
    out += fmt::format("{}{}{}{}\n", kIndent, r.left, pad, right);
  }
  return out;
}

std::string FlagLeft(const Flag& f) {
  // Non-bool flags show " value" after the name and after every alias. One-letter aliases take "-"
  // and longer ones "--", so a string flag "algorithm" with alias "a" gives "--algorithm value, -a
  // value".
  std::string value = f.kind == FlagKind::kBool ? "" : " value";
  std::string left = "--" + f.name + value;
  for (const auto& a : f.aliases)
    left += ", " + std::string(a.size() == 1 ? "-" : "--") + a + value;
  return left;
}

std::string FlagRight(const Flag& f) {
  // "(required)" comes before any default. A bool shows a default only when it is "true", string
  // and string-list defaults are quoted, int defaults are not, and an empty default shows nothing.
  std::string right = f.usage;
  if (f.required) right += " (required)";
  switch (f.kind) {
    case FlagKind::kBool:
      if (f.default_value == "true") right += " (default: true)";
      break;
    case FlagKind::kString:
      if (!f.default_value.empty()) right += fmt::format(" (default: \"{}\")", f.default_value);
      break;
    case FlagKind::kInt:
      if (!f.default_value.empty()) right += fmt::format(" (default: {})", f.default_value);
      break;
    case FlagKind::kStringList:
      if (!f.default_value.empty()) right += fmt::format(" (default: \"{}\")", f.default_value);
      break;
  }
  return right;
}

std::string Flags(const std::vector<Flag>& flags, bool root) {
  std::vector<Row> rows;
  for (const Flag& f : flags) rows.push_back({FlagLeft(f), FlagRight(f)});
  // The help row always follows the listed flags; only the root table adds the version row.
  rows.push_back({"--help, -h", "show help"});
  if (root) rows.push_back({"--version, -v", "print the version"});
  return Table(rows);
}

std::string Commands(const std::vector<Command>& commands) {
  std::vector<Row> rows;
  for (const Command& named : commands) {
    const Command c = Built(named);
    std::string left = c.name;
    for (const auto& a : c.aliases) left += ", " + a;
    rows.push_back({left, c.usage});
  }
  // The help command is always the last row of a command table.
  rows.push_back({"help, h", "Shows a list of commands or help for one command"});
  return Table(rows);
}

}  // namespace

std::string AppHelp(const App& app) {
  // The sections come in a fixed order, each followed by a blank line, with GLOBAL OPTIONS last.
  std::string out = fmt::format("NAME:\n{}{} - {}\n\n", kIndent, app.name, app.usage);
  out += fmt::format("USAGE:\n{}{} [global options] command [command options] [arguments...]\n\n",
                     kIndent, app.name);
  out += fmt::format("VERSION:\n{}{}\n\n", kIndent, app.version);
  out += fmt::format("DESCRIPTION:\n{}{}\n\n", kIndent, app.description);
  out += fmt::format("AUTHOR:\n{}{}\n\n", kIndent, app.author);
  out += "COMMANDS:\n" + Commands(app.commands) + "\n";
  out += "GLOBAL OPTIONS:\n" + Flags(app.flags, true);
  return out;
}

std::string CommandHelp(const App& app, const std::vector<const Command*>& path) {
  // path runs from the top-level command down to the one shown, and its names follow the app name,
  // giving for example "app archive list". path must not be empty, since back() is read.
  std::string full = app.name;
  for (const Command* c : path) full += " " + c->name;
  const Command& cmd = *path.back();
  std::string out = fmt::format("NAME:\n{}{} - {}\n\n", kIndent, full, cmd.usage);
  std::string args = cmd.args_usage.empty() ? "[arguments...]" : cmd.args_usage;
  std::string description;
  if (!cmd.description.empty()) {
    description = fmt::format("DESCRIPTION:\n{}{}\n\n", kIndent, cmd.description);
  }
  // A command with subcommands gets "command" in its usage line and its own COMMANDS table. In
  // both cases the description follows USAGE.
  if (cmd.subcommands.empty()) {
    out += fmt::format("USAGE:\n{}{} [command options] {}\n\n", kIndent, full, args);
    out += description;
  } else {
    out += fmt::format("USAGE:\n{}{} command [command options] {}\n\n", kIndent, full, args);
    out += description;
    out += "COMMANDS:\n" + Commands(cmd.subcommands) + "\n";
  }
  // The ALIASES section appears only when the command has aliases, which are joined with ", ".
  if (!cmd.aliases.empty()) {
    std::string aliases;
    for (const auto& a : cmd.aliases) aliases += (aliases.empty() ? "" : ", ") + a;
    out += fmt::format("ALIASES:\n{}{}\n\n", kIndent, aliases);
  }
  out += "OPTIONS:\n" + Flags(cmd.flags, false);
  return out;
}

}  // namespace tallyvane::cli
