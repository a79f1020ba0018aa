// The actions of the command table, one group per file: the root hashing
// modes, the checksum-list modes and `verify`, `shell-hash`, and the
// program-wide values they share.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

inline constexpr std::string_view kAppName = "tallyvane-cli";
inline constexpr std::string_view kVersion = "v1.0.0";

// The cryptographic algorithms that --all selects, in the order they print.
const std::vector<std::string>& allFlagAlgorithms();
// "all 11 cryptographic algorithms (xxHash checksums: use --algorithm)".
std::string AllAlgorithmsPhrase();
// The usage text of the root --all flag.
std::string AllFlagUsage();

// Root action: the seven hashing and checksum-list modes (hash_command.cpp).
base::Status handleHashCommand(Invocation& inv);
// Checksum lists (manifest_command.cpp).
base::Status handleManifestGenerate(Invocation& inv, const std::string& name);
base::Status handleManifestVerify(Invocation& inv, const std::string& path);
base::Status handleManifestValidate(Invocation& inv, const std::string& path);
base::Status handleVerify(Invocation& inv);
// shell-hash (shell_hash_command.cpp).
base::Status ShellHashAction(Invocation& inv);
// mhl create and mhl verify (mhl_command.cpp).
base::Status MhlCreateAction(Invocation& inv);
base::Status MhlVerifyAction(Invocation& inv);
// Every value split at commas, items trimmed, empty items dropped, in order.
std::vector<std::string> splitList(const std::vector<std::string>& values);
// copy and drives (copy_command.cpp).
base::Status CopyAction(Invocation& inv);
base::Status DrivesAction(Invocation& inv);
// gui: prints where the desktop program is.
void launchGUI();

// The table of every command (commands.cpp) and the app around it.
std::vector<Command> cliCommands();
App newCLIApp();

// Writes text as it stands on standard output or standard error.
void Out(std::string_view text);
void Err(std::string_view text);

// The canonical algorithms of a comma-separated text and the names as typed
// (trimmed), in the same order; repeats of one algorithm are dropped.
struct AlgorithmChoice {
  std::vector<std::string> algorithms;
  std::vector<std::string> typed;
};
[[nodiscard]] base::Result<AlgorithmChoice> parseAlgorithmList(std::string_view text);
// Refuses a text holding a comma for a mode that takes one algorithm.
[[nodiscard]] base::Status requireSingleAlgorithm(std::string_view text, std::string_view mode);
// The table of all cryptographic hashes of one file.
[[nodiscard]] base::Status hashFileAllAlgorithmsContext(const base::Context& ctx,
                                                        const std::string& path);
[[nodiscard]] base::Status copyToClipboard(std::string_view text);
// Every entry that is not a folder, in lexical order of names, links not
// followed; subfolders only when `recursive`.
[[nodiscard]] base::Result<std::vector<std::string>> getAllFilesFromFolder(
    const std::string& folder, bool recursive);
// Visits, in lexical order of names and without following links, every entry
// of a folder that is not a folder, and every entry (or folder) that could
// not be read, with its error; subfolders only when `recursive`. A visitor's
// error stops the walk and is returned.
using WalkVisitor = std::function<base::Status(const std::string& path, const base::Error* err)>;
[[nodiscard]] base::Status WalkFolder(const std::string& dir, bool recursive,
                                      const WalkVisitor& visit);
// Whether the path (links followed) is a folder; "failed to access path: ..."
// when its information cannot be read.
[[nodiscard]] base::Result<bool> IsFolder(const std::string& path);
// ASCII upper case, for algorithm labels.
std::string Upper(std::string_view text);
// The two lines (and an empty one) printed when no algorithm was chosen.
void PrintDefaultAlgorithmNotice();

}  // namespace tallyvane::cli
