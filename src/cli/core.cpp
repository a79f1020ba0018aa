#include "cli/core.h"

#include "hash/algorithm.h"
#include "hash/file.h"

namespace tallyvane::cli::core {
namespace {

base::Error Unavailable(std::string_view what) {
  return base::Error(std::string(what) + " is not available yet");
}

}  // namespace

base::Result<Algorithm> ParseAlgorithmStrict(std::string_view name) {
  return hash::ParseAlgorithmStrict(name);
}

base::Result<std::string> HashFileWithContext(const base::Context& ctx,
                                              const std::filesystem::path& path,
                                              const Algorithm& algorithm,
                                              const ProgressFunc& progress) {
  return hash::HashFileWithContext(ctx, algorithm, path, progress);
}

base::Result<std::map<Algorithm, std::string>> HashFileAlgorithmsContext(
    const base::Context& ctx, const std::vector<Algorithm>& algorithms,
    const std::filesystem::path& path) {
  return hash::HashFileAlgorithmsContext(ctx, algorithms, path);
}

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
