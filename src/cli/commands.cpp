// The one command table of tallyvane-cli: every command with its aliases,
// usage, flags and action, and the app with its root flags.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/archive_command.h"
#include "cli/config_command.h"
#include "cli/copy_command.h"
#include "cli/flags.h"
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

// The author text that newCLIApp stores as App::author.
constexpr const char* kAuthor = "Brennock <support@tallyvane.example>";

// A plain string flag with only a name and a usage; report and copy build their four report
// details (project, client, operator, note) with it.
Flag Details(const char* name, const char* usage) { return Str(name, usage); }

// One leaf with three sources for a report: checksums of --input, an ASC MHL check with --mhl, or
// a checksum-list check. --base serves the two checks, while --output and --report-dir are two
// ways of saying where the report goes.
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

// Five subcommands under config; only reset declares a flag, --force, which skips its
// confirmation.
Command ConfigCommand() {
  return Group("config", "Configuration management",
               Leaf("show", "Show current configuration", {}, handleConfigShow),
               Leaf("edit", "Edit configuration file", {}, handleConfigEdit),
               Leaf("reset", "Reset configuration to defaults",
                    {Bool("force", "Force reset without confirmation")}, handleConfigReset),
               Leaf("validate", "Validate configuration file", {}, handleConfigValidate),
               Leaf("path", "Show configuration file path", {}, handleConfigPath));
}

// A group with the single subcommand status, which the tests run with the data folder set through
// TALLYVANE_APPLIANCE_DATA_DIR.
Command ApplianceCommand() {
  return Group("appliance", "Tallyvane status for this Linux user",
               Leaf("status", "Show the watched archive folders and their status",
                    {Bool("json", "Print machine-readable JSON")}, applianceStatus));
}

// --to is the only flag wrapped in Required, a list repeated once per destination; the sources are
// the positional arguments named by the last parameter. Copy's --algorithms carries xxh64 where
// report's carries sha256.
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

// Takes no positional arguments; --json switches the listing to JSON.
Command DrivesCommand() {
  return Leaf("drives",
              "List connected drives with label, file system, free space and how they are "
              "attached",
              {Bool("json", "Print the list as JSON")}, DrivesAction);
}

// create takes a FOLDER, and verify takes a folder or a single .mhl file; verify's --base says
// where a standalone .mhl's files lie.
Command MhlCommand() {
  return Group("mhl", "Create or verify ASC MHL histories used for media deliveries",
               Leaf("create", "Record a new ASC MHL generation for a folder",
                    {List("formats", "xxh64, xxh3, xxh128, md5, sha1 or c4", {"f"}, "xxh64"),
                     Str("author", "Author recorded in the generation"),
                     Str("location", "Location recorded in the generation"),
                     Str("comment", "Comment recorded in the generation")},
                    MhlCreateAction, "FOLDER"),
               Leaf("verify", "Verify files against an ASC MHL history or an MHL file (read-only)",
                    {Str("base", "Folder containing the files of a standalone .mhl")},
                    MhlVerifyAction, "FOLDER|FILE.mhl"));
}

// Parsed before any command: they feed the before hook (--verbose) and the root hash action. Later
// lines of a multi-line usage start with three spaces. -a and -f are also aliases of other flags
// inside report, shell-hash, verify and mhl create.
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

// Lines after the first bring their own indentation, and the comment column under EXAMPLES is
// aligned by hand, so a changed example needs its spaces counted again; the copy example overruns
// the column and continues on a second string.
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

// The alias explorer-hash is set here and repeated in the Named entry of cliCommands, since the
// table only names a command until it is built; both lists must stay equal.
Command ShellHashCommand() {
  Command shell_hash =
      Leaf("shell-hash", "Hash one file or folder from the file manager context menu",
           {Str("algorithm", "Hash algorithm to use", {"a"}, "sha256"),
            Bool("all", AllFlagUsage() + " (single file only)"),
            Bool("wait", "Keep an interactive file manager console open until Enter is pressed")},
           ShellHashAction);
  shell_hash.aliases = {"explorer-hash"};
  return shell_hash;
}

// The action returns success whatever happens, since launchGUI gives back no status.
Command GuiCommand() {
  return Leaf("gui", "Open the Tallyvane desktop app (Tallyvane)", {},
              [](Invocation&) -> base::Status {
                launchGUI();
                return {};
              });
}

// Only --algorithm is declared, sha256 unless given; handleVerify reads everything else from the
// invocation.
Command VerifyCommand() {
  return Leaf("verify", "Verify files against checksum file",
              {Str("algorithm", "Hash algorithm to use", {"a"}, "sha256")}, handleVerify);
}

}  // namespace

// Each entry is only named here, with its builder and, for shell-hash, its aliases; per
// Command::build, a run builds just the command it enters.
std::vector<Command> cliCommands() {
  return CommandList(Named("shell-hash", ShellHashCommand, {"explorer-hash"}),
                     Named("gui", GuiCommand), Named("verify", VerifyCommand),
                     Named("report", ReportCommand), Named("config", ConfigCommand),
                     Named("appliance", ApplianceCommand), Named("copy", CopyCommand),
                     Named("drives", DrivesCommand), Named("mhl", MhlCommand),
                     Named("archive", createArchiveCommand));
}

// Gathers the app: the root flags, the command table, the description and the version, with
// hashing as the root action.
App newCLIApp() {
  App app;
  app.name = std::string(kAppName);
  app.usage = "Tallyvane command-line tool: hash, copy, check and verify files on Linux";
  // The text that RunApp answers --version with.
  app.version = versionText();
  app.author = kAuthor;
  app.description = kDescription;
  app.flags = RootFlags();
  app.commands = cliCommands();
  // With no command named, the run goes to the hash handler, as in tallyvane-cli file.txt.
  app.action = handleHashCommand;
  // Runs after the root flags are parsed and before any command's own parsing, so a root --verbose
  // turns on verbose logging for every command; this hook never fails.
  app.before = [](Invocation& inv) -> base::Status {
    if (inv.Bool("verbose")) enableVerboseLogging();
    return {};
  };
  return app;
}

}  // namespace tallyvane::cli
