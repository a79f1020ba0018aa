// What the commands use of the hashing core, in one place: algorithm names,
// file hashing with progress, and writing, validating and verifying checksum
// lists. Each function forwards to the core's own operation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tallyvane::cli::core {

using Algorithm = std::string;
// (bytes done, bytes total)
using ProgressFunc = std::function<void(int64_t, int64_t)>;

[[nodiscard]] base::Result<Algorithm> ParseAlgorithmStrict(std::string_view name);

// One algorithm, one read; `progress` may be empty.
[[nodiscard]] base::Result<std::string> HashFileWithContext(const base::Context& ctx,
                                                            const std::filesystem::path& path,
                                                            const Algorithm& algorithm,
                                                            const ProgressFunc& progress);
// Several algorithms in one read, without progress.
[[nodiscard]] base::Result<std::map<Algorithm, std::string>> HashFileAlgorithmsContext(
    const base::Context& ctx, const std::vector<Algorithm>& algorithms,
    const std::filesystem::path& path);

[[nodiscard]] base::Status WriteManifestToFileContext(const base::Context& ctx,
                                                      const std::filesystem::path& folder,
                                                      const std::vector<Algorithm>& algorithms,
                                                      bool recursive,
                                                      const std::filesystem::path& list);

struct ManifestHeader {
  std::string Version;
  std::string Generated;
  std::string BasePath;
  std::vector<Algorithm> Algorithms;
  bool Recursive = false;
};
[[nodiscard]] base::Result<ManifestHeader> ValidateManifestFileFromPath(
    const std::filesystem::path& list);

struct VerifyCounts {
  int total = 0;
  int matched = 0;
  int mismatched = 0;
  int missing = 0;
  int unreadable = 0;
  std::vector<std::string> problems;
};
// An empty `base` means the folder of the list's absolute path.
[[nodiscard]] base::Result<VerifyCounts> VerifyManifestFromFileContext(
    const base::Context& ctx, const std::filesystem::path& list, const std::string& base);

}  // namespace tallyvane::cli::core
