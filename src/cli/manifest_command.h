// Checksum lists: writing, verifying and validating them, and `verify` of
// one file against one expected hash.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/command.h"

namespace tallyvane::cli {

base::Status handleManifestGenerate(Invocation& inv, const std::string& name);
base::Status handleManifestVerify(Invocation& inv, const std::string& path);
base::Status handleManifestValidate(Invocation& inv, const std::string& path);
base::Status handleVerify(Invocation& inv);

}  // namespace tallyvane::cli
