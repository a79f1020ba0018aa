/*
 * Builds the verified-copy report. FromCopy sends a run that never produced a result to
 * copyNotRun, which reports a preflight refusal, a cancel or a failure. Otherwise fillCopy gathers
 * sources, problems, files and destinations, tallying them into CopyFacts, then sets the verdict
 * and its detail lines. A cancel then replaces the verdict through copyCancelled, and any other
 * error replaces only the headline. FromQueueJob turns a queue job's state and error text into the
 * error FromCopy expects.
 */
#include "reports/copy_report.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/context.h"
#include "base/format.h"

namespace tallyvane::reports {
namespace {

constexpr std::string_view kTitle = "Verified copy report";
constexpr std::string_view kDefaultName = "Verified copy";
constexpr std::string_view kScope =
    "Each copy was read back from its destination and its checksum compared with the checksum "
    "of the source read during the copy. This proves the copies match the source as it was "
    "read; it does not prove where the footage came from or that it is free of faults recorded "
    "on the card.";
constexpr std::string_view kNoProof =
    "Nothing in this report proves that any destination holds a complete copy.";
constexpr std::string_view kRunAgain =
    "Run the copy again to finish it: files already verified are checked again, not copied "
    "again.";
// The start of an MHL reason that the sentence builders below fold into their own wording.
constexpr std::string_view kNotWrittenWords = "ASC MHL was not written";

int64_t sizeOf(const auto& list) { return static_cast<int64_t>(list.size()); }

std::string_view wasWere(int64_t n) { return n == 1 ? "was" : "were"; }

// Removes at most one final stop, so "full.." keeps one.
std::string dropOneTrailingStop(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

// The tallies one copy report is built from.
struct CopyFacts {
  // Paths that have a checksum record in the result.
  std::set<std::string> records;
  std::map<std::string, std::set<std::string>> failed;  // path -> roots ("" = source side)
  std::map<std::string, int64_t> failuresOn;            // root -> failing paths there
  int64_t failedItems = 0;                              // failures that are no file
  int64_t sourceFailures = 0;                           // failed paths with the source root
  // Roots whose read-back may have come from the file cache.
  std::vector<std::string> cached;
  // Roots with at least one MHL entry that was not written.
  std::vector<std::string> notWritten;
  int64_t copied = 0;
  int64_t alreadyThere = 0;
  // True once any destination has an MHL generation or a not-written entry; every destination row
  // carries the same value.
  bool mhlRequested = false;
};

// Every issue becomes a problem; those starting with "ASC MHL" are warnings and count toward no
// failure. A failure on a recorded path, or on the source side (empty destination), counts as a
// failed file, and anything else counts as a failed item. A source-side failure counts against
// every destination: with roots A and B, one unreadable path gives sourceFailures 1 and
// failuresOn[A] = failuresOn[B] = 1.
void collectProblems(Report& r, const transfer::Result& result, CopyFacts& f) {
  // The record set must be complete before the issue loop, which tests membership in it.
  for (const auto& rec : result.Records) f.records.insert(rec.Path);
  for (const auto& issue : result.Issues) {
    bool warning = issue.Problem.starts_with("ASC MHL");
    r.addProblem(issue.Path, issue.Destination, warning ? kSeverityWarning : kSeverityFailure,
                 issue.Problem);
    if (warning) continue;
    if (f.records.contains(issue.Path) || issue.Destination.empty()) {
      // A set, so the same path failing twice on one root counts once.
      f.failed[issue.Path].insert(issue.Destination);
    } else {
      ++f.failedItems;
    }
  }
  for (const auto& [path, roots] : f.failed) {
    if (roots.contains("")) {
      ++f.sourceFailures;
      for (const auto& d : result.Destinations) ++f.failuresOn[d.Root];
    } else {
      for (const auto& root : roots) ++f.failuresOn[root];
    }
  }
}

void fillFiles(Report& r, const transfer::Result& result, const CopyFacts& f) {
  for (const auto& rec : result.Records) {
    // A row is failed when its path has any failing root, even if other destinations verified it.
    reports::File file{rec.Path, rec.Size, f.failed.contains(rec.Path) ? "failed" : "verified", {}};
    std::vector<std::string> ids;
    for (const auto& [id, value] : rec.Hashes) ids.push_back(id);
    // Checksums follow the result's algorithm order; ids not in it come after, alphabetically.
    for (const auto& id : sortAlgorithms(std::move(ids), result.Algorithms)) {
      file.Hashes.push_back({AlgorithmName(id), rec.Hashes.at(id)});
    }
    r.Files.push_back(std::move(file));
  }
  for (const auto& [path, roots] : f.failed) {
    // A source-side failure with no record gets its own row, with no size.
    if (!f.records.contains(path) && roots.contains("")) {
      r.Files.push_back({path, std::nullopt, "failed", {}});
    }
  }
  // Stable, so rows with the same path keep the order in which they were added.
  std::stable_sort(r.Files.begin(), r.Files.end(),
                   [](const reports::File& a, const reports::File& b) { return a.Path < b.Path; });
}

// Three cases: nothing read back, everything read back bypassing the cache, or a count of cached
// read-backs out of the verified plus failed files, with the result's note as the reason when it
// has one.
std::string readBackText(const transfer::DestinationResult& d) {
  if (d.Verified == 0 && d.ReadBackCached == 0) return "No file was read back";
  if (d.ReadBackCached == 0) {
    return "Read back from the drive with the operating system's file cache bypassed";
  }
  return fmt::format("{} of {} may have been checked from memory rather than the drive ({})",
                     formatCount(d.ReadBackCached),
                     counted(d.Verified + d.Failed, "file", "files"),
                     d.ReadBackNote.empty() ? "the copy was read back through the file cache"
                                            : d.ReadBackNote);
}

// This first pass has to finish before the rows are built, since each row carries the shared flag.
void fillDestinations(Report& r, const transfer::Result& result, CopyFacts& f) {
  for (const auto& d : result.Destinations) {
    if (!d.MHLGeneration.empty() || !d.MHLNotWritten.empty()) f.mhlRequested = true;
  }
  for (const auto& d : result.Destinations) {
    // A destination passes only when none of its files failed.
    reports::Destination row{d.Root,          d.Copied,         d.AlreadyThere,  d.Verified,
                             d.Failed,        d.Failed == 0,    f.mhlRequested,  d.MHLGeneration,
                             d.MHLNotWritten, readBackText(d),  d.ReadBackCached};
    if (d.ReadBackCached != 0) f.cached.push_back(d.Root);
    if (!row.Passed) ++r.Totals.DestinationsFailed;
    if (!d.MHLNotWritten.empty()) f.notWritten.push_back(d.Root);
    f.copied += d.Copied;
    f.alreadyThere += d.AlreadyThere;
    r.Destinations.push_back(std::move(row));
  }
}

// "the destination" for one, "both destinations" for two, "all N destinations" beyond.
std::string destinationsPhrase(int64_t n) {
  if (n == 1) return "the destination";
  if (n == 2) return "both destinations";
  return "all " + formatCount(n) + " destinations";
}

std::vector<std::string> copyDetails(const Report& r, const transfer::Result& result,
                                     const CopyFacts& f) {
  std::vector<std::string> out;
  // Per-destination failure lines appear only with failed files and more than one destination.
  if (r.Totals.FilesFailed > 0 && result.Destinations.size() > 1) {
    for (const auto& d : result.Destinations) {
      auto it = f.failuresOn.find(d.Root);
      if (it == f.failuresOn.end() || it->second == 0) continue;
      out.push_back(fmt::format("{}: {} FAILED.", d.Root, counted(it->second, "file", "files")));
    }
  }
  if (f.sourceFailures > 0) {
    out.push_back(fmt::format("{} could not be read from the source and {} not copied anywhere.",
                              counted(f.sourceFailures, "file", "files"),
                              wasWere(f.sourceFailures)));
  }
  // Exactly one MHL statement: not requested, each entry that was not written, or written on every
  // destination.
  if (!f.mhlRequested) {
    out.push_back("ASC MHL was not requested.");
  } else if (!f.notWritten.empty()) {
    for (const auto& d : result.Destinations) {
      for (const auto& entry : d.MHLNotWritten) out.push_back(mhlNotWrittenSentence(d.Root, entry));
    }
  } else {
    out.push_back(fmt::format("ASC MHL history written on {}.",
                              destinationsPhrase(sizeOf(result.Destinations))));
  }
  // The all-bypassed sentence needs at least one file copied or already there; otherwise each
  // cached root gets its own line, and there may be none.
  if (f.cached.empty() && f.copied + f.alreadyThere >= 1) {
    out.push_back(
        "Every copy was read back from the drive with the operating system's file cache "
        "bypassed.");
  } else {
    for (const auto& root : f.cached) {
      out.push_back("On " + root +
                    " the read-back may have come from the operating system's file cache; see "
                    "the destination table.");
    }
  }
  if (f.alreadyThere >= 1) {
    for (const auto& d : result.Destinations) {
      if (d.AlreadyThere <= 0) continue;
      out.push_back(fmt::format("On {}, {} already there {} verified, not copied again.", d.Root,
                                counted(d.AlreadyThere, "file", "files"), wasWere(d.AlreadyThere)));
    }
  }
  return out;
}

// No roots give "", one root gives " on destination A", two or three are listed ("A, B and C"),
// and more become counts (" on 4 of 5 destinations").
std::string failingDestinations(const transfer::Result& result, const CopyFacts& f) {
  std::vector<std::string> roots;
  for (const auto& d : result.Destinations) {
    auto it = f.failuresOn.find(d.Root);
    if (it != f.failuresOn.end() && it->second > 0) roots.push_back(d.Root);
  }
  if (roots.empty()) return "";
  if (roots.size() == 1) return " on destination " + roots[0];
  if (roots.size() <= 3) {
    std::string head;
    // Stops before the last root, which is joined with "and".
    for (size_t i = 0; i + 1 < roots.size(); ++i) head += (i == 0 ? "" : ", ") + roots[i];
    return " on " + head + " and " + roots.back();
  }
  return fmt::format(" on {} of {} destinations", roots.size(), result.Destinations.size());
}

// Says "copied" unless nothing was copied and some files were already there: 5 files with copied 0
// and alreadyThere 5 give "All 5 files were already on ...".
std::string copiedHeadline(int64_t files, int64_t destinations, int64_t copied,
                           int64_t alreadyThere) {
  std::string where = counted(destinations, "destination", "destinations");
  if (copied != 0 || alreadyThere <= 0) {
    if (files == 1) return "1 file copied and verified on " + where;
    return "All " + formatCount(files) + " files copied and verified on " + where;
  }
  if (files == 1) return "The file was already on " + where + " and was verified";
  return "All " + formatCount(files) + " files were already on " + where + " and were verified";
}

// The branches are tried in order: an empty source with no failures, all files failed, some
// failed, failures tied to no file, MHL not written, clean, and only warnings. Problems that are
// not warnings count as failures, so the fourth branch also catches an empty source that did have
// failures.
void copyVerdict(Report& r, const transfer::Result& result, const CopyFacts& f) {
  int64_t files = r.Totals.Files, failedFiles = r.Totals.FilesFailed;
  int64_t failures = std::count_if(r.Problems.begin(), r.Problems.end(), [](const auto& p) {
    return p.Severity != kSeverityWarning;
  });
  int64_t warnings = sizeOf(r.Problems) - failures;
  std::string copiedLine =
      copiedHeadline(files, sizeOf(result.Destinations), f.copied, f.alreadyThere);
  if (files == 0 && failures == 0) {
    r.setVerdict(kFailed, "FAILED", "Nothing was copied: the source holds no files");
  } else if (failedFiles == files && files > 0) {
    std::string head = files == 1 ? "The file FAILED" : "All " + formatCount(files) + " files FAILED";
    r.setVerdict(kFailed, "FAILED", head + failingDestinations(result, f));
  } else if (failedFiles > 0 && failedFiles < files) {
    r.setVerdict(kFailed, "FAILED",
                 fmt::format("{} of {} FAILED{}", formatCount(failedFiles),
                             counted(files, "file", "files"), failingDestinations(result, f)));
  } else if (failedFiles == 0 && failures > 0) {
    r.setVerdict(kFailed, "FAILED",
                 f.failedItems == 0
                     ? std::string("The copy FAILED; see the problem list")
                     : fmt::format("The copy FAILED: {}; see the problem list",
                                   counted(f.failedItems, "folder or item failed",
                                           "folders or items failed")));
  } else if (!f.notWritten.empty()) {
    std::string roots;
    for (const auto& root : f.notWritten) roots += (roots.empty() ? "" : ", ") + root;
    r.setVerdict(kAttention, "ATTENTION", copiedLine + ", but ASC MHL was NOT written on " + roots);
  } else if (warnings == 0) {
    r.setVerdict(kPassed, "PASSED", copiedLine);
  } else {
    r.setVerdict(kAttention, "ATTENTION",
                 copiedLine + ", but " + counted(warnings, "warning needs", "warnings need") +
                     " attention");
  }
}

// Fills the report from a copy that ran, and finishes it.
void fillCopy(Report& r, const transfer::Result& result,
              const transfer::PreflightReport* preflight) {
  std::vector<std::string> algorithms;
  for (const auto& id : result.Algorithms) algorithms.push_back(AlgorithmName(id));
  r.Totals.Algorithms = std::move(algorithms);

  // Maps each source path to its folder entry, so each source row can take its folder name and
  // continued mark.
  std::map<std::string, const transfer::FolderName*> folders;
  for (const auto& folder : result.Folders) folders[folder.Source] = &folder;
  for (const auto& path : result.Sources) {
    reports::Source source{path, "", {}};
    if (auto it = folders.find(path); it != folders.end()) {
      source.Folder = it->second->Name;
      source.Continued = it->second->Continued;
    }
    r.Sources.push_back(std::move(source));
  }
  std::vector<std::string> names;
  for (const auto& folder : result.Folders) names.push_back(folder.Name);
  // Without folder names, the last element of each source path names the report.
  if (result.Folders.empty()) {
    for (const auto& path : result.Sources) names.push_back(lastPathElement(path));
  }

  // collectProblems must come first: fillFiles and the totals read f.failed.
  CopyFacts f;
  collectProblems(r, result, f);
  fillFiles(r, result, f);
  r.Totals.Files = sizeOf(r.Files);
  r.Totals.FilesFailed = sizeOf(f.failed);
  // Clamped so a negative pass count is never shown.
  r.Totals.FilesPassed = std::max<int64_t>(0, r.Totals.Files - r.Totals.FilesFailed);
  r.Totals.Bytes = result.Bytes;
  r.Totals.Destinations = sizeOf(result.Destinations);
  // Adds to DestinationsFailed and fills copied, alreadyThere, cached and notWritten, which the
  // verdict and details read.
  fillDestinations(r, result, f);

  for (const auto& skipped : result.Skipped) r.Notes.push_back("Skipped in the source: " + skipped);
  if (preflight != nullptr) {
    r.Notes.insert(r.Notes.end(), preflight->Notes.begin(), preflight->Notes.end());
  }
  // The verdict comes before the details, which overwrite the detail lines it may have set.
  copyVerdict(r, result, f);
  r.Verdict.Details = copyDetails(r, result, f);
  r.finish(joinNames(names, kDefaultName));
}

// Planned is the larger of the planned and the recorded counts, so the not-checked count cannot go
// negative. With 100 planned and 40 recorded, 60 are not checked and "60 of 100 files ... were not
// copied" follows. Every destination is marked not passed, whatever it verified.
void copyCancelled(Report& r, const transfer::Result& result) {
  int64_t planned = std::max(result.PlannedFiles, r.Totals.Files);
  r.Totals.FilesNotChecked = planned - r.Totals.Files;
  // Reset because fillDestinations counted only the destinations with failures; every destination
  // is counted below.
  r.Totals.DestinationsFailed = 0;
  std::vector<std::string> details;
  bool anyVerified = false;
  for (auto& d : r.Destinations) {
    d.Passed = false;
    ++r.Totals.DestinationsFailed;
    std::string sentence = fmt::format("On {}, {} verified and kept before the cancel", d.Root,
                                       counted(d.Verified, "file was", "files were"));
    if (d.Failed >= 1) sentence += fmt::format("; {} FAILED", counted(d.Failed, "file", "files"));
    details.push_back(sentence + ".");
    if (d.Verified >= 1) anyVerified = true;
  }
  int64_t notChecked = r.Totals.FilesNotChecked;
  if (notChecked > 0) {
    details.push_back(fmt::format("{} of {} {} not copied because the copy was cancelled first.",
                                  formatCount(notChecked), counted(planned, "file", "files"),
                                  wasWere(notChecked)));
  }
  details.emplace_back(kNoProof);
  details.emplace_back(kRunAgain);
  std::string headline = "The copy was CANCELLED before it finished";
  if (!anyVerified) {
    headline += ": no file was verified";
  } else if (planned > 0) {
    headline += fmt::format(": {} of {} verified on {}", formatCount(r.Totals.FilesPassed),
                            counted(planned, "file", "files"),
                            counted(sizeOf(r.Destinations), "destination", "destinations"));
  }
  r.setVerdict(kCancelled, "CANCELLED", std::move(headline));
  r.Verdict.Details = std::move(details);
}


// A space problem of the preflight with its sizes in the report's own
// units: the copy engine counts in steps of 1024, a report in steps of 1000,
// and one size must read the same everywhere in one report.
std::string reportSizes(std::string problem, const transfer::PreflightReport& preflight) {
  auto replace = [&problem](const std::string& from, const std::string& to) {
    if (size_t at = problem.find(from); at != std::string::npos) problem.replace(at, from.size(), to);
  };
  for (const auto& d : preflight.Destinations) {
    if (d.Problem != problem || d.FreeBytes < 0) continue;
    int64_t sum = d.NeededBytes;
    for (const auto& other : preflight.Destinations) {
      // Adds the need of each other destination listed as sharing this one's volume.
      for (const auto& root : d.SameVolumeAs) {
        if (other.Root == root) sum += other.NeededBytes;
      }
    }
    // Enough room means the text is not this destination's space problem; the next one is tried.
    if (d.FreeBytes >= sum) continue;
    // The copy engine's size texts ("15.0 TB" for 15 × 2^40 bytes), as its
    // preflight problems write them: found and replaced.
    const auto binary = base::FormatBinaryBytes;
    replace(fmt::format(" need {}, but only {} is free ({} short)", binary(sum), binary(d.FreeBytes),
                        binary(sum - d.FreeBytes)),
            fmt::format(" need {}, but only {} is free ({} short)", formatBytes(sum), formatBytes(d.FreeBytes),
                        formatBytes(sum - d.FreeBytes)));
    replace(fmt::format(" needs {} but only {} is free on ", binary(sum), binary(d.FreeBytes)),
            fmt::format(" needs {} but only {} is free on ", formatBytes(sum), formatBytes(d.FreeBytes)));
    // A trailing "(X short)" not caught by the full phrases above is rewritten on its own.
    if (problem.ends_with(fmt::format(" ({} short)", binary(sum - d.FreeBytes)))) {
      problem.resize(problem.size() - fmt::format(" ({} short)", binary(sum - d.FreeBytes)).size());
      problem += fmt::format(" ({} short)", formatBytes(sum - d.FreeBytes));
    }
    break;
  }
  return problem;
}

// With a preflight, sources and empty destination rows come from it, and every file and every
// destination counts as not checked or failed. The verdict is a cancel, a failure with the error's
// message when there was no preflight or it passed, or otherwise NOT STARTED with the first
// preflight problem.
void copyNotRun(Report& r, const std::optional<base::Error>& err,
                const transfer::PreflightReport* preflight) {
  std::vector<std::string> names;
  if (preflight != nullptr) {
    for (const auto& s : preflight->Sources) {
      r.Sources.push_back({s.Source, s.Folder, {}});
      if (!s.Folder.empty()) names.push_back(s.Folder);
    }
    for (const auto& d : preflight->Destinations) {
      reports::Destination row;
      row.Root = d.Root;
      row.ReadBack = "No file was read back";
      r.Destinations.push_back(std::move(row));
    }
    r.Totals.Files = r.Totals.FilesNotChecked = preflight->Files;
    r.Totals.Bytes = preflight->Bytes;
    r.Totals.Destinations = r.Totals.DestinationsFailed = sizeOf(preflight->Destinations);
    r.Notes.insert(r.Notes.end(), preflight->Notes.begin(), preflight->Notes.end());
  }
  if (isCancel(err)) {
    r.setVerdict(kCancelled, "CANCELLED", "The copy was CANCELLED before it finished");
    r.Verdict.Details = {std::string(kNoProof), std::string(kRunAgain)};
  } else if (preflight == nullptr || preflight->OK) {
    std::string message = err ? err->Message() : "unknown error";
    // A problem row is added only for a real error; "unknown error" appears in the headline alone.
    if (err) r.addProblem("", "", kSeverityFailure, message);
    r.setVerdict(kFailed, "FAILED", "The copy FAILED and did not finish: " + message);
    r.Verdict.Details = {std::string(kNoProof)};
  } else {
    std::vector<std::string> problems;
    // Each preflight problem is restated in the report's size units before it is listed.
    for (const auto& problem : preflight->Problems) problems.push_back(reportSizes(problem, *preflight));
    for (const auto& problem : problems) r.addProblem("", "", kSeverityFailure, problem);
    r.setVerdict(kFailed, "FAILED",
                 "The copy was NOT STARTED: " + (problems.empty()
                                                     ? std::string("a destination cannot take "
                                                                   "the copy")
                                                     : problems.front()));
    r.Verdict.Details = {"Nothing was written to any destination."};
  }
  r.finish(joinNames(names, kDefaultName));
}

// Without a result both times are left zero.
Report startCopyReport(const transfer::Result* result, const Details& details) {
  Report r = newReport(kVerifiedCopy, std::string(kTitle),
                       result != nullptr ? result->StartedAt : base::SysTime{}, details,
                       result != nullptr ? result->CompletedAt : base::SysTime{});
  r.Scope = std::string(kScope);
  return r;
}

}  // namespace

// The preflight attached to the result is used first; a refusal carried in the error is used only
// when the result has none. A result with no error and no cancel keeps fillCopy's verdict. A
// non-cancel error replaces only the headline, keeping fillCopy's detail lines.
Report FromCopy(const transfer::Result* result, const std::optional<base::Error>& err,
                const Details& details) {
  Report r = startCopyReport(result, details);
  const transfer::PreflightReport* refused = nullptr;
  if (err) {
    if (const auto* p = err->As<transfer::PreflightError>()) refused = &p->Report;
  }
  if (result == nullptr) {
    copyNotRun(r, err, refused);
    return r;
  }
  fillCopy(r, *result, result->Preflight ? &*result->Preflight : refused);
  if (!err && !result->Cancelled) return r;
  if (isCancel(err) || (!err && result->Cancelled)) {
    copyCancelled(r, *result);
    return r;
  }
  r.setVerdict(kFailed, "FAILED", "The copy FAILED and did not finish: " + err->Message());
  return r;
}

// "failed" becomes an error, typed with the preflight when there is one. "not-run" gets its own
// short report, and "canceled" an error caused by ErrCanceled. Any other state passes no error.
Report FromQueueJob(int /*index*/, std::string_view name, std::string_view state,
                    const transfer::Result* result, std::string_view error,
                    const std::optional<transfer::PreflightReport>& preflight,
                    const Details& details) {
  Details d = details;
  if (d.JobName.empty()) d.JobName = std::string(name);
  std::optional<base::Error> err;
  if (state == "failed") {
    if (preflight) {
      err = base::Error::Typed(std::string(error), transfer::PreflightError{*preflight});
    } else {
      err = base::Error(std::string(error));
    }
  } else if (state == "not-run") {
    Report r = startCopyReport(nullptr, d);
    r.setVerdict(kCancelled, "NOT RUN", "This copy was NOT RUN: the queue stopped before reaching it");
    r.Verdict.Details = {"Nothing was copied for this job."};
    std::string_view trimmed = base::TrimSpace(name);
    // A name that is blank after trimming falls back to "Queued copy"; otherwise it is used
    // untrimmed.
    r.finish(trimmed.empty() ? "Queued copy" : name);
    return r;
  } else if (state == "canceled") {
    std::string text = base::ErrCanceled().Message();
    if (!error.empty()) text += ": " + std::string(error);
    err = base::Error::WithCause(std::move(text), base::ErrCanceled());
  }
  return FromCopy(result, err, d);
}

// The entry reads "folder: reason". "Day1: ASC MHL was not written: disk full." on /mnt/a loses
// its stop, the tail ": disk full" has its colon kept, and the result is "ASC MHL was NOT written
// for Day1 on /mnt/a: disk full.". A tail that starts with a blank is joined as it is.
std::string mhlNotWrittenSentence(std::string_view root, std::string_view entry) {
  size_t cut = entry.find(": ");
  if (cut == std::string_view::npos) {
    return fmt::format("ASC MHL was NOT written on {}: {}.", root, dropOneTrailingStop(entry));
  }
  std::string_view folder = entry.substr(0, cut);
  std::string reason = dropOneTrailingStop(entry.substr(cut + 2));
  if (reason.starts_with(kNotWrittenWords)) {
    std::string tail = reason.substr(kNotWrittenWords.size());
    if (!tail.starts_with(' ')) {
      if (tail.starts_with(':')) tail.erase(0, 1);
      tail = ":" + tail;
    }
    return fmt::format("ASC MHL was NOT written for {} on {}{}.", folder, root, tail);
  }
  return fmt::format("ASC MHL was NOT written for {} on {}: {}.", folder, root, reason);
}

// "Day1: ASC MHL was not written: disk full" becomes "Day1: not written: disk full"; an entry with
// no ": " is prefixed whole.
std::string mhlNotWrittenShort(std::string_view entry) {
  size_t cut = entry.find(": ");
  if (cut == std::string_view::npos) return "Not written: " + std::string(entry);
  std::string_view folder = entry.substr(0, cut);
  std::string_view reason = entry.substr(cut + 2);
  if (reason.starts_with(kNotWrittenWords)) {
    return std::string(folder) + ": not written" +
           std::string(reason.substr(kNotWrittenWords.size()));
  }
  return std::string(folder) + ": not written: " + std::string(reason);
}

// At most three names are shown: five names give "a, b, c and 2 more".
std::string joinNames(const std::vector<std::string>& names, std::string_view fallback) {
  if (names.empty()) return std::string(fallback);
  std::string out;
  for (size_t i = 0; i < names.size() && i < 3; ++i) out += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > 3) out += fmt::format(" and {} more", names.size() - 3);
  return out;
}

// A passed deadline counts as a cancel too.
bool isCancel(const std::optional<base::Error>& err) {
  return err && (err->Is(base::ErrCanceled()) || err->Is(base::ErrDeadlineExceeded()));
}

// Ranks start at 1, so every listed id sorts before any unlisted one, and unlisted ids sort
// alphabetically. With order [xxh64, md5], ids [sha1, md5, xxh64] become [xxh64, md5, sha1].
std::vector<std::string> sortAlgorithms(std::vector<std::string> ids,
                                        const std::vector<std::string>& order) {
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i + 1;
  std::stable_sort(ids.begin(), ids.end(), [&rank](const std::string& a, const std::string& b) {
    auto ra = rank.find(a), rb = rank.find(b);
    bool hasA = ra != rank.end(), hasB = rb != rank.end();
    if (hasA != hasB) return hasA;
    if (hasA) return ra->second < rb->second;
    return a < b;
  });
  return ids;
}

}  // namespace tallyvane::reports
