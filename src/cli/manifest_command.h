// Checksum lists: writing, verifying and validating them, and `verify` of
// one file against one expected hash.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

[[nodiscard]] base::Status handleManifestGenerate(Invocation& inv, const std::string& name);
[[nodiscard]] base::Status handleManifestVerify(Invocation& inv, const std::string& path);
[[nodiscard]] base::Status handleManifestValidate(Invocation& inv, const std::string& path);
[[nodiscard]] base::Status handleVerify(Invocation& inv);

}  // namespace tallyvane::cli
