// Report: the one record every report is, whatever its kind and file format,
// with its job block, verdict, totals, sources, destinations, problems and
// files; the common start and finish every builder goes through (times,
// duration, problem order and counts, the Report ID); and the job and totals
// rows that every writer prints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "reports/formatting.h"

namespace tallyvane::reports {

// The report kind.
using Kind = std::string;
inline constexpr std::string_view kVerifiedCopy = "verified-copy";
inline constexpr std::string_view kMHLVerification = "ascmhl-verification";
inline constexpr std::string_view kChecksumListVerification = "checksum-list-verification";
inline constexpr std::string_view kHashListing = "hash-listing";

// The verdict's outcome.
using Outcome = std::string;
inline constexpr std::string_view kPassed = "passed";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kAttention = "attention";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kListed = "listed";

inline constexpr std::string_view kSeverityFailure = "failure";
// The problem of a file whose name is not valid UTF-8.
inline constexpr std::string_view kNotUTF8 = "file name is not valid UTF-8";
inline constexpr std::string_view kSeverityWarning = "warning";

struct Job {
  std::string ID;  // "XXXX-XXXX-XXXX", set by finish
  std::string Name;
  std::string StudioName;
  std::string Project;
  std::string Client;
  std::string Operator;
  std::string Note;
  std::string Machine;
  std::string Tool;
  std::string ToolVersion;
  Time StartedAt;
  Time CompletedAt;
  std::string TimeZone;
  double DurationSeconds = 0;
};

struct Verdict {
  reports::Outcome Outcome;
  std::string Word;      // the stamp: "PASSED", "FAILED", "NOT RUN", ...
  std::string Headline;  // one sentence without a closing full stop
  std::vector<std::string> Details;  // sentences ending in a full stop
};

struct Totals {
  int64_t Files = 0;
  int64_t FilesPassed = 0;
  int64_t FilesFailed = 0;
  int64_t FilesNotChecked = 0;
  int64_t Bytes = 0;
  int64_t Destinations = 0;
  int64_t DestinationsFailed = 0;
  int64_t Failures = 0;  // problems that are not warnings
  int64_t Warnings = 0;
  std::optional<std::vector<std::string>> Algorithms;  // display names; set by finish
  double DurationSeconds = 0;
};

struct Field {
  std::string Label;
  std::string Value;
};

struct Source {
  std::string Path;
  std::string Folder;                  // the top folder it was copied as
  std::vector<std::string> Continued;  // destinations where an earlier copy went on
};

struct Destination {
  std::string Root;
  int64_t Copied = 0;
  int64_t AlreadyThere = 0;
  int64_t Verified = 0;
  int64_t Failed = 0;
  bool Passed = false;
  bool MHLRequested = false;
  std::vector<std::string> MHLGenerations;
  std::vector<std::string> MHLNotWritten;  // "folder: reason"
  std::string ReadBack;
  int64_t ReadBackCached = 0;

  // The short ASC MHL state for destination tables: "not requested",
  // "written", "NOT WRITTEN" or "NOT WRITTEN for N folders; written for M
  // histories".
  std::string mhlSummary() const;
};

struct Problem {
  std::string Path;  // empty when no single file is concerned
  std::string Destination;
  std::string Severity;  // "failure" or "warning"
  std::string Problem;
};

struct Hash {
  std::string Algorithm;  // display name
  std::string Value;
};

struct File {
  std::string Path;
  std::optional<int64_t> Size;  // absent for a file listed only for a problem
  std::string Status;           // "verified", "failed", "listed" or "warning"
  std::vector<reports::Hash> Hashes;
};

// One digest row handed to the checksum listing.
struct HashRow {
  std::string Source;  // a file path, or "text" for a hashed piece of text
  std::string Algorithm;
  std::string Value;
  int64_t Bytes = 0;
};

// The same row over texts its caller keeps, so that a listing of many
// files is built without a second copy of every path and digest.
struct HashRowView {
  std::string_view Source;
  std::string_view Algorithm;
  std::string_view Value;
  int64_t Bytes = 0;
};

// What every caller hands to a builder. Never serialised.
struct Details {
  std::string Project;
  std::string Client;
  std::string Operator;
  std::string Note;
  std::string StudioName;
  std::vector<uint8_t> StudioLogoPNG;
  std::string JobName;
  std::string Machine;
  std::optional<reports::Location> Location;  // none: the computer's local zone
  std::string ToolName;
  std::string ToolVersion;
  base::SysTime StartedAt{};  // the zero time: not given
  base::SysTime CompletedAt{};
};

struct Report {
  std::string Schema;
  int64_t SchemaVersion = 0;
  reports::Kind Kind;
  std::string Title;
  std::string Subtitle;
  reports::Job Job;
  reports::Verdict Verdict;
  reports::Totals Totals;
  std::vector<Field> Fields;
  std::vector<reports::Source> Sources;
  std::vector<reports::Destination> Destinations;
  std::vector<reports::Problem> Problems;
  std::vector<std::string> Notes;
  std::vector<reports::File> Files;
  std::string FileListNote;
  std::string Scope;
  std::vector<uint8_t> StudioLogoPNG;  // never written to JSON

  // Names the job `default_name` when it has no name, puts failures before
  // warnings (each group keeping its order) and counts them, gives the
  // totals an algorithm list and sets the Report ID. Called once per report,
  // after sources, destinations, problems, files and totals are filled.
  void finish(std::string_view default_name);

  // The rows of the totals and job sections, the same in every format.
  std::vector<Field> totalRows() const;
  std::vector<Field> jobRows() const;

  // Adds a problem.
  void addProblem(std::string path, std::string destination, std::string_view severity,
                  std::string problem);
  // Sets the verdict's outcome, word and headline, keeping its details.
  void setVerdict(std::string_view outcome, std::string word, std::string headline);
};

// A new report of `kind` with its header, job block, times and duration set.
// A zero `start` or `completion` is not known: the details' times stand in,
// then the current time (completion) and the completion (start).
Report newReport(std::string_view kind, std::string title, base::SysTime start,
                 const Details& details, base::SysTime completion);

// The Report ID of a finished report's identifying parts: the kind, job
// name, both times in UTC, the file and byte totals, the source paths and
// the destination roots.
std::string reportID(const Report& report);

// The report as JSON with the keys of its fields, in field order: texts and
// lists marked optional are left out when empty; "problems", "files" and
// the totals' "algorithms" are always arrays; the logo is never written.
// `indent` spaces per level (0: compact); `escape_html` writes <, > and &
// as \u003c, \u003e and \u0026.
std::string ToJSON(const Report& report, int indent = 2, bool escape_html = false);
// ToJSON with an indent of two and no HTML escaping, followed by a line
// feed, handed to `out` in pieces; the first failure of `out` is returned.
[[nodiscard]] base::Status writeJSONTo(const std::function<base::Status(std::string_view)>& out,
                                       const Report& report);

// The last element of a path, trailing slashes aside ("/media/A001/" ->
// "A001"); "." for an empty path and "/" for the root.
std::string lastPathElement(std::string_view path);

// The two times as the JSON of a report writes them: RFC 3339 with the
// zone's offset and up to nine fraction digits.
std::string formatJSONTime(const Time& t);

}  // namespace tallyvane::reports
