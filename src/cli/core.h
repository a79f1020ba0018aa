// What the commands use of the checksum-list core: writing, validating and
// verifying lists.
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

// Writes a checksum list of `folder` with the given algorithms, descending into subfolders when
// `recursive` is set, into the file `list`; only success or an error comes back.
[[nodiscard]] base::Status WriteManifestToFileContext(const base::Context& ctx,
                                                      const std::filesystem::path& folder,
                                                      const std::vector<Algorithm>& algorithms,
                                                      bool recursive,
                                                      const std::filesystem::path& list);

// What validating a list yields from its header: its version, when it was generated, its base
// path, its algorithms and whether it was made recursively.
struct ManifestHeader {
  std::string Version;
  std::string Generated;
  std::string BasePath;
  std::vector<Algorithm> Algorithms;
  bool Recursive = false;
};
[[nodiscard]] base::Result<ManifestHeader> ValidateManifestFileFromPath(
    const std::filesystem::path& list);

// The outcome of verifying a list: a count for each way a recorded file can end, plus the problem
// texts to show.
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
