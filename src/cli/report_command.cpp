/*
 * Turns the report command's options into one ReportRequest, writes it through
 * appliance::WriteReport, and prints the verdict and each saved file. FillSource decides the
 * single source. The formats come from --format or, failing that, from the output file's
 * extension. An output path that is a folder is moved into OutputFolder. copyReportSaver builds
 * the callback a copy runs when it ends; it is a no-op unless a report option was given.
 * copySourceNames names the job from the copy's sources.
 */
#include "cli/report_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "appliance/output_policy.h"
#include "appliance/report_service.h"
#include "base/format.h"
#include "cli/command_context.h"
#include "cli/output.h"
#include "platform/files.h"
#include "reports/copy_report.h"
#include "safeio/tempfile.h"
#include "transfer/preflight.h"

namespace tallyvane::cli {
namespace {

std::string P(std::string_view text) { return base::PrintableName(text); }

// A link named on the command line is followed, as sha256sum follows it;
// the engines behind the facade never follow one themselves.
std::string Followed(const std::string &path) {
  // Lstat sees the link itself rather than its target, so only a link is resolved. If resolving
  // fails, the path is kept as given.
  auto info = platform::Lstat(path);
  if (!info || !info->IsLink())
    return path;
  auto target = platform::ResolvePath(path);
  return target ? target->string() : path;
}

// The sources of the request; "give one of ..." unless exactly one is set.
base::Status FillSource(const Invocation &inv,
                        appliance::ReportRequest &request) {
  // Each option found overwrites Kind, so with two or more sources the request is half-filled; the
  // count check below rejects it before it is used.
  int sources = 0;
  if (std::string input = inv.String("input"); !input.empty()) {
    ++sources;
    request.Kind = appliance::Text(appliance::ReportKind::Hashes);
    request.Algorithms = splitList(inv.StringList("algorithms"));
    // With --text the input string itself is what gets hashed, and the filesystem is never
    // consulted.
    if (inv.Bool("text")) {
      request.Text = input;
    } else {
      // A failed Stat returns its error unchanged, before any link is resolved.
      auto info = platform::Stat(input);
      if (!info)
        return base::Fail(info.error());
      input = Followed(input);
      if (info->IsFolder()) {
        request.Paths = {input};
        request.Recursive = inv.Bool("recursive");
      } else {
        request.Path = input;
      }
    }
  }
  if (std::string target = inv.String("mhl"); !target.empty()) {
    ++sources;
    request.Kind = appliance::Text(appliance::ReportKind::MHL);
    request.Target = Followed(target);
  }
  if (std::string list = inv.String("checksum-list"); !list.empty()) {
    ++sources;
    request.Kind = appliance::Text(appliance::ReportKind::Checksums);
    request.ManifestPath = Followed(list);
  }
  if (sources != 1)
    return base::Fail("give one of --input, --mhl or --checksum-list");
  return {};
}

bool IsFolderPath(const std::string &path) {
  // A trailing slash marks a folder even when none exists yet; otherwise only an existing folder
  // counts.
  if (path.ends_with('/'))
    return true;
  auto info = platform::Stat(path);
  return info && info->IsFolder();
}

// The format named by the output file's extension, if it names one.
std::optional<reports::Format> OutputFormat(const std::string &output) {
  // For "out/report.pdf" the dot follows the slash and "pdf" is parsed. For "out.v2/report" the
  // dot lies before the slash, so no format is found. An extension that ParseFormat rejects also
  // yields none.
  size_t dot = output.rfind('.');
  size_t slash = output.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::nullopt;
  auto format = reports::ParseFormat(output.substr(dot + 1));
  if (!format)
    return std::nullopt;
  return *format;
}

} // namespace

appliance::JobDetails jobDetails(const Invocation &inv) {
  return {inv.String("project"), inv.String("client"), inv.String("operator"),
          inv.String("note")};
}

base::Result<std::vector<reports::Format>>
reportFormatList(const std::vector<std::string> &values) {
  std::vector<reports::Format> formats;
  for (const std::string &value : splitList(values)) {
    auto format = reports::ParseFormat(value);
    if (!format)
      return base::Fail(format.error());
    formats.push_back(*format);
  }
  return formats;
}

base::Status handleGenerateReport(Invocation &inv) {
  appliance::ReportRequest request;
  request.Details = jobDetails(inv);
  std::string output = base::TrimmedCopy(inv.String("output"));
  request.OutputFolder = base::TrimmedCopy(inv.String("report-dir"));
  request.BasePath = inv.String("base");
  if (auto ok = FillSource(inv, request); !ok)
    return ok;

  auto formats = reportFormatList(inv.StringList("format"));
  if (!formats)
    return base::Fail(formats.error());
  // The extension is used only when --format named nothing. If neither gives a format, the empty
  // list is passed on as it is.
  if (formats->empty() && !output.empty()) {
    if (auto format = OutputFormat(output))
      formats->push_back(*format);
  }
  request.Formats = std::move(*formats);
  // A folder given as the output file (one that exists, or any path ending
  // in "/") holds the report under its standard name, as --report-dir does;
  // it never becomes a file named after the folder beside it.
  if (!output.empty() && IsFolderPath(output)) {
    // Both paths would name the report's folder, so the two together are refused rather than one
    // being chosen.
    if (!request.OutputFolder.empty())
      return base::Fail("give a report folder with --output or --report-dir, not both");
    request.OutputFolder = output;
    output.clear();
  }
  // Only a file path is made absolute; a folder output has already been cleared above.
  if (!output.empty())
    output = appliance::cleanAbsolute(output).string();
  request.OutputPath = output;

  CommandContext ctx(inv.Context());
  auto response =
      appliance::WriteReport(ctx.get(), appliance::HashService(), request);
  if (!response) {
    // A failed write may still carry the files it did save. They are printed before the failure so
    // the user learns which formats exist, for example the JSON and text files when the PDF cannot
    // be drawn.
    if (const auto *partial = response.error().As<appliance::ReportResponse>()) {
      for (const std::string &path : partial->OutputPaths)
        Out(fmt::format("Report saved: {}\n", P(path)));
    }
    return base::Fail(response.error());
  }
  Out(fmt::format("{}: {}\n", response->Verdict.Word,
                  P(response->Verdict.Headline)));
  for (const std::string &path : response->OutputPaths) {
    Out(fmt::format("Report saved: {}\n", P(path)));
  }
  if (response->Verdict.Outcome == reports::kFailed) {
    // A report whose check failed exits with status 2, apart from errors in running the command
    // itself.
    return base::Fail(ExitError("the check found problems", 2));
  }
  return {};
}

base::Result<ReportSaver> copyReportSaver(const Invocation &inv) {
  // With neither option set, the saver does nothing and no report is written.
  if (!inv.IsSet("report-dir") && !inv.IsSet("report-format")) {
    return ReportSaver([](const transfer::Result *,
                          const std::optional<base::Error> &,
                          base::SysTime) {});
  }
  auto formats = reportFormatList(inv.StringList("report-format"));
  if (!formats)
    return base::Fail(formats.error());
  // An empty format list, as from --report-dir alone, defaults to PDF and JSON.
  if (formats->empty())
    *formats = {"pdf", "json"};
  reports::Details details = appliance::ReportDetails(jobDetails(inv));
  std::string folder = base::TrimmedCopy(inv.String("report-dir"));
  std::vector<std::string> sources = inv.Args();
  return ReportSaver([details, folder, formats = *formats,
                      sources](const transfer::Result *result,
                               const std::optional<base::Error> &err,
                               base::SysTime started) {
    reports::Details d = details;
    d.StartedAt = started;
    d.CompletedAt = base::Now();
    // The job is named after its sources only when there is no result, no name was given, and the
    // copy was not refused by its preflight check.
    bool refused = err && err->As<transfer::PreflightError>() != nullptr;
    if (result == nullptr && d.JobName.empty() && !refused)
      d.JobName = copySourceNames(sources);
    reports::Report report = reports::FromCopy(result, err, d);
    reports::SaveAllResult saved =
        appliance::SaveReportFiles(folder, report, formats);
    for (const auto &path : saved.Paths)
      Out(fmt::format("Report saved: {}\n", P(path.string())));
    // A report whose folder could not be flushed was saved, and says so.
    if (!saved.Status && safeio::IsWrittenNotFlushed(saved.Status.error()))
      Out(fmt::format("{}\n", P(saved.Status.error().Message())));
    else if (!saved.Status)
      Out(fmt::format("REPORT NOT SAVED: {}\n",
                      P(saved.Status.error().Message())));
  });
}

std::string copySourceNames(const std::vector<std::string> &sources) {
  // Sources whose base name trims to empty are skipped. Four named A, B, C and D give "A, B and 2
  // more"; two give "A, B"; none give "".
  std::vector<std::string> names;
  for (const std::string &source : sources) {
    std::string name = base::TrimmedCopy(appliance::exportBaseName(source));
    if (!name.empty())
      names.push_back(name);
  }
  if (names.empty())
    return "";
  if (names.size() <= 2)
    return fmt::format("{}", fmt::join(names, ", "));
  return fmt::format("{}, {} and {} more", names[0], names[1],
                     names.size() - 2);
}

} // namespace tallyvane::cli
