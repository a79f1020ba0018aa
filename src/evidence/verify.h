// Independent check of an evidence package: trusts nothing but the ZIP file,
// reads its inventory strictly and hashes every member the inventory lists
// again, so a package that was altered, truncated, padded with members or
// built by another tool fails with a precise reason. It shows content
// integrity only; who made the package is never established.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "evidence/inventory.h"

namespace tallyvane::evidence {

struct VerificationResult {
  bool Valid = false;  // every check passed
  int64_t Files = 0;   // inventory entries whose member matched
  int64_t Bytes = 0;   // bytes of those members
  std::string Authenticity = "not_verified";
  // As read from the package; empty when it was not read.
  evidence::Inventory Inventory;
};

// Keys valid, files, bytes, authenticity, inventory.
void WriteJson(base::JsonWriter& w, const VerificationResult& result);

// The result and, when a check failed or the context ended, the error of
// the first failure; the result then holds what was established so far.
struct VerifyOutcome {
  VerificationResult Result;
  std::optional<base::Error> Err;
};

// Checks the package at `path`. Errors, in the order of the checks: the ZIP
// reader's ("zip: not a valid zip file", a local header that disagrees with
// the central directory, members whose bytes overlap), a safeArchiveName
// error of a
// member, "duplicate archive member %q" (equal ignoring case), "archive
// contains a non-regular entry %q", "evidence inventory is missing",
// "evidence inventory exceeds 16 MiB", the JSON reading error (an inventory
// nested too deep included), "invalid
// trailing inventory data: ...", "unsupported or incomplete evidence
// inventory", "archive member count does not match inventory", a
// safeArchiveName error of an entry, "duplicate or self-referential
// inventory entry %q", "missing inventory member %q", "size mismatch for
// %q", "invalid SHA-256 for %q", an error opening the member, "read archive
// member %q: REASON" (including a CRC-32 mismatch and cancellation),
// "content hash mismatch for %q", and the context's error.
VerifyOutcome VerifyArchiveContext(const base::Context& ctx, const std::filesystem::path& path);

}  // namespace tallyvane::evidence
