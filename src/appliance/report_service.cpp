/*
 * Builds hash, checksum-list or MHL verification reports and saves them where a request asks.
 * writeReport parses the formats and kind and settles the destination: one file, or a folder for
 * several formats. One of BuildHashes, BuildChecksums or BuildMHL then builds the report and
 * records in ReportInputs what it read, and validateReportDestination checks the output against
 * those inputs before reports::Save or SaveReportFiles writes it. The trusted flag separates
 * command-line paths, followed as typed and checked through checkReportFolder, from paths a page
 * or script supplies, which must pass the output policy. A failed save that left files on disk
 * returns an error carrying the response with those paths.
 */
#include "appliance/report_service.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "appliance/data_folder.h"
#include "appliance/output_policy.h"
#include "base/format.h"
#include "hash/manifest_reader.h"
#include "hash/manifest_verifier.h"
#include "mhl/standalone.h"
#include "platform/files.h"
#include "reports/save.h"
#include "reports/verification_report.h"
#include "reports/writers.h"
#include "safeio/stable.h"
#include "safeio/tempfile.h"

namespace tallyvane::appliance {
namespace fs = std::filesystem;
namespace {

// ASCII case folding only, so "LIST.PDF" counts as ending in ".pdf" and gets no second extension.
bool EndsWithNoCase(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() &&
         base::AsciiLower(s.substr(s.size() - suffix.size())) == base::AsciiLower(suffix);
}

// A built report and what it was made from.
struct Built {
  reports::Report Report;
  ReportInputs Inputs;
  std::vector<HashResult> Results;
};

// The job name defaults to the name of a single hashed folder. rows is cleared before the results
// are moved into built, because its entries were built from them.
base::Result<Built> BuildHashes(const base::Context &ctx, const HashService &hashes,
                                const ReportRequest &request, reports::Details details) {
  auto hashed = reportHashes(ctx, hashes, request);
  if (!hashed) return base::Fail(hashed.error());
  if (details.JobName.empty()) details.JobName = singleFolderName(request);
  std::vector<reports::HashRowView> rows;
  rows.reserve(hashed->Results.size());
  for (const HashResult &r : hashed->Results) {
    rows.push_back({r.Source, r.Algorithm, r.Value, r.Bytes});
  }
  auto report = reports::FromHashRowViews(rows, details);
  if (!report) return base::Fail(report.error());
  rows = {};
  Built built{std::move(*report), {std::move(hashed->Inputs), {}, {}}, std::move(hashed->Results)};
  // Files gets each hashed source except "text", skipping only a repeat of the previous entry:
  // sources a, a, b (one file under two algorithms, then another) give a, b.
  for (const HashResult &r : built.Results) {
    if (r.Source != "text" &&
        (built.Inputs.Files.empty() || built.Inputs.Files.back() != r.Source)) {
      built.Inputs.Files.push_back(r.Source);
    }
  }
  return built;
}

// The base folder defaults to the folder holding the list. The list's header is validated before
// any listed file is read, and cancellation is checked before the verification error, so a
// cancelled run reports the cancellation.
base::Result<Built> BuildChecksums(const base::Context &ctx, const ReportRequest &request,
                                   reports::Details details) {
  std::string list = base::TrimmedCopy(request.ManifestPath);
  if (list.empty()) return base::Fail("choose the checksum list to verify");
  std::string folder = base::TrimmedCopy(request.BasePath);
  if (folder.empty()) folder = cleanAbsolute(list).parent_path().string();
  auto header = hash::ValidateManifestFileFromPath(list);
  if (!header) return base::Fail(header.error());
  hash::ManifestVerification v = hash::VerifyManifestFromFileContext(ctx, list, folder);
  if (auto done = ctx.Check(); !done) return base::Fail(done.error());
  if (v.error) return base::Fail(*v.error);
  details.CompletedAt = base::Now();
  reports::ManifestCounts counts{v.total, v.passed, v.mismatched, v.missing, v.unreadable};
  reports::Report report = reports::FromManifestVerify(counts, v.problems, std::nullopt, list,
                                                       folder, header->Algorithms, details);
  // The listed files, so that no report is saved over one of them.
  ReportInputs inputs{{list}, {}, {}};
  // The list is read and parsed again only to name its entries; if either step fails, only the
  // list itself is protected and Folder stays empty.
  if (auto text = safeio::ReadFileShared(list)) {
    hash::StringSource source(std::move(*text));
    if (auto parsed = hash::parseManifest(source)) {
      inputs.Folder = folder;
      for (hash::ManifestEntry &e : parsed->entries) {
        if (inputs.Files.empty() || inputs.Files.back() != e.Path)
          inputs.Files.push_back(std::move(e.Path));
      }
    }
  }
  return Built{std::move(report), std::move(inputs), {}};
}

// When the target is a folder it becomes Folder with no Files named, which
// validateReportDestination takes to mean that any existing file inside it is an input.
base::Result<Built> BuildMHL(const base::Context &ctx, const ReportRequest &request,
                             reports::Details details) {
  std::string target = base::TrimmedCopy(request.Target);
  if (target.empty()) return base::Fail("choose the folder or .mhl file to verify");
  auto result = mhl::Verify(ctx, target, base::TrimmedCopy(request.BasePath), mhlProgress(ctx));
  if (auto done = ctx.Check(); !done) return base::Fail(done.error());
  if (!result) return base::Fail(result.error());
  details.CompletedAt = base::Now();
  // Every file inside a verified folder was looked at: recorded, new or
  // ignored, none may be replaced by the report.
  ReportInputs inputs{{target}, {}, {}};
  if (auto info = platform::Stat(target); info && info->IsFolder()) inputs.Folder = target;
  return Built{reports::FromMHLVerify(&*result, std::nullopt, details), std::move(inputs), {}};
}

// Whether the path lies in any of the named subfolders of root.
bool WithinAnyOf(const fs::path &path, const fs::path &root,
                 std::initializer_list<const char *> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char *name) { return isPathWithin(path, root / name); });
}

}  // namespace

// Hashes, and any value outside the enumeration, leave the switch and give "hashes".
std::string_view Text(ReportKind kind) {
  switch (kind) {
    case ReportKind::Checksums:
      return "checksums";
    case ReportKind::MHL:
      return "mhl";
    case ReportKind::Hashes:
      break;
  }
  return "hashes";
}

// A blank kind means hashes; otherwise the trimmed text must match a kind's name exactly, case
// included.
std::optional<ReportKind> ParseReportKind(std::string_view text) {
  std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return ReportKind::Hashes;
  for (ReportKind k : {ReportKind::Hashes, ReportKind::Checksums, ReportKind::MHL}) {
    if (Text(k) == trimmed) return k;
  }
  return std::nullopt;
}

// details is written only when present, and generatedAt is formatted by the caller's time
// function.
void WriteJson(base::JsonWriter &w, const ReportResponse &r, TimeText time) {
  w.BeginObject();
  w.Key("kind").String(Text(r.Kind));
  w.Key("outputPath").String(r.OutputPath);
  w.Key("outputPaths").Strings(r.OutputPaths);
  w.Key("format").String(r.Format);
  w.Key("formats").Strings(r.Formats);
  w.Key("verdict").BeginObject();
  w.Key("outcome").String(r.Verdict.Outcome);
  w.Key("word").String(r.Verdict.Word);
  w.Key("headline").String(r.Verdict.Headline);
  if (!r.Verdict.Details.empty()) w.Key("details").Strings(r.Verdict.Details);
  w.EndObject();
  w.Key("results").BeginArray();
  for (const HashResult &h : r.Results) WriteJson(w, h);
  w.EndArray();
  w.Key("generatedAt").String(time(r.GeneratedAt));
  w.EndObject();
}

// The command-line entry: trusted, with default hooks.
base::Result<ReportResponse> WriteReport(const base::Context &ctx, const HashService &hashes,
                                         const ReportRequest &request) {
  return writeReport(ctx, hashes, true, request);
}

// An unknown kind is not refused here: it surfaces later as the initial failure of built, after
// the destination has been settled.
base::Result<ReportResponse> writeReport(const base::Context &ctx, const HashService &hashes,
                                         bool trusted, const ReportRequest &request,
                                         const Hooks &hooks) {
  auto formats = reportFormats(request);
  if (!formats) return base::Fail(formats.error());
  std::optional<ReportKind> kind = ParseReportKind(request.Kind);

  std::string output = base::TrimmedCopy(request.OutputPath);
  fs::path folder;
  if (!output.empty()) {
    // A single output file can hold only one format.
    if (formats->size() > 1) {
      return base::Fail(
          "one output file holds one format; choose a folder to "
          "save several formats");
    }
    // The name of a folder is no report file: neither "DIR/.pdf" inside it
    // nor "DIR.pdf" beside it is what was asked for.
    if (auto info = platform::Stat(output); output.ends_with('/') || (info && info->IsFolder())) {
      return base::Fail(
          "the output path is a folder; give a file name, or "
          "save the report in that folder");
    }
    // The single format's extension. When trusted, it is appended case-insensitively ("out"
    // becomes "out.pdf"), and the parent folder, or the working folder when there is none, need
    // only pass checkReportFolder.
    std::string ext = "." + formats->front();
    if (trusted) {
      if (!EndsWithNoCase(output, ext)) output += ext;
      fs::path parent = fs::path(output).parent_path();
      auto checked = checkReportFolder(parent.empty() ? fs::path(".") : parent);
      if (!checked) return base::Fail(checked.error());
    } else {
      // The output is passed as its own fallback; it is already non-blank here.
      auto resolved = resolveServiceOutputPath(output, output, ext, hooks.documentsFolder);
      if (!resolved) return base::Fail(resolved.error());
      output = resolved->string();
    }
  } else {
    std::string named = base::TrimmedCopy(request.OutputFolder);
    // With no file named, the named folder or the default report folder receives every format.
    auto checked =
        checkReportFolder(named.empty() ? ReportFolder(hooks.documentsFolder) : fs::path(named));
    if (!checked) return base::Fail(checked.error());
    folder = *checked;
  }

  // StartedAt is stamped before the build; the checksum and MHL builders stamp CompletedAt
  // themselves.
  reports::Details details = reportDetails(request.Details);
  details.StartedAt = base::Now();
  // Stays this failure when kind is empty, so *kind below is reached only for a known kind.
  base::Result<Built> built = base::Fail("unknown report kind " + base::Quote(request.Kind));
  if (kind == ReportKind::Hashes) {
    built = BuildHashes(ctx, hashes, request, details);
  } else if (kind == ReportKind::Checksums) {
    built = BuildChecksums(ctx, request, details);
  } else if (kind == ReportKind::MHL) {
    built = BuildMHL(ctx, request, details);
  }
  if (!built) return base::Fail(built.error());
  if (auto done = ctx.Check(); !done) return base::Fail(done.error());

  ReportResponse response;
  response.Kind = *kind;
  response.Formats = *formats;
  response.Format = formats->front();
  response.Verdict = built->Report.Verdict;
  // Per-file hash results are returned only for hash reports.
  if (kind == ReportKind::Hashes) response.Results = std::move(built->Results);
  response.GeneratedAt = base::Now();

  if (!output.empty()) {
    // Runs after the build, because the inputs to protect are known only then.
    if (auto ok = validateReportDestination(output, built->Inputs, trusted, hooks.documentsFolder);
        !ok) {
      return base::Fail(ok.error());
    }
    // A path typed on the command line is followed as typed, links and
    // all; one a page or script supplied was checked to hold none.
    fs::path given = trusted ? fs::path(output).parent_path() : fs::path();
    if (auto saved = reports::Save(output, built->Report, formats->front(), given); !saved) {
      // Only a file written but not flushed is reported with the response and its path, because
      // the file exists; any other failure is wrapped and carries no response.
      if (!safeio::IsWrittenNotFlushed(saved.error()))
        return base::Fail(base::Error::Wrap("report publication incomplete", saved.error()));
      // The file is in place; the caller is told where, and why it failed.
      response.OutputPaths = {output};
      response.OutputPath = output;
      std::string text = saved.error().Message();
      return std::unexpected(
          base::Error::TypedWrap(std::move(text), std::move(response), saved.error()));
    }
    response.OutputPaths = {output};
  } else {
    // Each format goes to the folder; the paths saved before a failure are copied into the
    // response either way.
    reports::SaveAllResult saved =
        SaveReportFiles(folder.string(), built->Report, *formats, hooks.documentsFolder);
    for (const fs::path &p : saved.Paths) response.OutputPaths.push_back(p.string());
    if (!saved.Status) {
      // The formats saved before one failed stay on disk; the caller is
      // told which, so the user is not left to guess what exists.
      response.OutputPath = response.OutputPaths.empty() ? "" : response.OutputPaths.front();
      std::string text = saved.Status.error().Message();
      return std::unexpected(
          base::Error::TypedWrap(std::move(text), std::move(response), saved.Status.error()));
    }
  }
  // The first saved path, or empty when nothing was saved.
  response.OutputPath = response.OutputPaths.empty() ? "" : response.OutputPaths.front();
  return response;
}

// Formats wins over Format, and pdf is the default. Each name is parsed, and duplicates are
// compared after parsing, keeping the first occurrence in order.
base::Result<std::vector<std::string>> reportFormats(const ReportRequest &request) {
  std::vector<std::string> names = request.Formats;
  if (names.empty() && !base::TrimSpace(request.Format).empty()) names = {request.Format};
  if (names.empty()) names = {"pdf"};
  std::vector<std::string> out;
  for (const std::string &name : names) {
    auto format = reports::ParseFormat(name);
    if (!format) return base::Fail(format.error());
    if (std::find(out.begin(), out.end(), *format) == out.end()) out.push_back(*format);
  }
  return out;
}

// A batch excludes Path and Text; otherwise Path and Text may not both be set. Any batch error, an
// empty result or any result with an error or without a value fails the whole report. Inputs holds
// the trimmed, non-blank batch paths, or Path exactly as given.
base::Result<HashedInputs> reportHashes(const base::Context &ctx, const HashService &hashes,
                                        const ReportRequest &request) {
  HashedInputs out;
  if (!request.Paths.empty()) {
    if (!request.Path.empty() || !request.Text.empty()) {
      return base::Fail("select exactly one report source: text, file, or batch");
    }
    auto batch = hashes.BatchHashContext(ctx, request.Paths, request.Algorithms, request.Recursive);
    if (!batch) return base::Fail(batch.error());
    if (!batch->Errors.empty()) {
      return base::Fail(fmt::format("report incomplete: {}", fmt::join(batch->Errors, "; ")));
    }
    out.Results = std::move(batch->Results);
  } else {
    if (!request.Path.empty() && !request.Text.empty()) {
      return base::Fail("select exactly one report source: text or file");
    }
    auto results = hashes.HashContext(ctx, request.Path, request.Text, request.Algorithms);
    if (!results) return base::Fail(results.error());
    out.Results = std::move(*results);
  }
  if (auto done = ctx.Check(); !done) return base::Fail(done.error());
  if (out.Results.empty()) return base::Fail("no files were hashed; report was not created");
  for (const HashResult &r : out.Results) {
    if (!r.Error.empty() || r.Value.empty()) {
      return base::Fail("incomplete hash result for " + r.Source);
    }
  }
  if (!request.Paths.empty()) {
    for (const std::string &p : request.Paths) {
      if (!base::TrimSpace(p).empty()) out.Inputs.push_back(base::TrimmedCopy(p));
    }
  } else if (!request.Path.empty()) {
    out.Inputs.push_back(request.Path);
  }
  return out;
}

// Named only when there is one batch path, or no batch and a single Path, and it is an existing
// folder; a cleaned name of "." or "/" gives "".
std::string singleFolderName(const ReportRequest &request) {
  std::string candidate;
  if (request.Paths.size() == 1) {
    candidate = base::TrimmedCopy(request.Paths[0]);
  } else if (request.Paths.empty()) {
    candidate = base::TrimmedCopy(request.Path);
  }
  if (candidate.empty()) return "";
  auto info = platform::Stat(candidate);
  if (!info || !info->IsFolder()) return "";
  std::string name = cleanAbsolute(candidate).filename().string();
  if (name.empty() || name == "." || name == "/") return "";
  return name;
}

// Both the absolute path and, when it resolves, its real target are checked against system
// folders; the data folder check uses the real target only, allowing its Reports, reports and
// exports subfolders. The absolute path, not the resolved one, is returned.
base::Result<fs::path> checkReportFolder(const fs::path &folder) {
  fs::path abs = cleanAbsolute(folder);
  // A folder named through a link is judged by where the link leads too.
  auto resolved = platform::ResolvePath(abs);
  fs::path real = resolved ? cleanPath(*resolved) : abs;
  if (isBlockedSystemOutputPath(abs) || isBlockedSystemOutputPath(real)) {
    return base::Fail(
        "reports cannot be saved inside a system folder; choose "
        "another folder");
  }
  fs::path data = defaultApplianceDataDir();
  if (isPathWithin(real, data) && !WithinAnyOf(real, data, {"Reports", "reports", "exports"})) {
    return base::Fail(
        "reports cannot be saved among Tallyvane's own settings; "
        "choose another folder");
  }
  return abs;
}

namespace {

constexpr const char *kOverwritesInput = "report output cannot overwrite an input file";

// `path` relative to `root` ("/" between names), or empty when it lies
// outside it or is the root itself.
std::string RelativeWithin(const fs::path &path, const fs::path &root) {
  fs::path rel = path.lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return "";
  return rel.generic_string();
}

// An exact string comparison; no cleaning or case folding.
bool Listed(const std::vector<std::string> &files, const std::string &path) {
  return std::find(files.begin(), files.end(), path) != files.end();
}

}  // namespace

// Refuses an output that is a named input (same canonical path or same file), a listed file inside
// a named or checked folder, any existing file in a checked folder with no files listed, or a
// second hard link to a listed file. Untrusted output must first pass the output policy.
base::Status validateReportDestination(const fs::path &output, const ReportInputs &inputs,
                                       bool trusted, const DocumentsFolderFunc &documents) {
  if (!trusted) {
    if (auto ok = validateServiceOutputPath(output, documents); !ok) return ok;
  }
  // Paths typed on the command line are followed, links and all, as any
  // path a user names; a page's or script's may hold none.
  auto canonicalOf = [trusted](const fs::path &path) -> base::Result<fs::path> {
    // Untrusted paths go through canonicalServicePath, which refuses links; trusted ones have
    // their links resolved.
    if (!trusted) return appliance::canonicalServicePath(path);
    auto resolved = platform::ResolvePath(cleanAbsolute(path));
    if (!resolved) return base::Fail(resolved.error());
    return cleanPath(*resolved);
  };
  auto canonical = canonicalOf(output);
  if (!canonical) return base::Fail(canonical.error());
  auto existing = platform::Stat(output);
  // A missing output is fine; any other look-up failure stops, since no comparison could be made.
  if (!existing && existing.error().Errno() != ENOENT) return base::Fail(existing.error());
  // Each named input is made canonical once, however many files it holds.
  for (const std::string &input : inputs.Given) {
    auto in = canonicalOf(input);
    if (!in) return base::Fail(in.error());
    if (*in == *canonical) return base::Fail(kOverwritesInput);
    auto info = platform::Stat(input);
    if (!info) {
      // An input and an output that are both missing cannot be one file; if only the input is
      // missing, its error is returned.
      if (!existing) continue;
      return base::Fail(info.error());
    }
    if (existing && platform::SameFile(*info, *existing))
      return base::Fail("report output aliases an input file");
    if (!info->IsFolder()) continue;
    // A file the walk hashed inside a named folder.
    std::string rel = RelativeWithin(*canonical, *in);
    // Applies only when no checked folder was recorded, as for hash reports, whose listed files
    // carry the named folder's path.
    if (!rel.empty() && inputs.Folder.empty() &&
        Listed(inputs.Files, (cleanAbsolute(input) / rel).string())) {
      return base::Fail(kOverwritesInput);
    }
  }
  if (!inputs.Folder.empty()) {
    auto folder = canonicalOf(inputs.Folder);
    if (!folder) return base::Fail(folder.error());
    std::string rel = RelativeWithin(*canonical, *folder);
    // A checked folder whose files are not named: whatever it holds.
    if (!rel.empty() && inputs.Files.empty() && existing) return base::Fail(kOverwritesInput);
    // A listed file, whether it was there or missing.
    if (!rel.empty() && Listed(inputs.Files, rel)) return base::Fail(kOverwritesInput);
  }
  // Another name of a checked file can only be a second hard link.
  if (existing && existing->links > 1 && inputs.Folder.empty()) {
    for (const std::string &file : inputs.Files) {
      auto info = platform::Stat(file);
      if (info && platform::SameFile(*info, *existing))
        return base::Fail("report output aliases an input file");
    }
  }
  return {};
}

// ctx is captured by copy; the first string passed is ignored, and the path and byte counts go to
// the overall progress.
mhl::ProgressFunc mhlProgress(const base::Context &ctx) {
  return [ctx](const std::string &, const std::string &path, int64_t done, int64_t total) {
    reportOperationTotalProgress(ctx, path, done, total);
  };
}

}  // namespace tallyvane::appliance
