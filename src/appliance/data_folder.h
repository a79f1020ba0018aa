// Where the programs keep their per-user state: the data folder (worked out
// on every call, never cached), the archive store and the preferences file
// inside it, and the report folders reports go to when nobody names one.
#pragma once

#include <filesystem>
#include <functional>

#include "base/error.h"

namespace tallyvane::appliance {

// The environment variable that names the data folder itself.
inline constexpr const char *kDataDirVariable = "TALLYVANE_APPLIANCE_DATA_DIR";

// $TALLYVANE_APPLIANCE_DATA_DIR (trimmed) when it is not blank; else
// "Tallyvane" in the user's configuration folder, or in the temporary
// folder when there is none.
std::filesystem::path defaultApplianceDataDir();
// Makes a relative $TALLYVANE_APPLIANCE_DATA_DIR absolute against the
// working folder, in the process's environment. Called once at start-up,
// before anything reads the data folder, so the store, the preferences and
// the environment of scheduled tasks (which run in another folder) all name
// the same folder.
void settleDataDirVariable();
// The archive store's root: "archive" in the data folder.
std::filesystem::path DefaultArchiveDataDir();
// The file holding the app preferences: the settings file of the hashing
// core in portable mode without the variable, else "config.yaml" in the
// data folder.
std::filesystem::path appConfigPath();

// The user's Documents folder.
[[nodiscard]] base::Result<std::filesystem::path> userDocumentsFolder();
// Finds the user's Documents folder; every function taking one uses
// userDocumentsFolder when it is empty. The facade passes its own (Hooks).
using DocumentsFolderFunc = std::function<base::Result<std::filesystem::path>()>;

// "Tallyvane Reports" in the documents folder `documents` gives, else
// "Reports" in the data folder.
std::filesystem::path defaultReportFolder(const DocumentsFolderFunc &documents = {});

}  // namespace tallyvane::appliance
