/*
 * Builds and completes the Report model shared by the report formats. newReport fills the job and
 * timing fields from Details, with fallbacks for missing times and tool fields. Once files and
 * problems have been added, finish fills the default job name and adds a warning for each
 * non-UTF-8 path. It then puts failures before warnings, counts both, and computes the report ID
 * last, so the ID sees final values. totalRows and jobRows turn the report into label and value
 * rows for display. mhlSummary, lastPathElement and formatJSONTime format single values.
 */
#include "reports/report.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/version.h"

#include "hash/algorithm.h"

namespace tallyvane::reports {
namespace {

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// An end at or before the start gives 0, never a negative duration. Otherwise whole seconds and
// the remainder are summed, so 2.5 s gives 2 + 0.5.
double secondsBetween(base::SysTime start, base::SysTime end) {
  if (end <= start) return 0;
  auto d = end - start;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<double>(whole.count()) + static_cast<double>((d - whole).count()) / 1e9;
}

}  // namespace

Report newReport(std::string_view kind, std::string title, base::SysTime start,
                 const Details& details, base::SysTime completion) {
  // A default-constructed SysTime means "not given". The start falls back to details.StartedAt.
  // The completion falls back to details.CompletedAt, then to now. A start still missing equals
  // the completion, giving a duration of 0.
  const base::SysTime zero{};
  if (start == zero) start = details.StartedAt;
  if (completion == zero) completion = details.CompletedAt;
  if (completion == zero) completion = std::chrono::system_clock::now();
  if (start == zero) start = completion;
  double duration = secondsBetween(start, completion);

  Report r;
  r.Schema = "tallyvane-report";
  r.SchemaVersion = 2;
  r.Kind = std::string(kind);
  r.Title = std::move(title);
  r.Job.Name = trimmed(details.JobName);
  r.Job.StudioName = trimmed(details.StudioName);
  r.Job.Project = trimmed(details.Project);
  r.Job.Client = trimmed(details.Client);
  r.Job.Operator = trimmed(details.Operator);
  r.Job.Note = trimmed(details.Note);
  r.Job.Machine = trimmed(details.Machine);
  r.Job.Tool = details.ToolName.empty() ? "Tallyvane" : details.ToolName;
  r.Job.ToolVersion = details.ToolVersion.empty() ? std::string(base::kToolVersion) : details.ToolVersion;
  r.Job.StartedAt = InZone(start, details.Location);
  r.Job.CompletedAt = InZone(completion, details.Location);
  // The zone name is taken from the completion time.
  r.Job.TimeZone = zoneName(r.Job.CompletedAt);
  r.Job.DurationSeconds = duration;
  r.Totals.DurationSeconds = duration;
  r.StudioLogoPNG = details.StudioLogoPNG;
  return r;
}

void Report::finish(std::string_view default_name) {
  if (Job.Name.empty()) Job.Name = std::string(default_name);
  // Such a name is shown escaped in every format; the problem says why.
  for (const reports::File& f : Files) {
    if (!base::ValidUTF8(f.Path)) {
      addProblem(f.Path, "", kSeverityWarning, std::string(kNotUTF8));
    }
  }
  // stable_partition keeps the order within failures and within warnings while moving every
  // failure ahead.
  std::stable_partition(Problems.begin(), Problems.end(), [](const reports::Problem& p) {
    return p.Severity != kSeverityWarning;
  });
  Totals.Warnings = std::count_if(Problems.begin(), Problems.end(), [](const reports::Problem& p) {
    return p.Severity == kSeverityWarning;
  });
  // Every problem that is not a warning counts as a failure.
  Totals.Failures = static_cast<int64_t>(Problems.size()) - Totals.Warnings;
  // After finish, Algorithms is always set, empty if no hash type was recorded.
  if (!Totals.Algorithms) Totals.Algorithms.emplace();
  Job.ID = reportID(*this);
}

std::string reportID(const Report& report) {
  std::string data;
  // Each item ends with a NUL byte, so "ab" + "c" and "a" + "bc" hash differently. Source and
  // destination paths are prefixed "s" and "d" so one cannot pass for the other.
  auto item = [&data](std::string_view text) {
    data += text;
    data += '\0';
  };
  item(report.Kind);
  item(report.Job.Name);
  item(base::FormatRFC3339(report.Job.StartedAt.At, true));
  item(base::FormatRFC3339(report.Job.CompletedAt.At, true));
  item(std::to_string(report.Totals.Files));
  item(std::to_string(report.Totals.Bytes));
  for (const auto& s : report.Sources) item("s" + s.Path);
  for (const auto& d : report.Destinations) item("d" + d.Root);

  auto hasher = hash::NewHasher("sha256");
  hasher->Write(data);
  std::string hex = hash::formatHash(hasher->Sum());
  // Lower-case hex letters become upper case by subtracting 32 ('a' 97 → 'A' 65).
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
  // The first 12 hex digits in groups of four, shaped like "1A2B-3C4D-5E6F".
  return hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4);
}

std::vector<Field> Report::totalRows() const {
  std::vector<Field> rows;
  rows.push_back({"Files", formatCount(Totals.Files)});
  // A hash listing has no passed or failed rows. For the other kinds, a verified copy labels its
  // passed row by destinations, and every other kind labels it "Matched".
  if (Kind != kHashListing) {
    rows.push_back({Kind == kVerifiedCopy ? "Verified on every destination" : "Matched",
                    formatCount(Totals.FilesPassed)});
    rows.push_back({"Failed", formatCount(Totals.FilesFailed)});
  }
  // "Not checked" appears only when some file was not checked. A checksum list verification with
  // no known size leaves out "Total size".
  if (Totals.FilesNotChecked > 0) rows.push_back({"Not checked", formatCount(Totals.FilesNotChecked)});
  if (!(Kind == kChecksumListVerification && Totals.Bytes <= 0)) {
    rows.push_back({"Total size", formatBytes(Totals.Bytes)});
  }
  if (Kind == kVerifiedCopy) rows.push_back({"Destinations", formatCount(Totals.Destinations)});
  std::string names;
  if (Totals.Algorithms) {
    for (const auto& a : *Totals.Algorithms) names += (names.empty() ? "" : ", ") + a;
  }
  // With no hash type at all the row reads "none".
  rows.push_back({"Hash types", names.empty() ? "none" : names});
  rows.push_back({"Duration", formatDuration(Totals.DurationSeconds)});
  rows.push_back({"Problems", counted(Totals.Failures, "failure", "failures") + ", " +
                                  counted(Totals.Warnings, "warning", "warnings")});
  return rows;
}

std::vector<Field> Report::jobRows() const {
  std::vector<Field> rows;
  rows.push_back({"Job", Job.Name});
  // These rows appear only when filled in, always in this order, between "Job" and "Started".
  const std::pair<const char*, const std::string*> optional[] = {
      {"Project", &Job.Project},   {"Client", &Job.Client}, {"Operator", &Job.Operator},
      {"Machine", &Job.Machine}, {"Note", &Job.Note},
  };
  for (const auto& [label, value] : optional) {
    if (!value->empty()) rows.push_back({label, *value});
  }
  rows.push_back({"Started", formatTime(Job.StartedAt)});
  rows.push_back({"Completed", formatTime(Job.CompletedAt)});
  rows.push_back({"Tool", Job.Tool + " " + Job.ToolVersion});
  rows.push_back({"Report ID", Job.ID});
  return rows;
}

void Report::addProblem(std::string path, std::string destination, std::string_view severity,
                        std::string problem) {
  Problems.push_back({std::move(path), std::move(destination), std::string(severity),
                      std::move(problem)});
}

void Report::setVerdict(std::string_view outcome, std::string word, std::string headline) {
  Verdict.Outcome = std::string(outcome);
  Verdict.Word = std::move(word);
  Verdict.Headline = std::move(headline);
}

std::string Destination::mhlSummary() const {
  // When both lists have entries the summary counts each. With only unwritten folders it is "NOT
  // WRITTEN". Otherwise it is "written", even with no generations listed.
  if (!MHLRequested) return "not requested";
  if (!MHLNotWritten.empty() && !MHLGenerations.empty()) {
    return fmt::format("NOT WRITTEN for {}; written for {}",
                       counted(static_cast<int64_t>(MHLNotWritten.size()), "folder", "folders"),
                       counted(static_cast<int64_t>(MHLGenerations.size()), "history",
                               "histories"));
  }
  if (!MHLNotWritten.empty()) return "NOT WRITTEN";
  return "written";
}

std::string lastPathElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The time is written with the offset it was recorded in.
std::string formatJSONTime(const Time& t) { return base::FormatRFC3339Offset(t.At, t.Offset, true); }

}  // namespace tallyvane::reports
