// The one command table of tallyvane-cli: every command with its aliases,
// usage, flags and action, and the app with its root flags. Commands whose
// engines are not part of this program yet answer that they are not
// available.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/config_command.h"
#include "cli/copy_command.h"
#include "cli/hash_command.h"
#include "cli/hash_helpers.h"
#include "cli/launcher.h"
#include "cli/log.h"
#include "cli/manifest_command.h"
#include "cli/mhl_command.h"
#include "cli/output.h"
#include "cli/report_command.h"
#include "cli/shell_hash.h"

namespace tallyvane::cli {
namespace {

constexpr const char* kAuthor = "Brennock <support@tallyvane.example>";

Flag Str(std::string name, std::string usage, std::vector<std::string> aliases = {},
         std::string def = "") {
  return Flag{std::move(name), std::move(aliases), FlagKind::kString, std::move(def),
              std::move(usage)};
}
Flag Bool(std::string name, std::string usage, std::vector<std::string> aliases = {},
          bool def = false) {
  return Flag{std::move(name), std::move(aliases), FlagKind::kBool, def ? "true" : "false",
              std::move(usage)};
}
Flag Int(std::string name, std::string usage, std::string def) {
  return Flag{std::move(name), {}, FlagKind::kInt, std::move(def), std::move(usage)};
}
Flag List(std::string name, std::string usage, std::vector<std::string> aliases = {},
          std::string def = "") {
  return Flag{std::move(name), std::move(aliases), FlagKind::kStringList, std::move(def),
              std::move(usage)};
}
Flag Required(Flag f) {
  f.required = true;
  return f;
}

// The answer of a command whose engine this program does not have yet.
Action NotAvailable(std::string name) {
  return [name](Invocation&) -> base::Status {
    return base::Fail(fmt::format("the {} command is not available yet", name));
  };
}

Command Leaf(std::string name, std::string usage, std::vector<Flag> flags, Action action,
             std::string args_usage = "") {
  Command c;
  c.name = std::move(name);
  c.usage = std::move(usage);
  c.flags = std::move(flags);
  c.action = std::move(action);
  c.args_usage = std::move(args_usage);
  return c;
}

Command Group(std::string name, std::string usage, std::vector<Command> subcommands) {
  Command c;
  c.name = std::move(name);
  c.usage = std::move(usage);
  c.subcommands = std::move(subcommands);
  return c;
}

Flag Details(const char* name, const char* usage) { return Str(name, usage); }

Command ReportCommand() {
  return Leaf(
      "report",
      "Save a PDF, text, JSON or CSV report of checksums, an ASC MHL check or a checksum-list "
      "check",
      {Str("input", "File or folder to list checksums for (or text with --text)", {"i"}),
       Bool("text", "--input is text, not a path"),
       Bool("recursive", "Include subfolders when --input is a folder", {}, true),
       List("algorithms", "Checksums for --input, e.g. sha256,xxh64", {"a"}, "sha256"),
       Str("mhl",
           "Verify this folder (or .mhl file) against its ASC MHL history and report the "
           "result"),
       Str("checksum-list", "Verify the files named in this checksum list and report the result"),
       Str("base",
           "Folder holding the files of --checksum-list or a standalone .mhl (default: "
           "the list's own folder)"),
       List("format",
            "pdf, txt, json or csv; repeat or separate with commas (default pdf, or "
            "the --output extension)",
            {"f"}),
       Str("output", "Save one format to this file", {"o"}),
       Str("report-dir",
           "Save the report in this folder under its standard name (default: the "
           "folder set in Copy & Verify, normally Documents/Tallyvane Reports)"),
       Details("project", "Project name printed on the report"),
       Details("client", "Client name printed on the report"),
       Details("operator", "Who ran the job, printed on the report"),
       Details("note", "A note printed on the report")},
      handleGenerateReport);
}

Command ConfigCommand() {
  return Group(
      "config", "Configuration management",
      {Leaf("show", "Show current configuration", {}, handleConfigShow),
       Leaf("edit", "Edit configuration file", {}, handleConfigEdit),
       Leaf("reset", "Reset configuration to defaults",
            {Bool("force", "Force reset without confirmation")}, handleConfigReset),
       Leaf("validate", "Validate configuration file", {}, handleConfigValidate),
       Leaf("path", "Show configuration file path", {}, handleConfigPath)});
}

Command ApplianceCommand() {
  return Group(
      "appliance", "Tallyvane status for this Linux user",
      {Leaf("status", "Show the watched archive folders and their status",
            {Bool("json", "Print machine-readable JSON")}, NotAvailable("appliance status"))});
}

Command CopyCommand() {
  return Leaf(
      "copy", "Copy files or folders to up to four destinations and verify every copy",
      {Required(List("to", "Destination folder (repeat for more copies)", {"d"})),
       List("algorithms", "Checksums to compare, e.g. xxh64,sha256", {"a"}, "xxh64"),
       Bool("mhl",
            "Write an ASC MHL generation in each copied folder (a single file is recorded "
            "in the destination folder's history)"),
       Str("name",
           "Name each copied folder from a preset (label, date_label, date_reel_card, "
           "date_label_counter) or a template such as {date}_{reel}_{card}_{counter}; a "
           "taken name is never merged into"),
       Str("reel", "Reel name for {reel} in --name"), Str("card", "Card name for {card} in --name"),
       Bool("fail-on-name-conflict",
            "With --name, stop instead of choosing the next counter "
            "when the name is taken by a different source"),
       Bool("check-only",
            "Run the space and access check and show what would be copied, "
            "without copying"),
       Str("report-dir",
           "Save the copy report in this folder; the report is saved also when the "
           "copy fails or is cancelled (not when the command itself is wrong, such "
           "as a destination folder that does not exist)"),
       List("report-format",
            "Report formats: pdf, txt, json, csv (default pdf,json). Without "
            "--report-dir the report goes to the folder set in Copy & Verify"),
       Details("project", "Project name printed on the report"),
       Details("client", "Client name printed on the report"),
       Details("operator", "Who ran the copy, printed on the report"),
       Details("note", "A note printed on the report")},
      CopyAction, "SOURCE [SOURCE...]");
}

Command DrivesCommand() {
  return Leaf("drives",
              "List connected drives with label, file system, free space and how they are "
              "attached",
              {Bool("json", "Print the list as JSON")}, DrivesAction);
}

Command MhlCommand() {
  return Group("mhl", "Create or verify ASC MHL histories used for media deliveries",
               {Leaf("create", "Record a new ASC MHL generation for a folder",
                     {List("formats", "xxh64, xxh3, xxh128, md5, sha1 or c4", {"f"}, "xxh64"),
                      Str("author", "Author recorded in the generation"),
                      Str("location", "Location recorded in the generation"),
                      Str("comment", "Comment recorded in the generation")},
                     MhlCreateAction, "FOLDER"),
                Leaf("verify", "Verify files against an ASC MHL history or an MHL file (read-only)",
                     {Str("base", "Folder containing the files of a standalone .mhl")},
                     MhlVerifyAction, "FOLDER|FILE.mhl")});
}

Flag FolderFlag(bool required) {
  Flag f = Str("folder", "Watched folder, by name or id", {"name", "f"});
  f.required = required;
  return f;
}
Flag JsonFlag() { return Bool("json", "Print machine-readable output"); }

Command ArchiveLeaf(const char* name, const char* usage, std::vector<Flag> flags) {
  return Leaf(name, usage, std::move(flags), NotAvailable(std::string("archive ") + name));
}

Command ArchiveCommand() {
  Command list =
      ArchiveLeaf("list", "Show watched folders, their last check and what is due", {JsonFlag()});
  list.aliases = {"status"};
  return Group(
      "archive", "Re-check archive folders against a stored record of their files",
      {ArchiveLeaf("add", "Watch a folder and record its files as they are now",
                   {Required(Str("name", "A name for the folder")),
                    Required(Str("root", "The folder to watch")),
                    Bool("from-mhl",
                         "Build the record from the folder's ASC MHL history instead "
                         "of reading the files today"),
                    Str("algorithm", "Hash for files read from disk (default xxh64)"),
                    List("exclude",
                         "Name or path pattern to leave out; replaces the default "
                         "exclusions"),
                    JsonFlag()}),
       list,
       ArchiveLeaf("check", "Check a folder now",
                   {FolderFlag(false), Bool("all", "Check every watched folder"),
                    Bool("add-mhl-generation",
                         "After a clean check, add an ASC MHL verification "
                         "generation to folders that have an ASC MHL "
                         "history"),
                    Bool("notify", "Show a desktop notification when something needs attention"),
                    JsonFlag()}),
       ArchiveLeaf(
           "run-due",
           "Check the folders whose scheduled check is due (used by the systemd user "
           "timer)",
           {FolderFlag(false),
            Bool("scheduled",
                 "Started by the systemd user timer: hide the console window "
                 "and record the check as scheduled"),
            Bool("notify", "Show a desktop notification when something needs attention", {}, true),
            Bool("notify-skipped", "Also notify when a folder's drive was not connected"),
            JsonFlag()}),
       ArchiveLeaf("findings", "List the findings of a folder's last check",
                   {FolderFlag(true),
                    List("class",
                         "Only these classes: changed, possibly_corrupted, missing, new, "
                         "moved, unreadable, online_only, link"),
                    Str("under", "Only findings under this subfolder"),
                    Bool("resolved", "Also list findings already decided on"),
                    Int("limit", "Most findings to list", "200"),
                    Int("offset", "Skip this many findings", "0"), JsonFlag()}),
       ArchiveLeaf(
           "accept", "Accept files as they are now, so later checks compare with the new state",
           {FolderFlag(true), List("path", "A file to accept, relative to the folder"),
            Str("under",
                "Accept every open finding under this subfolder (\".\" for the "
                "whole folder)"),
            Bool("include-corrupted",
                 "With --under, also accept files that are possibly corrupted"),
            Str("move", "Accept that a file was moved or renamed to this path"), JsonFlag()}),
       ArchiveLeaf(
           "unwatch", "Stop checking particular files",
           {FolderFlag(true),
            Required(List("path", "A file to stop checking, relative to the folder")), JsonFlag()}),
       ArchiveLeaf("exclude", "Show or replace a folder's exclusions",
                   {FolderFlag(true), List("set", "The new exclusions (replace all)"),
                    Bool("defaults", "Go back to the default exclusions"), JsonFlag()}),
       ArchiveLeaf("schedule",
                   "Check a folder on a schedule through the systemd user timer, for this user "
                   "only",
                   {FolderFlag(true), Str("every", "day, week or month"),
                    Str("at", "Time of day, HH:MM", {}, "09:00"),
                    Str("weekday", "For a weekly check: monday ... sunday"),
                    Int("day", "For a monthly check: day of the month, 1 to 28", "0"),
                    Bool("off", "Stop checking on a schedule and remove the systemd user timer"),
                    JsonFlag()}),
       ArchiveLeaf("history", "Show a folder's checks and decisions",
                   {FolderFlag(true), Int("limit", "", "50"), JsonFlag()}),
       ArchiveLeaf("rebuild", "Record a folder's files again from scratch",
                   {FolderFlag(true), Bool("from-mhl", "Rebuild from the folder's ASC MHL history"),
                    JsonFlag()}),
       ArchiveLeaf("remove",
                   "Stop watching a folder and delete its record (the files are not touched)",
                   {FolderFlag(true)})});
}

std::vector<Flag> RootFlags() {
  return {
      Str("algorithm",
          "Hash algorithm (default: sha256)\n"
          "   Available: md5, sha1, sha256, sha512, blake3, sha3-256, sha3-512, blake2b, "
          "keccak-256, ripemd-160, kangarootwelve, xxh64, xxh3, xxh128\n"
          "   Example: -a blake3  or  -a sha256,blake3,sha512 (multiple)",
          {"a"}),
      Bool("clipboard", "Copy result to clipboard", {"c"}),
      Bool("progress", "Show progress bar", {"p"}, true),
      Bool("all", AllFlagUsage()),
      Bool("verbose", "Enable verbose logging"),
      Str("format", "Output format: text, json, csv", {"f"}, "text"),
      Bool("recursive", "Process directories recursively", {"r"}),
      Str("manifest",
          "Generate manifest file for directory (saves as .txt): tallyvane-cli -r --manifest "
          "manifest --algorithm sha256 myfolder/",
          {"m"}),
      Str("verify", "Verify files against manifest: tallyvane-cli --verify folder.sha256"),
      Str("base-path",
          "Folder the manifest's paths are checked in (defaults to the folder that contains the "
          "manifest)"),
      Bool("validate",
           "Validate manifest file format without checking files: tallyvane-cli --validate "
           "folder.sha256"),
      Bool("batch",
           "Process multiple files and folders (add -r to include subfolders)\n"
           "   Example: tallyvane-cli --batch file1.txt folder1/ file2.txt\n"
           "   Example: tallyvane-cli -b -a blake3,sha256 Documents/",
           {"b"}),
  };
}

constexpr const char* kDescription =
    "The command-line tool of Tallyvane for Linux.\n"
    "   Hashes and checks files with 14 hash and checksum algorithms, makes verified\n"
    "   copies, writes and verifies ASC MHL, and runs scheduled archive checks.\n"
    "\n"
    "LINUX FEATURES:\n"
    "   - Native file manager context menu integration\n"
    "   - Archive checks on a schedule through the systemd user timer\n"
    "   - Verified copies and ASC MHL for media deliveries\n"
    "\n"
    "EXAMPLES:\n"
    "   tallyvane-cli file.txt                         # Hash file with SHA-256 (default)\n"
    "   tallyvane-cli -a blake3 file.txt               # Hash with BLAKE3 algorithm\n"
    "   tallyvane-cli --batch folder/                  # Hash all files in folder\n"
    "   tallyvane-cli -a sha256,blake3 file.txt        # Multiple algorithms\n"
    "   tallyvane-cli archive check --all              # Re-check every watched archive folder\n"
    "   tallyvane-cli gui                              # Locate the desktop app\n"
    "   tallyvane-cli shell-hash --wait file.txt       # Keep a file manager result visible\n"
    "   tallyvane-cli copy --to /mnt/e --to /mnt/f --mhl /mnt/d/A001  # Verified copy with ASC "
    "MHL\n"
    "   tallyvane-cli mhl verify /mnt/e/A001           # Check a delivery against its ASC MHL";

}  // namespace

std::vector<Command> cliCommands() {
  Command shell_hash =
      Leaf("shell-hash", "Hash one file or folder from the file manager context menu",
           {Str("algorithm", "Hash algorithm to use", {"a"}, "sha256"),
            Bool("all", AllFlagUsage() + " (single file only)"),
            Bool("wait", "Keep an interactive file manager console open until Enter is pressed")},
           ShellHashAction);
  shell_hash.aliases = {"explorer-hash"};
  return {
      shell_hash,
      Leaf("gui", "Open the Tallyvane desktop app (Tallyvane)", {},
           [](Invocation&) -> base::Status {
             launchGUI();
             return {};
           }),
      Leaf("verify", "Verify files against checksum file",
           {Str("algorithm", "Hash algorithm to use", {"a"}, "sha256")}, handleVerify),
      ReportCommand(),
      ConfigCommand(),
      ApplianceCommand(),
      CopyCommand(),
      DrivesCommand(),
      MhlCommand(),
      ArchiveCommand(),
  };
}

App newCLIApp() {
  App app;
  app.name = std::string(kAppName);
  app.usage = "Tallyvane command-line tool: hash, copy, check and verify files on Linux";
  app.version = versionText();
  app.author = kAuthor;
  app.description = kDescription;
  app.flags = RootFlags();
  app.commands = cliCommands();
  app.action = handleHashCommand;
  app.before = [](Invocation& inv) -> base::Status {
    if (inv.Bool("verbose")) enableVerboseLogging();
    return {};
  };
  return app;
}

}  // namespace tallyvane::cli
