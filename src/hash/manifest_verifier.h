// Verifying a folder against a checksum list: every listed file is hashed
// again beneath the base folder and each difference becomes one problem line.
// Files on disk that the list does not name are not looked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hash/manifest.h"

namespace tallyvane::hash {

// The counts and problem lines of one verification. `error` is set only
// when the verification could not run at all or was cancelled; counts and
// lines gathered before a cancellation are kept.
struct ManifestVerification {
  int64_t total = 0;  // distinct paths in the list
  int64_t passed = 0;
  int64_t mismatched = 0;
  int64_t missing = 0;
  int64_t unreadable = 0;
  // "MISSING: path", "UNREADABLE: path: reason", "MISMATCH: path [algorithm]"
  std::vector<std::string> problems;
  std::optional<base::Error> error;
};

// Verifies the folder `base` against the list read from `list`.
ManifestVerification VerifyManifestContext(const base::Context& ctx, ByteSource& list,
                                           const std::string& base);

// Verifies against the list file at `list_path`; an empty or blank `base`
// means the folder that holds the list.
ManifestVerification VerifyManifestFromFileContext(const base::Context& ctx,
                                                   const std::filesystem::path& list_path,
                                                   const std::string& base);

// True when the path's file information can be read (links followed).
bool FileExists(const std::filesystem::path& path);

}  // namespace tallyvane::hash
