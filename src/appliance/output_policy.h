// Where the facade may write for its callers. Every output path supplied by
// a page or a script must be absolute and local, free of device and stream
// names and of characters exFAT and NTFS refuse (reports land on such media
// too), outside the system folders, reached through no symbolic link, not a
// hard-linked file, not among the program's own state, and inside a place
// where users keep exports. Also the default names of exports.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "appliance/data_folder.h"
#include "base/error.h"
#include "base/format.h"
#include "platform/files.h"

namespace tallyvane::appliance {

// The data folder's subfolders that may receive output; everything else in
// the data folder is the program's own state.
const std::vector<std::string> &dataOutputFolders();

// The requested path (or, when it is blank, the fallback) with the required
// extension, made clean; "output path is required", "output path must be
// absolute", or validateServiceOutputPath's refusal.
// The report folders among the roots lie in the documents folder
// `documents` gives (see defaultReportFolder).
[[nodiscard]] base::Result<std::filesystem::path> resolveServiceOutputPath(
    std::string_view requested, std::string_view fallback, std::string_view extension,
    const DocumentsFolderFunc &documents = {});

// The policy itself, for an absolute path; the first refusal wins.
[[nodiscard]] base::Status validateServiceOutputPath(const std::filesystem::path &path,
                                                     const DocumentsFolderFunc &documents = {});

// The folders output may go to: the temporary folder, the default and the
// chosen report folder, "Tallyvane" in the configuration folder, and the
// Desktop, Documents and Downloads folders of the home folder.
std::vector<std::filesystem::path> serviceOutputRoots(const DocumentsFolderFunc &documents = {});

// Whether the path lies in one of the system folders.
bool isBlockedSystemOutputPath(const std::filesystem::path &path);

// Whether the path is the root or lies below it, both made canonical.
bool isPathWithin(const std::filesystem::path &path, const std::filesystem::path &root);

// The absolute path with every link resolved through its nearest existing
// element, the missing rest appended; "Tallyvane paths cannot use symbolic
// links" when that element is itself a link.
[[nodiscard]] base::Result<std::filesystem::path> canonicalServicePath(
    const std::filesystem::path &path);

// "symbolic links are not allowed for Tallyvane output or state: %s" for
// the path or the first folder above it that is a symbolic link.
[[nodiscard]] base::Status rejectLinkAncestors(const std::filesystem::path &path);

// Refuses an open file that is a link or has more than one name.
[[nodiscard]] base::Status validateSensitiveFile(const platform::File &file);

// "2026-12-14 2031 LABEL NAME.ext" in `folder`, stamped with `now` in local
// time and made a safe file name, or "... (N).ext" with N from 2 to 999 when
// that is taken. When every one is taken: "no free file name for %s in %s";
// an existing file is never handed out.
[[nodiscard]] base::Result<std::filesystem::path> defaultExportPath(
    const std::filesystem::path &folder, std::string_view label, std::string_view name,
    std::string_view extension, base::SysTime now);

// Whether anything (a dangling link included) is at the path; a look-up
// that fails for another reason counts as taken.
bool exportPathTaken(const std::filesystem::path &path);

// A short name for a list of paths: the one path's name, the common
// folder's name, or "FIRST and N more".
std::string pathsName(const std::vector<std::string> &paths);

// The last element of the path; empty for the root.
std::string exportBaseName(std::string_view path);

// The path made absolute and clean, without a trailing separator.
std::filesystem::path cleanAbsolute(const std::filesystem::path &path);
std::filesystem::path cleanPath(const std::filesystem::path &path);

}  // namespace tallyvane::appliance
