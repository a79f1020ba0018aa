/*
 * Builds report objects from the results of an MHL verification, a checksum-list verification or a
 * hash run. Each builder starts a Report, adds fields, per-file problems and a file list, fills in
 * the totals, and then chooses one verdict from those totals. mhlVerdict reads r.Totals, so the
 * totals must be filled in first. A run that returned an error instead of results goes through
 * verifyNotRun. Every path ends with finish, given a default name taken from the verified folder,
 * the checksum list, or the listed files' common folder.
 */
#include "reports/verification_report.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <utf8proc.h>

#include "reports/copy_report.h"

namespace tallyvane::reports {
namespace {

// Scope text for the reports that compared files against a record; the listing report uses
// kListingScope instead.
constexpr std::string_view kVerifyScope =
    "Every listed file was read again and its checksum compared with the checksum in the "
    "record. A match proves the file is unchanged since the record was made; it does not prove "
    "where the file came from.";
constexpr std::string_view kListingScope =
    "These are checksums of the bytes read when the report was made. A listing compares "
    "nothing: it proves neither that the files are authentic nor that they are safe. MD5 and "
    "SHA-1 are for legacy compatibility, not for detecting deliberate tampering.";
// Used as the file-list note, because the verification reports list only failed and warning files.
constexpr std::string_view kOnlyProblems =
    "Only files with problems are listed; every other recorded file matched.";

// Turns a container's size into the signed count that the totals and formatters take.
int64_t sizeOf(const auto& list) { return static_cast<int64_t>(list.size()); }

Report startVerification(std::string_view kind, std::string title, const Details& details) {
  // Both time arguments are left at their default values.
  Report r = newReport(kind, std::move(title), base::SysTime{}, details, base::SysTime{});
  r.Scope = std::string(kVerifyScope);
  return r;
}

void verifyNotRun(Report& r, const std::optional<base::Error>& err, std::string_view operation,
                  std::string_view default_name) {
  // A cancellation gives a CANCELLED verdict and no problem entry. Any other case, including no
  // error at all, adds a failure problem with no path and a FAILED verdict, using the text
  // 'unknown error' when err is empty.
  if (isCancel(err)) {
    r.setVerdict(kCancelled, "CANCELLED",
                 fmt::format("The {} was CANCELLED before it finished", operation));
    r.Verdict.Details = {"Nothing in this report proves the files are unchanged."};
  } else {
    std::string message = err ? err->Message() : "unknown error";
    r.addProblem("", "", kSeverityFailure, message);
    r.setVerdict(kFailed, "FAILED", fmt::format("The {} could not be run: {}", operation, message));
  }
  // Both outcomes finish the report under the caller's default name.
  r.finish(default_name);
}

std::string recordType(mhl::RecordKind kind) {
  switch (kind) {
    case mhl::RecordKind::History:
      return "ASC MHL history";
    case mhl::RecordKind::Manifest:
      return "ASC MHL manifest";
    case mhl::RecordKind::Legacy:
      return "MHL 1.1 file";
  }
  // Reached only for a value outside the three named kinds, and gives an empty type.
  return {};
}

void mhlFields(Report& r, const mhl::VerifyResult& v) {
  r.Fields.push_back({"Verified folder", v.Root});
  // The record is shown only when it is named and differs from the verified folder.
  if (!v.Source.empty() && v.Source != v.Root) r.Fields.push_back({"Record", v.Source});
  r.Fields.push_back({"Record type", recordType(v.Kind)});
  r.Fields.push_back({"Generations", formatCount(sizeOf(v.Generations))});
  if (v.DirectoryHashesChecked > 0) {
    r.Fields.push_back({"Folder hashes checked", formatCount(v.DirectoryHashesChecked)});
  }
  if (!v.NestedHistories.empty()) {
    std::string nested;
    // Joins the nested history names with ', ', in the order given.
    for (const auto& n : v.NestedHistories) nested += (nested.empty() ? "" : ", ") + n;
    r.Fields.push_back({"Nested histories", nested});
  }
}

// Only exactly 1 is singular; 0 gives 'hashes'.
std::string_view hashes(int64_t n) { return n == 1 ? "hash" : "hashes"; }

void mhlVerdict(Report& r, const mhl::VerifyResult& v, const std::string& record,
                int64_t folderFailures) {
  // Reads the totals that FromMHLVerify has just filled in, so it must run after them.
  int64_t files = r.Totals.Files, failed = r.Totals.FilesFailed;
  // The branches are tried in order. A valid result passes whatever the counts. Otherwise the
  // checks are: no recorded files, then failed files, then failed folder hashes, and last a
  // history that failed only its chain check. For example, 2 failures among 5 files give '2 of 5
  // recorded files FAILED verification against the ASC MHL record'.
  if (v.Valid) {
    r.setVerdict(kPassed, "PASSED",
                 files == 1 ? "The recorded file matches " + record
                            : "All " + formatCount(files) + " recorded files match " + record);
  } else if (files == 0) {
    r.setVerdict(kFailed, "FAILED",
                 v.Generations.empty() ? "Nothing was verified: no MHL record was found"
                                       : "Nothing was verified: the record lists no files");
  } else if (failed > 0) {
    std::string headline;
    if (failed == files && files == 1) {
      headline = "The recorded file FAILED verification against " + record;
    } else if (failed == files) {
      headline = fmt::format("All {} recorded files FAILED verification against {}",
                             formatCount(files), record);
    } else {
      headline = fmt::format("{} of {} recorded files FAILED verification against {}",
                             formatCount(failed), formatCount(files), record);
    }
    r.setVerdict(kFailed, "FAILED", std::move(headline));
  } else if (folderFailures > 0) {
    r.setVerdict(kFailed, "FAILED",
                 fmt::format("{} recorded folder {} FAILED verification against {}",
                             formatCount(folderFailures), hashes(folderFailures), record));
  } else {
    r.setVerdict(kFailed, "FAILED",
                 "The MHL history FAILED its integrity check: " +
                     counted(sizeOf(v.ChainIssues), "problem", "problems"));
  }
}

// Simple case folding of one character, for comparing names.
char32_t fold(char32_t r) {
  // Upper-casing before lower-casing sends both members of a case pair to one value, so 'A' and
  // 'a' both give 'a'.
  auto c = static_cast<utf8proc_int32_t>(r);
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(c)));
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Each side advances by its own character's byte count, so the names are compared character by
    // character even where their encodings differ in length; an exact match skips the fold.
    auto [ra, na] = base::DecodeRune(a, i);
    auto [rb, nb] = base::DecodeRune(b, j);
    if (ra != rb && fold(ra) != fold(rb)) return false;
    i += na;
    j += nb;
  }
  // Names are equal only when both are used up together, so a prefix does not match.
  return i == a.size() && j == b.size();
}

std::vector<std::string> folderParts(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  // Only the parent is kept: '/a/b/c.mov' gives '/a/b', and a bare name gives an empty string.
  std::string parent = std::filesystem::path(trimmed).lexically_normal().parent_path().string();
  std::replace(parent.begin(), parent.end(), '\\', '/');
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on '/' and keeps empty parts: '/a/b' gives '', 'a' and 'b', and an empty parent gives
  // one empty part.
  for (;;) {
    size_t slash = parent.find('/', start);
    parts.push_back(parent.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

Report FromMHLVerify(const mhl::VerifyResult* result, const std::optional<base::Error>& err,
                     const Details& details) {
  Report r = startVerification(kMHLVerification, "ASC MHL verification report", details);
  // No result means the verification did not run, so the report holds only the error or the
  // cancellation.
  if (result == nullptr) {
    verifyNotRun(r, err, "ASC MHL verification", "ASC MHL verification");
    return r;
  }
  const mhl::VerifyResult& v = *result;
  std::string record = "the ASC MHL record";
  // A legacy record changes the title and the wording used in the verdict.
  if (v.Kind == mhl::RecordKind::Legacy) {
    r.Title = "MHL verification report";
    record = "the MHL record";
  }
  mhlFields(r, v);

  std::set<std::string> failed;
  int64_t folderFailures = 0;
  for (const auto& issue : v.Failed) {
    r.addProblem(issue.Path, "", kSeverityFailure, issue.Problem);
    // Issues with no kind, or of kind file or name, count as file failures; any other kind adds
    // one folder-hash failure per issue. The set keeps each failed path once, however many
    // problems it has.
    if (issue.Kind.empty() || issue.Kind == "file" || issue.Kind == "name") {
      failed.insert(issue.Path);
    } else {
      ++folderFailures;
    }
  }
  for (const auto& path : v.Missing) {
    r.addProblem(path, "", kSeverityFailure, "missing: recorded but not found");
    failed.insert(path);
  }
  for (const auto& path : v.Unverifiable) {
    // Files whose record has no checksum that can be checked count as failed, not as unchecked.
    r.addProblem(path, "", kSeverityFailure,
                 "could not be verified: the record has no checksum Tallyvane can check");
    failed.insert(path);
  }
  // History chain problems have no path and are not counted as failed files.
  for (const auto& issue : v.ChainIssues) r.addProblem("", "", kSeverityFailure, "history: " + issue);
  for (const auto& path : v.NewFiles) {
    // New files are warnings only and add nothing to the failure count.
    r.addProblem(path, "", kSeverityWarning, "not in the record (new or renamed file)");
  }

  for (const auto& path : v.Skipped) r.Notes.push_back("Skipped: " + path);
  r.Notes.insert(r.Notes.end(), v.Notes.begin(), v.Notes.end());

  // The file list holds the failed paths in sorted order, followed by the new files.
  for (const auto& path : failed) r.Files.push_back({path, std::nullopt, "failed", {}});
  for (const auto& path : v.NewFiles) r.Files.push_back({path, std::nullopt, "warning", {}});
  r.FileListNote = std::string(kOnlyProblems);

  std::vector<std::string> algorithms;
  for (const auto& format : v.Formats) algorithms.push_back(AlgorithmName(format));
  r.Totals.Algorithms = std::move(algorithms);
  r.Totals.Files = v.RecordedFiles;
  r.Totals.FilesFailed = sizeOf(failed);
  r.Totals.FilesPassed = v.VerifiedFiles;
  // Files neither verified nor failed count as not checked, clamped at zero: 10 recorded, 7
  // verified and 2 failed leave 1.
  r.Totals.FilesNotChecked =
      std::max<int64_t>(0, v.RecordedFiles - v.VerifiedFiles - r.Totals.FilesFailed);
  r.Totals.Bytes = v.Bytes;

  std::vector<std::string> sentences;
  if (!v.NewFiles.empty()) {
    int64_t n = sizeOf(v.NewFiles);
    sentences.push_back(fmt::format("{} in the folder {} not in the record; {} listed as warnings.",
                                    counted(n, "file", "files"), n == 1 ? "is" : "are",
                                    n == 1 ? "it is" : "they are"));
  }
  // The sentence that folder hashes matched appears only when no folder hash failed.
  if (v.DirectoryHashesChecked > 0 && folderFailures == 0) {
    sentences.push_back(fmt::format("{} recorded folder {} also matched.",
                                    formatCount(v.DirectoryHashesChecked),
                                    hashes(v.DirectoryHashesChecked)));
  }
  mhlVerdict(r, v, record, folderFailures);
  // When no file failed, the headline already names the folder failures, so this sentence is added
  // only alongside file failures. The history sentence below follows the same rule.
  if (folderFailures > 0 && r.Totals.FilesFailed > 0) {
    sentences.push_back(fmt::format("{} recorded folder {} also FAILED.",
                                    formatCount(folderFailures), hashes(folderFailures)));
  }
  if (!v.ChainIssues.empty() && (r.Totals.FilesFailed > 0 || folderFailures > 0)) {
    sentences.push_back(fmt::format("The history itself has {}.",
                                    counted(sizeOf(v.ChainIssues), "problem", "problems")));
  }
  // Replaces whatever details the verdict step left with the sentences gathered here.
  r.Verdict.Details = std::move(sentences);
  // The default name is the last element of the verified folder.
  r.finish(lastPathElement(v.Root));
  return r;
}

Report FromManifestVerify(const ManifestCounts& c, const std::vector<std::string>& lines,
                          const std::optional<base::Error>& err, std::string_view list_path,
                          std::string_view folder, const std::vector<std::string>& algorithms,
                          const Details& details) {
  Report r = startVerification(kChecksumListVerification, "Checksum list verification report",
                               details);
  // Algorithm names and fields are set before the error check, so the report of a run that could
  // not start still shows them.
  std::vector<std::string> names;
  for (const auto& a : algorithms) names.push_back(AlgorithmName(a));
  r.Totals.Algorithms = std::move(names);
  r.Fields.push_back({"Checksum list", std::string(list_path)});
  if (!folder.empty()) r.Fields.push_back({"Verified folder", std::string(folder)});
  std::string default_name = lastPathElement(list_path);
  if (err) {
    verifyNotRun(r, err, "checksum list verification", default_name);
    return r;
  }

  std::set<std::string> seen;
  for (const auto& line : lines) {
    auto [path, sentence] = splitManifestError(line);
    r.addProblem(path, "", kSeverityFailure, std::move(sentence));
    // Lines without a path become problems only; a path named by several lines appears once in the
    // file list.
    if (!path.empty() && seen.insert(path).second) {
      r.Files.push_back({path, std::nullopt, "failed", {}});
    }
  }
  std::stable_sort(r.Files.begin(), r.Files.end(),
                   [](const reports::File& a, const reports::File& b) { return a.Path < b.Path; });
  r.FileListNote = std::string(kOnlyProblems);

  // Mismatched, missing and unreadable files all count as failed.
  int64_t failed = c.Mismatched + c.Missing + c.Unreadable;
  r.Totals.Files = c.Total;
  r.Totals.FilesPassed = c.Passed;
  r.Totals.FilesFailed = failed;
  r.Totals.FilesNotChecked = std::max<int64_t>(0, c.Total - c.Passed - failed);

  if (c.Mismatched > 0) {
    r.Verdict.Details.push_back(fmt::format("{} changed since the list was made.",
                                            counted(c.Mismatched, "file has", "files have")));
  }
  if (c.Missing > 0) {
    r.Verdict.Details.push_back(
        fmt::format("{} missing.", counted(c.Missing, "file is", "files are")));
  }
  if (c.Unreadable > 0) {
    r.Verdict.Details.push_back(
        fmt::format("{} could not be read.", counted(c.Unreadable, "file", "files")));
  }

  // The branches are tried in order: an empty list fails; then all passed, all failed, some
  // failed; and last, nothing failed but fewer files passed than were listed. With Total 4, Passed
  // 2 and nothing failed, the headline is '2 of 4 files were NOT CHECKED against the checksum
  // list'.
  if (c.Total == 0) {
    r.setVerdict(kFailed, "FAILED", "Nothing was verified: the checksum list holds no files");
  } else if (failed == 0 && c.Passed == c.Total) {
    r.setVerdict(kPassed, "PASSED",
                 c.Total == 1 ? std::string("The file matches the checksum list")
                              : "All " + formatCount(c.Total) + " files match the checksum list");
  } else if (failed == c.Total) {
    r.setVerdict(kFailed, "FAILED",
                 c.Total == 1 ? std::string("The file FAILED verification against the checksum list")
                              : "All " + formatCount(c.Total) +
                                    " files FAILED verification against the checksum list");
  } else if (failed > 0) {
    r.setVerdict(kFailed, "FAILED",
                 fmt::format("{} of {} files FAILED verification against the checksum list",
                             formatCount(failed), formatCount(c.Total)));
  } else {
    // Nothing failed, yet not every file matched: say how many went
    // unchecked rather than count a failure that did not happen.
    r.setVerdict(kFailed, "FAILED",
                 fmt::format("{} of {} files were NOT CHECKED against the checksum list",
                             formatCount(c.Total - c.Passed), formatCount(c.Total)));
  }
  r.finish(default_name);
  return r;
}

base::Result<Report> FromHashList(const std::vector<HashRow>& rows, const Details& details) {
  std::vector<HashRowView> views;
  views.reserve(rows.size());
  // Each view refers to the row's own strings, which live as long as rows does.
  for (const HashRow& row : rows) views.push_back({row.Source, row.Algorithm, row.Value, row.Bytes});
  return FromHashRowViews(views, details);
}

base::Result<Report> FromHashRowViews(std::span<const HashRowView> rows, const Details& details) {
  // An empty input is an error rather than an empty report.
  if (rows.empty()) return base::Fail("cannot report zero hash results");
  Report r = newReport(kHashListing, "Checksum report", base::SysTime{}, details, base::SysTime{});
  r.Scope = std::string(kListingScope);
  std::vector<std::string> algorithms;
  // Keyed by the callers' texts, which outlive this call.
  std::unordered_map<std::string_view, size_t> fileOf;
  std::map<std::string_view, std::string> display;
  size_t prev = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const HashRowView& row = rows[i];
    // A row without a digest fails the whole report, numbered from 1: the third row gives 'missing
    // digest for result 3'.
    if (row.Value.empty()) return base::Fail(fmt::format("missing digest for result {}", i + 1));
    // Each distinct algorithm text gets its display name computed once.
    auto known = display.find(row.Algorithm);
    if (known == display.end()) known = display.emplace(row.Algorithm, AlgorithmName(row.Algorithm)).first;
    const std::string& name = known->second;
    // Algorithms keep the order in which they are first seen and are deduplicated by display name,
    // so two spellings that share a display name count once.
    if (std::find(algorithms.begin(), algorithms.end(), name) == algorithms.end()) {
      algorithms.push_back(name);
    }
    // The rows of one file come together: most look-ups are the last row's.
    size_t at = r.Files.size();
    // A row with the same source as the previous row reuses that file. Otherwise fileOf finds an
    // earlier file or adds a new one. Only a file's first row adds its Bytes to the total.
    if (i > 0 && rows[i - 1].Source == row.Source) {
      at = prev;
    } else if (auto [it, first] = fileOf.try_emplace(row.Source, at); first) {
      r.Files.push_back({std::string(row.Source), row.Bytes, "listed", {}});
      r.Totals.Bytes += row.Bytes;
    } else {
      at = it->second;
    }
    // Digests are attached in row order, so a file's hashes follow the order of its rows.
    r.Files[at].Hashes.push_back({name, std::string(row.Value)});
    prev = at;
  }
  fileOf = {};
  r.Totals.Files = sizeOf(r.Files);

  std::string joined;
  for (const auto& a : algorithms) joined += (joined.empty() ? "" : ", ") + a;
  // A single file with the path 'text' is described as the text; otherwise the file count is used,
  // as in 'Checksums computed for 3 files (MD5, SHA-1)'.
  std::string what = r.Files.size() == 1 && r.Files[0].Path == "text"
                         ? std::string("the text")
                         : counted(sizeOf(r.Files), "file", "files");
  r.Totals.Algorithms = std::move(algorithms);
  r.setVerdict(kListed, "LISTED", fmt::format("Checksums computed for {} ({})", what, joined));
  r.Verdict.Details = {
      "This is a listing, not a comparison: no file was checked against an earlier record."};

  std::vector<std::string> names, paths;
  bool hasText = false;
  for (const auto& f : r.Files) {
    hasText = hasText || f.Path == "text";
    names.push_back(f.Path == "text" ? "Text" : lastPathElement(f.Path));
    paths.push_back(f.Path);
  }
  std::string default_name;
  // A common folder is tried only for two or more files, and never when the text is among them;
  // when it yields nothing, the names are joined instead.
  if (r.Files.size() >= 2 && !hasText) default_name = commonFolder(paths);
  if (default_name.empty()) default_name = joinNames(names, "Checksums");
  r.finish(default_name);
  return r;
}

std::pair<std::string, std::string> splitManifestError(std::string_view line) {
  // Splits at the first ': ' into a tag and the rest. A line with no ': ', or with an unknown tag,
  // gives no path and the whole line as the sentence.
  size_t cut = line.find(": ");
  if (cut == std::string_view::npos) return {"", std::string(line)};
  std::string_view tag = line.substr(0, cut);
  std::string_view rest = line.substr(cut + 2);
  if (tag == "MISMATCH") {
    // The algorithm is the text inside the last ' [' and the closing ']', so a ' [' inside the
    // path stays in the path: 'MISMATCH: a/b [md5]' gives path 'a/b' and algorithm 'md5'.
    size_t open = rest.rfind(" [");
    if (open != std::string_view::npos && rest.ends_with("]")) {
      std::string_view algorithm = rest.substr(open + 2, rest.size() - open - 3);
      return {std::string(rest.substr(0, open)),
              "checksum mismatch (" + AlgorithmName(algorithm) + "): the file changed"};
    }
    return {std::string(rest), "checksum mismatch: the file changed"};
  }
  if (tag == "UNREADABLE") {
    // The path ends at the first ': ' after the tag, and the rest is the reason.
    size_t reason = rest.find(": ");
    if (reason == std::string_view::npos) return {std::string(rest), "could not be read"};
    return {std::string(rest.substr(0, reason)),
            "could not be read: " + std::string(rest.substr(reason + 2))};
  }
  if (tag == "MISSING") return {std::string(rest), "missing: listed but not found"};
  return {"", std::string(line)};
}

std::string commonFolder(const std::vector<std::string>& paths) {
  // No paths give no name.
  if (paths.empty()) return "";
  std::vector<std::string> common = folderParts(paths[0]);
  for (size_t i = 1; i < paths.size(); ++i) {
    std::vector<std::string> parts = folderParts(paths[i]);
    size_t keep = 0;
    // Keeps the longest prefix of folder parts that every path shares, comparing with case folding
    // and keeping the first path's spelling.
    while (keep < common.size() && keep < parts.size() && equalFold(common[keep], parts[keep])) {
      ++keep;
    }
    common.resize(keep);
  }
  // At least two parts are needed. '/m/A001/x.mov' and '/m/A001/y.mov' share '', 'm' and 'A001',
  // and give 'A001'. 'A001/x.mov' and 'A001/y.mov' share only 'A001', which is one part, and give
  // an empty name.
  if (common.size() < 2) return "";
  const std::string& last = common.back();
  // A last part that is empty, '.' or '..' gives no name.
  if (last.empty() || last == "." || last == "..") return "";
  return last;
}

}  // namespace tallyvane::reports
