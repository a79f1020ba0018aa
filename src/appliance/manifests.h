// Checksum lists and evidence packages through the facade: the request
// checks, default export names and output policy around the hashing core's
// checksum-list writer and verifier and the evidence exporter, and the
// independent check of every package right after it was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "appliance/hash_service.h"
#include "appliance/hooks.h"
#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_value.h"
#include "hash/algorithm.h"

namespace tallyvane::appliance {

struct ManifestGenerateRequest {
  std::string BasePath;
  std::string OutputPath;  // may be empty: a default name in the report folder
  std::vector<std::string> Algorithms;
  bool Recursive = false;
};

struct ManifestGenerateResponse {
  std::string OutputPath;  // clean absolute path
  std::vector<std::string> Algorithms;
  bool Recursive = false;
  int64_t Entries = 0;
  base::SysTime GeneratedAt{};
};

struct ManifestVerifyRequest {
  std::string ManifestPath;
  std::string BasePath;  // empty: the folder holding the list
};

struct ManifestVerifyResponse {
  std::string ManifestPath;
  std::string BasePath;
  bool Valid = false;
  int64_t TotalFiles = 0;
  int64_t MatchedFiles = 0;
  int64_t MismatchedFiles = 0;
  int64_t MissingFiles = 0;
  int64_t UnreadableFiles = 0;
  std::vector<std::string> Errors;
  base::SysTime VerifiedAt{};
};

struct EvidenceExportRequest {
  std::string OutputPath;  // may be empty: a default name in the report folder
  std::vector<std::string> TargetFiles;
  std::string ManifestPath;
  std::string ReportPath;
};

struct EvidenceExportResponse {
  std::string OutputPath;
  int64_t Files = 0;
  base::SysTime GeneratedAt{};
};

void WriteJson(base::JsonWriter &w, const ManifestGenerateResponse &r,
               TimeText time = ResponseTime);
void WriteJson(base::JsonWriter &w, const ManifestVerifyResponse &r, TimeText time = ResponseTime);
void WriteJson(base::JsonWriter &w, const EvidenceExportResponse &r);

// Readers of the page's requests, as DecodeHashRequest (hash_service.h).
[[nodiscard]] base::Result<ManifestGenerateRequest> DecodeManifestGenerateRequest(
    const base::JsonValue &v);
[[nodiscard]] base::Result<ManifestVerifyRequest> DecodeManifestVerifyRequest(
    const base::JsonValue &v);
[[nodiscard]] base::Result<EvidenceExportRequest> DecodeEvidenceExportRequest(
    const base::JsonValue &v);

// Writes the checksum list of a folder through the hooks' writer, by
// default in the report folder of the hooks' documents folder. A list with
// unreadable items is written but reported as a failure, which carries the
// saved list as a ManifestGenerateResponse (As<ManifestGenerateResponse>()).
[[nodiscard]] base::Result<ManifestGenerateResponse> generateLocalManifestContext(
    const base::Context &ctx, std::string_view base_path, std::string_view output_path,
    const std::vector<std::string> &algorithms, bool recursive, const Hooks &hooks = {});

// Verifies a checksum list; problems found are counts and lines, not errors.
[[nodiscard]] base::Result<ManifestVerifyResponse> verifyManifestFile(
    const base::Context &ctx, std::string_view manifest_path, std::string_view base_path);

// Exports an evidence package and checks it independently; a package that
// fails the check stays on disk and is reported as a failure.
[[nodiscard]] base::Result<EvidenceExportResponse> exportEvidenceContext(
    const base::Context &ctx, const EvidenceExportRequest &request, const Hooks &hooks = {});

// Lines of the list that are neither blank nor comments; 0 when it cannot
// be opened. A line longer than 64 KiB ends the count.
int64_t countManifestEntries(const std::filesystem::path &path);

}  // namespace tallyvane::appliance
