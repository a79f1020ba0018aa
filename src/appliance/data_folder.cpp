/*
 * Works out the per-user data folder on every call, from the trimmed environment variable or else
 * the platform's configuration or temporary folder, and builds the archive root, the preferences
 * file and the default report folder from it. settleDataDirVariable rewrites a relative variable
 * as an absolute, normalized path in the environment, so later calls give the same folder even if
 * the working folder changes.
 */
#include "appliance/data_folder.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/format.h"
#include "config/config.h"
#include "platform/user_folders.h"

namespace tallyvane::appliance {
namespace {

// An unset variable and a blank or all-space value both give an empty string, and callers treat
// either as "not named".
std::string TrimmedVariable(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(base::TrimSpace(value));
}

}  // namespace

std::filesystem::path defaultApplianceDataDir() {
  std::string named = TrimmedVariable(kDataDirVariable);
  if (!named.empty()) return named;
  std::filesystem::path base = platform::ConfigHome();
  // Without a configuration folder the data lands in the temporary folder, e.g. "<tmp>/Tallyvane".
  if (base.empty()) base = platform::TempDir();
  return base / "Tallyvane";
}

void settleDataDirVariable() {
  std::string named = TrimmedVariable(kDataDirVariable);
  // An unset variable and an absolute value are left untouched; only a relative one is rewritten.
  if (named.empty() || std::filesystem::path(named).is_absolute()) return;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(named, ec);
  if (ec) return;  // no working folder: the value stays as given
  // With the working folder /home/u, "data/../x" becomes "/home/u/x".
  abs = abs.lexically_normal();
  // Trailing separators are stripped; the size check keeps a bare "/" intact.
  std::string text = abs.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  setenv(kDataDirVariable, text.c_str(), 1);
}

std::filesystem::path DefaultArchiveDataDir() { return defaultApplianceDataDir() / "archive"; }

std::filesystem::path appConfigPath() {
  // A named data folder always wins over portable mode, and a blank portable path falls back to
  // the data folder.
  if (TrimmedVariable(kDataDirVariable).empty() && config::IsPortableMode()) {
    auto path = config::GetConfigPath();
    if (path && !base::TrimSpace(path->string()).empty()) return *path;
  }
  return defaultApplianceDataDir() / "config.yaml";
}

base::Result<std::filesystem::path> userDocumentsFolder() { return platform::DocumentsDir(); }

std::filesystem::path defaultReportFolder(const DocumentsFolderFunc &documentsFolder) {
  auto documents = documentsFolder ? documentsFolder() : userDocumentsFolder();
  // A failed or blank Documents lookup falls back to "Reports" in the data folder.
  if (documents && !base::TrimSpace(documents->string()).empty()) {
    return *documents / "Tallyvane Reports";
  }
  return defaultApplianceDataDir() / "Reports";
}

}  // namespace tallyvane::appliance
