// What every command file of tallyvane-cli shares: the program's name, the
// output streams, comma-separated list values and the folder walk of the
// hashing modes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::cli {

inline constexpr std::string_view kAppName = "tallyvane-cli";
// "v" and the tool version, as `version` prints it.
std::string versionText();

// Writes text as it stands on standard output or standard error.
void Out(std::string_view text);
void Err(std::string_view text);
// Ends the program's use of standard output: flushes and closes it, and
// when anything written to it was lost says so on standard error and
// returns a failing status instead of `status` (a failing `status` stands).
// A closed pipe is not reported.
int CloseOutput(int status);

// Every value split at commas, items trimmed, empty items dropped, in order.
std::vector<std::string> splitList(const std::vector<std::string>& values);

// ASCII upper case, for algorithm labels.
std::string Upper(std::string_view text);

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

}  // namespace tallyvane::cli
