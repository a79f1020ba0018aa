/*
 * Each checksum-list entry the commands call returns at once with a failure; none of them reads or
 * writes a file or uses its arguments.
 */
#include "cli/core.h"

namespace tallyvane::cli::core {
namespace {

// Builds the message of those failures: the named feature followed by "is not available yet", as
// in "checksum-list reading is not available yet".
base::Error Unavailable(std::string_view what) {
  return base::Error(std::string(what) + " is not available yet");
}

}  // namespace

base::Status WriteManifestToFileContext(const base::Context&, const std::filesystem::path&,
                                        const std::vector<Algorithm>&, bool,
                                        const std::filesystem::path&) {
  return base::Fail(Unavailable("checksum-list writing"));
}

base::Result<ManifestHeader> ValidateManifestFileFromPath(const std::filesystem::path&) {
  return base::Fail(Unavailable("checksum-list reading"));
}

base::Result<VerifyCounts> VerifyManifestFromFileContext(const base::Context&,
                                                         const std::filesystem::path&,
                                                         const std::string&) {
  return base::Fail(Unavailable("checksum-list verification"));
}

}  // namespace tallyvane::cli::core
