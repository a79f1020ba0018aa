// Reports through the facade: a request names what to report on (hashes, a
// checksum-list verification or an ASC MHL verification), the formats, and
// one output file or a report folder. The page's requests are held to the
// output policy; the command line's output file is trusted as typed and
// only its folder is checked. A report never overwrites one of its inputs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appliance/hash_service.h"
#include "appliance/hooks.h"
#include "appliance/settings.h"
#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_value.h"
#include "mhl/result.h"
#include "reports/report.h"

namespace tallyvane::appliance {

// What a report covers, and its text in requests and responses.
enum class ReportKind { Hashes, Checksums, MHL };
// "hashes", "checksums", "mhl".
std::string_view Text(ReportKind kind);
// The kind a request names: trimmed, compared exactly, blank meaning
// hashes; none for any other text.
std::optional<ReportKind> ParseReportKind(std::string_view text);

struct ReportRequest {
  std::string Kind;  // as sent; see ParseReportKind
  std::string Path;
  std::vector<std::string> Paths;
  bool Recursive = false;
  std::string Text;
  std::vector<std::string> Algorithms;
  std::string Target;
  std::string ManifestPath;
  std::string BasePath;
  std::string Format;
  std::vector<std::string> Formats;
  std::string OutputPath;    // blank: saved in a folder
  std::string OutputFolder;  // blank: the report folder
  JobDetails Details;
};

struct ReportResponse {
  ReportKind Kind = ReportKind::Hashes;
  std::string OutputPath;  // the first file written
  std::vector<std::string> OutputPaths;
  std::string Format;
  std::vector<std::string> Formats;
  reports::Verdict Verdict;
  std::vector<HashResult> Results;  // hashes reports only
  base::SysTime GeneratedAt{};
};

void WriteJson(base::JsonWriter &w, const ReportResponse &response, TimeText time = ResponseTime);
// The page's report request, as DecodeHashRequest (hash_service.h).
[[nodiscard]] base::Result<ReportRequest> DecodeReportRequest(const base::JsonValue &v);

// The command line's form: the output file is trusted as typed (an
// extension is appended when missing), only its folder is checked.
[[nodiscard]] base::Result<ReportResponse> WriteReport(const base::Context &ctx,
                                                       const HashService &hashes,
                                                       const ReportRequest &request);

// Runs the work, builds the report and saves it; `trusted` is false for the
// page, whose output file must pass the output policy.
// The report folder and the output policy's roots lie in the hooks'
// documents folder. When one format of several fails to save, the error
// carries the response with the files that were saved:
// error().As<ReportResponse>().
[[nodiscard]] base::Result<ReportResponse> writeReport(const base::Context &ctx,
                                                       const HashService &hashes, bool trusted,
                                                       const ReportRequest &request,
                                                       const Hooks &hooks = {});

// The canonical formats, first of each kind kept; "pdf" when none is named.
[[nodiscard]] base::Result<std::vector<std::string>> reportFormats(const ReportRequest &request);

struct HashedInputs {
  std::vector<HashResult> Results;
  std::vector<std::string> Inputs;  // the file or the batch's paths, as named
};
[[nodiscard]] base::Result<HashedInputs> reportHashes(const base::Context &ctx,
                                                      const HashService &hashes,
                                                      const ReportRequest &request);

// The name of the one folder a hashes report covers, or empty.
std::string singleFolderName(const ReportRequest &request);

// The absolute folder, unless it is a system folder or lies among the
// program's own state (its "Reports", "reports" and "exports" folders
// aside).
[[nodiscard]] base::Result<std::filesystem::path> checkReportFolder(
    const std::filesystem::path &folder);

// What a report was made from, for the check that it replaces none of it.
struct ReportInputs {
  // The files and folders the request named.
  std::vector<std::string> Given;
  // The files checked: with no folder, the absolute paths a listing hashed
  // inside the named folders; with a folder, the paths relative to it (those
  // of a checksum list).
  std::vector<std::string> Files;
  // A folder whose files were checked; with no files named, every file in
  // it counts as checked.
  std::string Folder;
};

// Refuses an output file that is one of the inputs, a file checked inside
// one, or another name of one of them.
[[nodiscard]] base::Status validateReportDestination(const std::filesystem::path &output,
                                                     const ReportInputs &inputs, bool trusted,
                                                     const DocumentsFolderFunc &documents = {});

// The ASC MHL engine's progress handed to the context's whole-job progress.
mhl::ProgressFunc mhlProgress(const base::Context &ctx);

}  // namespace tallyvane::appliance
