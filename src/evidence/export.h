// Evidence package export: the chosen files, an optional checksum list and
// an optional report, packed into one ZIP with a README.txt and an
// inventory.json of sizes and SHA-256 digests. The package is written to a
// temporary file beside the output and moved onto the output name only when
// complete, and every input is read once, checked before and after, so a
// package never holds a file that changed while it was packed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "safeio/tempfile.h"

namespace tallyvane::evidence {

// Prefix of the temporary name, followed by 32 hex digits and ".tmp".
inline constexpr std::string_view kTempPrefix = safeio::kEvidenceTemp.prefix;

// What a package is to hold. The setters check nothing; the export does.
struct EvidenceContainer {
  // When the container was made; the package's generation time. None
  // means the time of the export.
  std::optional<base::SysTime> Timestamp;
  std::vector<std::string> TargetFiles;  // in package order
  std::string ManifestPath;              // empty for none
  std::string ReportPath;                // empty for none

  void AddTargetFile(std::string path) { TargetFiles.push_back(std::move(path)); }
  void SetManifest(std::string path) { ManifestPath = std::move(path); }
  void SetReport(std::string path) { ReportPath = std::move(path); }

  // Writes the package to `output`, replacing a regular file there; the
  // output's folder must exist. On any failure, cancellation included, the
  // output name is left as it was and no temporary file remains, except
  // when only the flush of the folder after the rename fails: the package
  // then stays in place and the error is safeio's WrittenNotFlushedError.
  // Leftovers of killed exports in the folder are removed first. Errors:
  //   "invalid output name: ..." (the base name breaks safeArchiveName),
  //   "evidence output cannot also be an input: PATH",
  //   "evidence output aliases an input: PATH" (same device and inode),
  //   a safeArchiveName error for the name an input would get inside,
  //   "evidence input \"PATH\": REASON" (REASON: "source must be a regular
  //     file, not a directory or symbolic link", "source directory may not
  //     traverse symbolic links or junctions", "source parent must be a
  //     directory", "file name is not valid UTF-8", or the system's
  //     look-up error),
  //   "select at least one file, manifest or report to package",
  //   "evidence destination must be a regular file",
  //   "evidence input changed before copying: PATH",
  //   "copy evidence input \"PATH\": REASON" (reading or packing failed,
  //     or the context ended meanwhile),
  //   "evidence input changed while copying: PATH",
  //   the context's error, or a system error of the output's folder.
  [[nodiscard]] base::Status ExportContext(const base::Context& ctx,
                                           const std::filesystem::path& output) const;
};

// A container stamped with the current time and nothing to package yet.
EvidenceContainer NewEvidenceContainer();

// Points in the export that tests use to change an input at the worst
// moment. Process-wide; empty by default.
struct ExportHooks {
  // After the inputs were checked, before `source` is opened for copying.
  std::function<void(const std::string& source)> before_copy;
  // After each block of `source` went into the archive.
  std::function<void(const std::string& source, int64_t copied)> after_block;
};
ExportHooks& Hooks();

}  // namespace tallyvane::evidence
