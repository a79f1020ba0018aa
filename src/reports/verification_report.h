// The reports of an ASC MHL verification, a checksum-list verification and
// a plain checksum listing. A verification report lists only the files with
// problems and says whether every recorded file matched; a listing compares
// nothing and says so. The builders never touch the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "mhl/result.h"
#include "reports/report.h"

namespace tallyvane::reports {

// The report of verifying an ASC MHL history, a stand-alone ASC MHL manifest
// or an MHL 1.1 hash list. With a result `err` is not looked at; without one
// the report says why nothing was verified. Never fails.
Report FromMHLVerify(const mhl::VerifyResult* result, const std::optional<base::Error>& err,
                     const Details& details);

// The counts a checksum-list verification hands to its report.
struct ManifestCounts {
  int64_t Total = 0;
  int64_t Passed = 0;
  int64_t Mismatched = 0;
  int64_t Missing = 0;
  int64_t Unreadable = 0;
};

// The report of verifying a checksum list from the verifier's counts and
// problem lines ("MISMATCH: path [algorithm]", "MISSING: path",
// "UNREADABLE: path: reason"). `folder` may be empty. Never fails.
Report FromManifestVerify(const ManifestCounts& counts, const std::vector<std::string>& lines,
                          const std::optional<base::Error>& err, std::string_view list_path,
                          std::string_view folder, const std::vector<std::string>& algorithms,
                          const Details& details);

// The report of a plain checksum listing. Fails with "cannot report zero
// hash results" for no rows and "missing digest for result N" (1-based) for
// the first row without a digest.
[[nodiscard]] base::Result<Report> FromHashList(const std::vector<HashRow>& rows,
                                                const Details& details);
// The same over rows whose texts the caller keeps.
[[nodiscard]] base::Result<Report> FromHashRowViews(std::span<const HashRowView> rows,
                                                    const Details& details);

// One problem line of the checksum-list verifier as a path (possibly empty)
// and a sentence.
std::pair<std::string, std::string> splitManifestError(std::string_view line);

// The deepest folder name all paths share (letter case aside), or empty.
std::string commonFolder(const std::vector<std::string>& paths);

}  // namespace tallyvane::reports
