/*
 * Builds the facade's checksum-list and evidence-package operations on the hashing core and the
 * evidence exporter, and writes their responses as JSON. Generation and export follow the same
 * path: trim the request, give an empty output path a dated default name in the report folder,
 * pass it through resolveServiceOutputPath, create the parent folder, then call the writer.
 * Generation still returns the saved list's details when some items were unreadable, attached to
 * the error. Export re-reads the finished zip with the evidence verifier before it reports
 * success.
 */
#include "appliance/manifests.h"

#include <fmt/format.h>

#include "appliance/hash_service.h"
#include "appliance/output_policy.h"
#include "appliance/settings.h"
#include "base/format.h"
#include "evidence/export.h"
#include "evidence/verify.h"
#include "hash/manifest_verifier.h"
#include "hash/manifest_writer.h"
#include "platform/files.h"

namespace tallyvane::appliance {
namespace fs = std::filesystem;
namespace {

// Called only after the output policy has accepted the path, so a refused request creates no
// folders.
base::Status MakeParent(const fs::path &file) {
  return platform::MakeFolders(file.parent_path(), 0755);
}

// Counts one line, unless it is blank or a comment.
bool EntryLine(std::string_view line) {
  // The line is trimmed first, so an indented '#' line is still a comment and a line of spaces
  // counts as blank.
  std::string_view t = base::TrimSpace(line);
  return !t.empty() && t.front() != '#';
}

}  // namespace

void WriteJson(base::JsonWriter &w, const ManifestGenerateResponse &r, TimeText time) {
  w.BeginObject();
  w.Key("outputPath").String(r.OutputPath);
  w.Key("algorithms").Strings(r.Algorithms);
  w.Key("recursive").Bool(r.Recursive);
  w.Key("entries").Int(r.Entries);
  // The caller's time formatter renders the timestamp; the header defaults it to ResponseTime.
  w.Key("generatedAt").String(time(r.GeneratedAt));
  w.EndObject();
}

void WriteJson(base::JsonWriter &w, const ManifestVerifyResponse &r, TimeText time) {
  w.BeginObject();
  w.Key("manifestPath").String(r.ManifestPath);
  w.Key("basePath").String(r.BasePath);
  w.Key("valid").Bool(r.Valid);
  w.Key("totalFiles").Int(r.TotalFiles);
  w.Key("matchedFiles").Int(r.MatchedFiles);
  w.Key("mismatchedFiles").Int(r.MismatchedFiles);
  w.Key("missingFiles").Int(r.MissingFiles);
  w.Key("unreadableFiles").Int(r.UnreadableFiles);
  // When there are no problem lines, the "errors" key is left out rather than written as an empty
  // array.
  if (!r.Errors.empty()) w.Key("errors").Strings(r.Errors);
  w.Key("verifiedAt").String(time(r.VerifiedAt));
  w.EndObject();
}

void WriteJson(base::JsonWriter &w, const EvidenceExportResponse &r) {
  w.BeginObject();
  w.Key("outputPath").String(r.OutputPath);
  w.Key("files").Int(r.Files);
  // Unlike the other two responses, this one takes no TimeText and always uses the RFC 3339
  // formatter.
  w.Key("generatedAt").String(base::FormatRFC3339(r.GeneratedAt, true));
  w.EndObject();
}

base::Result<ManifestGenerateResponse> generateLocalManifestContext(
    const base::Context &ctx, std::string_view base_path, std::string_view output_path,
    const std::vector<std::string> &algorithms, bool recursive, const Hooks &hooks) {
  std::string base = base::TrimmedCopy(base_path);
  if (base.empty()) return base::Fail("manifest base path is required");
  auto info = platform::Stat(base);
  // A stat failure is returned unchanged, e.g. "stat /x/none: no such file or directory".
  if (!info) return base::Fail(info.error());
  if (!info->IsFolder()) return base::Fail("manifest base path must be a folder");
  // Rejects duplicates regardless of letter case, e.g. {"xxh64", "XXH64"}. An empty list is
  // accepted.
  auto parsed = strictAlgorithms(algorithms);
  if (!parsed) return base::Fail(parsed.error());

  std::string requested = base::TrimmedCopy(output_path);
  if (requested.empty()) {
    // With a 20:31 clock and base "/cards/A001", this gives "<report folder>/2026-12-14 2031
    // checksum list A001.txt", numbered " (2)" if taken.
    auto path = defaultExportPath(ReportFolder(hooks.documentsFolder), "checksum list",
                                  exportBaseName(base), ".txt", ExportTime(hooks));
    if (!path) return base::Fail(path.error());
    requested = path->string();
  }
  // The path is non-empty here, so the fallback argument is never used. ".txt" is appended when
  // missing, so "/x/list" becomes "/x/list.txt".
  auto output = resolveServiceOutputPath(requested, requested, ".txt", hooks.documentsFolder);
  if (!output) return base::Fail(output.error());
  if (auto made = MakeParent(*output); !made) return base::Fail(made.error());
  // A writer set in the hooks replaces the hashing core's writer.
  auto written = hooks.manifestWriter
                     ? hooks.manifestWriter(ctx, base, *parsed, recursive, *output)
                     : hash::WriteManifestToFileContext(ctx, base, *parsed, recursive, *output);
  // Only errors that ListInPlaceDespite accepts get past this point; any other failure returns
  // before the file is counted.
  if (!written && !hash::ListInPlaceDespite(written.error())) return base::Fail(written.error());
  // Entries counts the lines of the written file, one per file and algorithm: three files with two
  // algorithms give 6.
  ManifestGenerateResponse made{output->string(), *parsed, recursive, countManifestEntries(*output),
                                base::Now()};
  if (!written) {
    // The list was saved all the same: the failure says where.
    return base::Fail(base::Error::TypedWrap(written.error().Message(), made, written.error()));
  }
  return made;
}

base::Result<ManifestVerifyResponse> verifyManifestFile(const base::Context &ctx,
                                                        std::string_view manifest_path,
                                                        std::string_view base_path) {
  std::string list = base::TrimmedCopy(manifest_path);
  if (list.empty()) return base::Fail("manifest path is required");
  std::string base = base::TrimmedCopy(base_path);
  // With no base path, the files are looked up beside the list: "/cards/A001/list.txt" gives
  // "/cards/A001".
  if (base.empty()) base = cleanAbsolute(list).parent_path().string();
  hash::ManifestVerification v = hash::VerifyManifestFromFileContext(ctx, list, base);
  // Only an error from the verifier aborts. Mismatched, missing and unreadable files come back as
  // counts in a successful result.
  if (v.error) return base::Fail(*v.error);
  ManifestVerifyResponse r;
  r.ManifestPath = list;
  r.BasePath = base;
  r.TotalFiles = v.total;
  r.MatchedFiles = v.passed;
  r.MismatchedFiles = v.mismatched;
  r.MissingFiles = v.missing;
  r.UnreadableFiles = v.unreadable;
  r.Errors = v.problems;
  // An empty list is never valid. With total 2, passed 1 and mismatched 1, the result is false.
  r.Valid = v.total > 0 && v.passed == v.total && v.mismatched == 0 && v.missing == 0 &&
            v.unreadable == 0 && v.problems.empty();
  r.VerifiedAt = base::Now();
  return r;
}

base::Result<EvidenceExportResponse> exportEvidenceContext(const base::Context &ctx,
                                                           const EvidenceExportRequest &request,
                                                           const Hooks &hooks) {
  std::string requested = base::TrimmedCopy(request.OutputPath);
  if (requested.empty()) {
    auto path = defaultExportPath(ReportFolder(hooks.documentsFolder), "evidence",
                                  pathsName(request.TargetFiles), ".zip", ExportTime(hooks));
    if (!path) return base::Fail(path.error());
    requested = path->string();
  }
  auto output = resolveServiceOutputPath(requested, requested, ".zip", hooks.documentsFolder);
  if (!output) return base::Fail(output.error());
  if (auto made = MakeParent(*output); !made) return base::Fail(made.error());

  evidence::EvidenceContainer container = evidence::NewEvidenceContainer();
  for (const std::string &target : request.TargetFiles) {
    std::string t = base::TrimmedCopy(target);
    // Blank targets are dropped silently. A request left with nothing at all is refused by the
    // exporter itself.
    if (!t.empty()) container.AddTargetFile(t);
  }
  if (std::string m = base::TrimmedCopy(request.ManifestPath); !m.empty()) container.SetManifest(m);
  if (std::string r = base::TrimmedCopy(request.ReportPath); !r.empty()) container.SetReport(r);
  if (auto exported = container.ExportContext(ctx, *output); !exported) {
    return base::Fail(exported.error());
  }
  // The hook runs after the zip is written and before it is re-read, so a test can alter the bytes
  // on disk.
  if (hooks.evidenceWritten) hooks.evidenceWritten(*output);
  evidence::VerifyOutcome check = evidence::VerifyArchiveContext(ctx, *output);
  // A failed check returns an error but does not remove the package from disk.
  if (check.Err || !check.Result.Valid) {
    std::string why = check.Err ? check.Err->Message() : "the package is not valid";
    return base::Fail(fmt::format("exported package failed independent verification: {}", why));
  }
  // The file count comes from the verifier's reading of the zip, so two targets plus the README
  // give 3.
  return EvidenceExportResponse{output->string(), check.Result.Files, base::Now()};
}

int64_t countManifestEntries(const fs::path &path) {
  auto file = platform::OpenRegular(path);
  if (!file) return 0;
  constexpr size_t kMaxLine = 64 * 1024;
  int64_t count = 0;
  std::string line;
  std::vector<uint8_t> buf(64 * 1024);
  // Reads in 64 KiB chunks. A line is accumulated across chunk boundaries until its '\n'.
  for (;;) {
    auto n = file->Read(buf);
    // Both end of file and a read error stop reading; the entries counted so far are kept.
    if (!n || *n == 0) break;
    for (size_t i = 0; i < *n; ++i) {
      char c = static_cast<char>(buf[i]);
      if (c != '\n') {
        line += c;
        // One over-long line ends the count: it and every later line are not counted.
        if (line.size() > kMaxLine) return count;
        continue;
      }
      if (EntryLine(line)) ++count;
      line.clear();
    }
  }
  // Counts a last line that has no trailing newline.
  if (EntryLine(line)) ++count;
  return count;
}

}  // namespace tallyvane::appliance
