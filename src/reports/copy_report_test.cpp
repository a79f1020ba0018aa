/*
 * Checks the verified-copy report builders against finished, failed, cancelled, refused and
 * never-run copies. Most cases build a Result with the `copied` helper, adjust it with `fail` or
 * by editing its destinations, then compare the verdict, totals, file rows, destination read-back
 * texts and notes that FromCopy or FromQueueJob produce. The helpers joinNames,
 * mhlNotWrittenShort, mhlNotWrittenSentence, sortAlgorithms and isCancel are checked on their own
 * at the end. Every report is built from the fixed kDetails or an empty Details.
 */
#include "reports/copy_report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "base/context.h"
#include "reports/test_support.h"
#include "transfer/preflight.h"

namespace tallyvane::reports {
namespace {

using testing::utc;
using testing::utcDetails;
using transfer::Result;
using Strings = std::vector<std::string>;

// Shared report details: a run window from 09:00 to 09:02 UTC, while `copied` marks its copies as
// finishing at 09:01.
const Details kDetails = utcDetails(utc(2024, 3, 1, 9, 0, 0), utc(2024, 3, 1, 9, 2, 0));

// A finished copy of `files` files from /card/A001 to `roots`, every file
// copied and verified everywhere.
Result copied(int files, Strings roots = {"/d1", "/d2"}) {
  // File i is A001/C00i.mov of 1000*i bytes, so copied(3) records 1000+2000+3000 = 6000 bytes.
  // Each record carries one md5 and one xxh128 value built from its path, which lets hash tests
  // check values by their text.
  Result r;
  r.Sources = {"/card/A001"};
  r.Algorithms = {"xxh128", "md5"};
  // The last member is the folder's list of continued destinations, which NotesAndContinuedFolders
  // fills in.
  r.Folders = {{"/card/A001", "A001", 0, {}}};
  r.StartedAt = utc(2024, 3, 1, 9, 0, 0);
  r.CompletedAt = utc(2024, 3, 1, 9, 1, 0);
  for (int i = 1; i <= files; ++i) {
    std::string path = "A001/C00" + std::to_string(i) + ".mov";
    r.Records.push_back({path, 1000 * i, {{"md5", "m" + path}, {"xxh128", "x" + path}}});
    r.Bytes += 1000 * i;
  }
  // Files and PlannedFiles start equal; the cancellation cases raise PlannedFiles to leave files
  // unplanned-for.
  r.Files = r.PlannedFiles = files;
  for (const auto& root : roots) {
    // Each destination starts with every file copied and verified, and nothing already there or
    // failed.
    r.Destinations.push_back({.Root = root, .Copied = files, .Verified = files});
  }
  return r;
}

// Marks `path` failed on destination `index` (-1: on the source side).
void fail(Result& r, const std::string& path, int index, const std::string& problem = "bad") {
  // An issue with an empty root stands for a failure on the source side.
  r.Issues.push_back({path, index < 0 ? "" : r.Destinations[index].Root, problem});
  // A destination failure touches only that destination; a source failure (index -1) touches every
  // destination.
  for (size_t d = 0; d < r.Destinations.size(); ++d) {
    if (index >= 0 && static_cast<int>(d) != index) continue;
    auto& dest = r.Destinations[d];
    // The bool counts as 0 or 1. A destination failure always takes one file off Copied. A source
    // failure takes one off only when the path is among the records; the unreadable-source case
    // fails a path outside them, so Copied stays as it was there.
    dest.Copied -= index >= 0 || std::any_of(r.Records.begin(), r.Records.end(),
                                             [&](const auto& rec) { return rec.Path == path; });
    // Verified is recomputed from Copied and AlreadyThere, so a failed file also stops counting as
    // verified.
    dest.Verified = dest.Copied + dest.AlreadyThere;
    ++dest.Failed;
  }
}

// One row of the verdict table: a label for SCOPED_TRACE, a builder run on demand, and the
// expected outcome, word, headline and ordered detail sentences.
struct verdictCase {
  const char* name;
  std::function<Report()> build;
  const char* outcome;
  const char* word;
  std::string headline;
  Strings details;
};

// Detail sentences shared by many expected verdicts; kEveryReadBack is expected only while some
// destination still has copied files read back without the cache.
const char* kNotRequested = "ASC MHL was not requested.";
const char* kEveryReadBack =
    "Every copy was read back from the drive with the operating system's file cache bypassed.";
const char* kNoProof = "Nothing in this report proves that any destination holds a complete copy.";
const char* kRunAgain =
    "Run the copy again to finish it: files already verified are checked again, not copied again.";

// Each case builds its own Result inside the lambda, so no case sees another's changes.
TEST(FromCopy, VerdictWordHeadlineAndDetails) {
  const verdictCase cases[] = {
      {"clean", [] { Result r = copied(3); return FromCopy(&r, std::nullopt, kDetails); },
       "passed", "PASSED", "All 3 files copied and verified on 2 destinations",
       {kNotRequested, kEveryReadBack}},
      {"one file, one destination",
       [] { Result r = copied(1, {"/d1"}); return FromCopy(&r, std::nullopt, kDetails); },
       "passed", "PASSED", "1 file copied and verified on 1 destination",
       {kNotRequested, kEveryReadBack}},
      {"already present",
       [] {
         // Swapping leaves Copied 0 and AlreadyThere 3 on both destinations, while Verified stays
         // 3, so the headline speaks of files already there.
         Result r = copied(3);
         for (auto& d : r.Destinations) std::swap(d.Copied, d.AlreadyThere);
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "passed", "PASSED", "All 3 files were already on 2 destinations and were verified",
       {kNotRequested, kEveryReadBack,
        "On /d1, 3 files already there were verified, not copied again.",
        "On /d2, 3 files already there were verified, not copied again."}},
      {"nothing copied", [] { Result r = copied(0); return FromCopy(&r, std::nullopt, kDetails); },
       "failed", "FAILED", "Nothing was copied: the source holds no files", {kNotRequested}},
      {"all failed on one destination",
       [] {
         // All three files fail on /d1 only, so /d2 still holds verified copies and kEveryReadBack
         // is still expected.
         Result r = copied(3);
         for (int i = 1; i <= 3; ++i) fail(r, "A001/C00" + std::to_string(i) + ".mov", 0);
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "failed", "FAILED", "All 3 files FAILED on destination /d1",
       {"/d1: 3 files FAILED.", kNotRequested, kEveryReadBack}},
      {"some failed",
       [] {
         Result r = copied(3);
         fail(r, "A001/C002.mov", 1);
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "failed", "FAILED", "1 of 3 files FAILED on destination /d2",
       {"/d2: 1 file FAILED.", kNotRequested, kEveryReadBack}},
      {"failed on two of three",
       [] {
         // C001 fails on /d1 and /d3 but not /d2, so the headline names just the two failing
         // roots.
         Result r = copied(2, {"/d1", "/d2", "/d3"});
         fail(r, "A001/C001.mov", 0);
         fail(r, "A001/C001.mov", 2);
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "failed", "FAILED", "1 of 2 files FAILED on /d1 and /d3",
       {"/d1: 1 file FAILED.", "/d3: 1 file FAILED.", kNotRequested, kEveryReadBack}},
      {"all failed on four of four",
       [] {
         // With every destination failed, no copy was read back, so kEveryReadBack is absent from
         // the expected details.
         Result r = copied(1, {"/d1", "/d2", "/d3", "/d4"});
         for (int d = 0; d < 4; ++d) fail(r, "A001/C001.mov", d);
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "failed", "FAILED", "The file FAILED on 4 of 4 destinations",
       {"/d1: 1 file FAILED.", "/d2: 1 file FAILED.", "/d3: 1 file FAILED.",
        "/d4: 1 file FAILED.", kNotRequested}},
      {"source file unreadable",
       [] {
         // The failed path is outside the two records, so the report counts 2 + 1 = 3 files and
         // adds the sentence about a source read failure.
         Result r = copied(2);
         fail(r, "A001/C003.mov", -1, "read A001/C003.mov: input/output error");
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "failed", "FAILED", "1 of 3 files FAILED on /d1 and /d2",
       {"/d1: 1 file FAILED.", "/d2: 1 file FAILED.",
        "1 file could not be read from the source and was not copied anywhere.", kNotRequested,
        kEveryReadBack}},
      {"a folder failed, no file",
       [] {
         // A path with no record and a failure on one destination is reported as a folder or item,
         // not as a failed file.
         Result r = copied(2);
         fail(r, "A001/CLIPS", 0, "mkdir: permission denied");
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "failed", "FAILED", "The copy FAILED: 1 folder or item failed; see the problem list",
       {kNotRequested, kEveryReadBack}},
      {"ASC MHL not written",
       [] {
         // ASC MHL is written on /d1 and refused on /d2, which turns a passing copy into ATTENTION
         // and replaces kNotRequested with the not-written sentence.
         Result r = copied(3);
         r.Destinations[0].MHLGeneration = {"A001/ascmhl/0001_A001_2024-03-01_090100Z.mhl"};
         r.Destinations[1].MHLNotWritten = {"A001: disk full."};
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "attention", "ATTENTION",
       "All 3 files copied and verified on 2 destinations, but ASC MHL was NOT written on /d2",
       {"ASC MHL was NOT written for A001 on /d2: disk full.", kEveryReadBack}},
      {"ASC MHL written everywhere, one warning",
       [] {
         Result r = copied(3);
         for (auto& d : r.Destinations) d.MHLGeneration = {"A001/ascmhl/0001.mhl"};
         // This issue is added directly rather than through `fail`, so no destination count
         // changes; it is counted as a warning, not a failure.
         r.Issues.push_back({"A001", "/d1", "ASC MHL chain could not be re-read"});
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "attention", "ATTENTION",
       "All 3 files copied and verified on 2 destinations, but 1 warning needs attention",
       {"ASC MHL history written on both destinations.", kEveryReadBack}},
      {"read back through the cache",
       [] {
         Result r = copied(3);
         // Any cached read-back replaces kEveryReadBack with a pointer to the destination table,
         // yet the verdict stays PASSED.
         r.Destinations[0].ReadBackCached = 3;
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "passed", "PASSED", "All 3 files copied and verified on 2 destinations",
       {kNotRequested,
        "On /d1 the read-back may have come from the operating system's file cache; see the "
        "destination table."}},
      {"cancelled",
       [] {
         // Here /d1 keeps 2 verified files and /d2 keeps 1; the headline gives 1 of 5, the files
         // verified on both destinations, and the 3 not copied are 5 planned minus 2 files.
         Result r = copied(2);
         r.PlannedFiles = 5;
         r.Cancelled = true;
         fail(r, "A001/C002.mov", 1);
         return FromCopy(&r, base::ErrCanceled(), kDetails);
       },
       "cancelled", "CANCELLED",
       "The copy was CANCELLED before it finished: 1 of 5 files verified on 2 destinations",
       {"On /d1, 2 files were verified and kept before the cancel.",
        "On /d2, 1 file was verified and kept before the cancel; 1 file FAILED.",
        "3 of 5 files were not copied because the copy was cancelled first.", kNoProof,
        kRunAgain}},
      {"cancelled before any file",
       [] {
         // No error is passed: the Cancelled flag alone is enough for a CANCELLED verdict.
         Result r = copied(0);
         r.PlannedFiles = 1;
         r.Cancelled = true;
         return FromCopy(&r, std::nullopt, kDetails);
       },
       "cancelled", "CANCELLED", "The copy was CANCELLED before it finished: no file was verified",
       {"On /d1, 0 files were verified and kept before the cancel.",
        "On /d2, 0 files were verified and kept before the cancel.",
        "1 of 1 file was not copied because the copy was cancelled first.", kNoProof, kRunAgain}},
      {"deadline passed before it ran",
       [] { return FromCopy(nullptr, base::ErrDeadlineExceeded(), kDetails); }, "cancelled",
       "CANCELLED", "The copy was CANCELLED before it finished", {kNoProof, kRunAgain}},
      {"failed while running",
       [] {
         // A run error that is not a cancellation gives FAILED with the error text, while the
         // details still come from the result.
         Result r = copied(2);
         return FromCopy(&r, base::Error("walk: too many open files"), kDetails);
       },
       "failed", "FAILED", "The copy FAILED and did not finish: walk: too many open files",
       {kNotRequested, kEveryReadBack}},
      {"request refused",
       [] { return FromCopy(nullptr, base::Error("no destination given"), kDetails); }, "failed",
       "FAILED", "The copy FAILED and did not finish: no destination given", {kNoProof}},
      {"no result and no error",
       [] { return FromCopy(nullptr, std::nullopt, kDetails); }, "failed", "FAILED",
       "The copy FAILED and did not finish: unknown error", {kNoProof}},
      {"not started (preflight)",
       [] {
         // Only the first preflight problem reaches the headline; notes and the other problem stay
         // out of the verdict.
         transfer::PreflightReport p;
         p.Files = 7;
         p.Bytes = 7000;
         p.Sources = {{"/card/A001", "A001"}};
         p.Destinations = {{.Root = "/d1"}, {.Root = "/d2"}};
         p.Problems = {"/d1: not enough free space", "/d2: not writable"};
         p.Notes = {"/d2: file system unknown"};
         return FromCopy(nullptr,
                         base::Error::Typed("the copy was not started", transfer::PreflightError{p}),
                         kDetails);
       },
       "failed", "FAILED", "The copy was NOT STARTED: /d1: not enough free space",
       {"Nothing was written to any destination."}},
      {"not run (queue)",
       [] {
         // A queue job that never ran has outcome "cancelled" but its own word, NOT RUN.
         return FromQueueJob(3, "", "not-run", nullptr, "", std::nullopt, Details{});
       },
       "cancelled", "NOT RUN", "This copy was NOT RUN: the queue stopped before reaching it",
       {"Nothing was copied for this job."}},
  };
  // Besides the table's columns, every report must carry the same kind and title and a
  // 14-character job ID.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report r = c.build();
    EXPECT_EQ(r.Kind, "verified-copy");
    EXPECT_EQ(r.Title, "Verified copy report");
    EXPECT_EQ(r.Verdict.Outcome, c.outcome);
    EXPECT_EQ(r.Verdict.Word, c.word);
    EXPECT_EQ(r.Verdict.Headline, c.headline);
    EXPECT_EQ(r.Verdict.Details, c.details);
    EXPECT_EQ(r.Job.ID.size(), 14u);
  }
}

// Files are ordered by path, so A001/B.mov comes before the C00 records. The failed source file
// gets a row with no size and no hashes.
TEST(FromCopy, FilesTotalsAndDestinationsOfAFailedSourceFile) {
  Result r = copied(2);
  // sha256 is not in the result's algorithm list; it is expected last in the file's hashes and
  // absent from Totals.Algorithms.
  r.Records[0].Hashes["sha256"] = "s";
  fail(r, "A001/B.mov", -1, "open A001/B.mov: permission denied");
  Report rep = FromCopy(&r, std::nullopt, kDetails);
  ASSERT_EQ(rep.Files.size(), 3u);
  EXPECT_EQ(rep.Files[0].Path, "A001/B.mov");
  EXPECT_EQ(rep.Files[0].Status, "failed");
  EXPECT_FALSE(rep.Files[0].Size.has_value());
  EXPECT_TRUE(rep.Files[0].Hashes.empty());
  EXPECT_EQ(rep.Files[1].Status, "verified");
  EXPECT_EQ(rep.Files[1].Size, 1000);
  Strings names;
  for (const auto& h : rep.Files[1].Hashes) names.push_back(h.Algorithm + ":" + h.Value);
  // Hash rows use display names and follow the result's algorithm order (xxh128 before md5), not
  // the map's key order.
  EXPECT_EQ(names, (Strings{"XXH128:xA001/C001.mov", "MD5:mA001/C001.mov", "SHA-256:s"}));
  EXPECT_EQ(rep.Totals.Files, 3);
  EXPECT_EQ(rep.Totals.FilesFailed, 1);
  EXPECT_EQ(rep.Totals.FilesPassed, 2);
  EXPECT_EQ(rep.Totals.Bytes, 3000);
  EXPECT_EQ(rep.Totals.Destinations, 2);
  // A source failure counts against both destinations, so both are failed although only one
  // problem is listed.
  EXPECT_EQ(rep.Totals.DestinationsFailed, 2);
  EXPECT_EQ(rep.Totals.Failures, 1);
  EXPECT_EQ(*rep.Totals.Algorithms, (Strings{"XXH128", "MD5"}));
  ASSERT_EQ(rep.Sources.size(), 1u);
  EXPECT_EQ(rep.Sources[0].Folder, "A001");
  EXPECT_EQ(rep.Job.Name, "A001");
  EXPECT_FALSE(rep.Destinations[0].Passed);
  EXPECT_EQ(rep.Destinations[0].ReadBack,
            "Read back from the drive with the operating system's file cache bypassed");
  ASSERT_EQ(rep.Problems.size(), 1u);
  EXPECT_EQ(rep.Problems[0].Path, "A001/B.mov");
  EXPECT_EQ(rep.Problems[0].Severity, "failure");
}

// Three destinations exercise the three read-back texts: cached with a note, cached without one,
// and nothing read back.
TEST(FromCopy, ReadBackTextOfEachDestination) {
  Result r = copied(3, {"/d1", "/d2", "/d3"});
  r.Destinations[0].ReadBackCached = 2;
  r.Destinations[0].ReadBackNote = "O_DIRECT refused by the file system";
  r.Destinations[1].ReadBackCached = 1;
  // Clearing Copied and Verified leaves /d3 with no file read back at all.
  r.Destinations[2].Copied = r.Destinations[2].Verified = 0;
  Report rep = FromCopy(&r, std::nullopt, kDetails);
  EXPECT_EQ(rep.Destinations[0].ReadBack,
            "2 of 3 files may have been checked from memory rather than the drive (O_DIRECT "
            "refused by the file system)");
  // Without a ReadBackNote the cached text ends with a default reason in parentheses.
  EXPECT_EQ(rep.Destinations[1].ReadBack,
            "1 of 3 files may have been checked from memory rather than the drive (the copy was "
            "read back through the file cache)");
  EXPECT_EQ(rep.Destinations[2].ReadBack, "No file was read back");
  EXPECT_EQ(rep.Destinations[0].ReadBackCached, 2);
}

// Notes list the skipped source entries first, in their order, then the preflight notes.
TEST(FromCopy, NotesAndContinuedFolders) {
  Result r = copied(1);
  r.Folders[0].Continued = {"/d2"};
  r.Skipped = {"A001/.DS_Store", "A001/link"};
  r.Preflight = transfer::PreflightReport{};
  r.Preflight->Notes = {"/d1: free space unknown"};
  Report rep = FromCopy(&r, std::nullopt, kDetails);
  EXPECT_EQ(rep.Sources[0].Continued, (Strings{"/d2"}));
  EXPECT_EQ(rep.Notes, (Strings{"Skipped in the source: A001/.DS_Store",
                                "Skipped in the source: A001/link", "/d1: free space unknown"}));
}

// A refused copy keeps the planned numbers: all 7 files are counted as not checked, and with no
// file rows.
TEST(FromCopy, NotStartedKeepsThePlan) {
  transfer::PreflightReport p;
  p.Files = 7;
  p.Bytes = 7000;
  p.Sources = {{"/card/A001", "A001"}, {"/card/A002", "A002"}};
  p.Destinations = {{.Root = "/d1"}};
  p.Problems = {"/d1: not enough free space", "/d1: not writable"};
  Report rep = FromCopy(nullptr, base::Error::Typed("x", transfer::PreflightError{p}), kDetails);
  EXPECT_EQ(rep.Totals.Files, 7);
  EXPECT_EQ(rep.Totals.FilesNotChecked, 7);
  EXPECT_EQ(rep.Totals.Bytes, 7000);
  // Both problems name /d1, which is counted once.
  EXPECT_EQ(rep.Totals.DestinationsFailed, 1);
  EXPECT_TRUE(rep.Files.empty());
  ASSERT_EQ(rep.Problems.size(), 2u);
  EXPECT_EQ(rep.Problems[1].Problem, "/d1: not writable");
  EXPECT_TRUE(rep.Problems[1].Path.empty());
  EXPECT_EQ(rep.Destinations[0].ReadBack, "No file was read back");
  // With no result, the job name is built from the preflight source folders.
  EXPECT_EQ(rep.Job.Name, "A001, A002");
}

TEST(FromCopy, ARefusedCopyWritesItsSizesInTheReportsUnits) {
  // 15 TiB is 16,492,674,416,640 bytes, which the report shows as 16.49 TB, while
  // transfer::FormatBytes writes it as 15.0 TB.
  const int64_t tib = int64_t{1} << 40;
  transfer::PreflightReport p;
  p.Bytes = 15 * tib;
  p.Sources = {{"/card/A001", "A001"}};
  std::string alone = fmt::format("/d1 needs {} but only {} is free on /mnt/d1 ({} short)",
                                  transfer::FormatBytes(15 * tib), transfer::FormatBytes(tib),
                                  transfer::FormatBytes(14 * tib));
  std::string together = fmt::format(
      "/d2 and /d3 are on the same volume (/mnt/d2) and together need {}, but only {} is free ({} short)",
      transfer::FormatBytes(30 * tib), transfer::FormatBytes(tib), transfer::FormatBytes(29 * tib));
  // Fixes the text the preflight wrote, so the expectations below show that the report rewrites
  // those sizes with formatBytes.
  ASSERT_EQ(alone, "/d1 needs 15.0 TB but only 1.0 TB is free on /mnt/d1 (14.0 TB short)");
  // /d2 and /d3 share a volume, so the same combined problem text is on both and once in Problems.
  p.Destinations = {{.Root = "/d1", .FreeBytes = tib, .NeededBytes = 15 * tib, .Problem = alone},
                    {.Root = "/d2", .FreeBytes = tib, .NeededBytes = 15 * tib,
                     .SameVolumeAs = {"/d3"}, .Problem = together},
                    {.Root = "/d3", .FreeBytes = tib, .NeededBytes = 15 * tib,
                     .SameVolumeAs = {"/d2"}, .Problem = together}};
  p.Problems = {alone, together};
  Report rep = FromCopy(nullptr, base::Error::Typed("x", transfer::PreflightError{p}), kDetails);
  EXPECT_EQ(rep.Verdict.Headline,
            "The copy was NOT STARTED: /d1 needs " + formatBytes(15 * tib) + " but only " +
                formatBytes(tib) + " is free on /mnt/d1 (" + formatBytes(14 * tib) + " short)");
  EXPECT_TRUE(rep.Verdict.Headline.find("16.49 TB") != std::string::npos) << rep.Verdict.Headline;
  ASSERT_EQ(rep.Problems.size(), 2u);
  EXPECT_EQ(rep.Problems[1].Problem,
            "/d2 and /d3 are on the same volume (/mnt/d2) and together need " + formatBytes(30 * tib) +
                ", but only " + formatBytes(tib) + " is free (" + formatBytes(29 * tib) + " short)");
  bool total = false;
  // The total size row must exist and use the report's units too.
  for (const Field& f : rep.totalRows()) {
    if (f.Label == "Total size") {
      total = true;
      EXPECT_EQ(f.Value, formatBytes(15 * tib));
    }
  }
  EXPECT_TRUE(total);
}

// One test per card state: the queue's state and error text become the error that FromCopy would
// be given.
TEST(FromQueueJob, StatesBecomeErrors) {
  Result r = copied(2);
  r.Cancelled = true;
  Report cancelled = FromQueueJob(0, "Card 1", "canceled", &r, "stopped by the user",
                                  std::nullopt, Details{});
  EXPECT_EQ(cancelled.Verdict.Word, "CANCELLED");
  EXPECT_EQ(cancelled.Job.Name, "Card 1");

  transfer::PreflightReport p;
  p.Problems = {"/d1: not writable"};
  // A failed card with a preflight report is treated as refused, taking its headline from the
  // preflight problem instead of the error text.
  Report refused = FromQueueJob(1, "Card 2", "failed", nullptr, "refused", p, Details{});
  EXPECT_EQ(refused.Verdict.Headline, "The copy was NOT STARTED: /d1: not writable");

  Report failed = FromQueueJob(1, "Card 3", "failed", nullptr, "source missing", std::nullopt,
                               Details{});
  EXPECT_EQ(failed.Verdict.Headline, "The copy FAILED and did not finish: source missing");

  Result ok = copied(1);
  Details named;
  named.JobName = "Day 2";
  // A JobName in Details takes precedence over the card's name.
  Report verified = FromQueueJob(2, "Card 4", "verified", &ok, "", std::nullopt, named);
  EXPECT_EQ(verified.Verdict.Word, "PASSED");
  EXPECT_EQ(verified.Job.Name, "Day 2");

  // The card name is trimmed of surrounding spaces, and a card that never ran has no sources and
  // no problems.
  Report notRun = FromQueueJob(4, " B002 ", "not-run", nullptr, "", std::nullopt, Details{});
  EXPECT_EQ(notRun.Job.Name, "B002");
  EXPECT_TRUE(notRun.Sources.empty());
  EXPECT_TRUE(notRun.Problems.empty());
}

TEST(JoinNames, FallbackFewAndMany) {
  EXPECT_EQ(joinNames({}, "Verified copy"), "Verified copy");
  EXPECT_EQ(joinNames({"A"}, "x"), "A");
  EXPECT_EQ(joinNames({"A", "B", "C"}, "x"), "A, B, C");
  // Five names keep the first three and count the other two.
  EXPECT_EQ(joinNames({"A", "B", "C", "D", "E"}, "x"), "A, B, C and 2 more");
}

TEST(FromCopy, FiveFolderNamesMakeTheJobName) {
  Result r = copied(1);
  r.Folders.clear();
  for (const char* n : {"A", "B", "C", "D", "E"}) {
    r.Folders.push_back({std::string("/card/") + n, n, 0, {}});
  }
  EXPECT_EQ(FromCopy(&r, std::nullopt, kDetails).Job.Name, "A, B, C and 2 more");
  // With no folders, the name falls back to the last path element of each source, ignoring a
  // trailing slash.
  r.Folders.clear();
  r.Sources = {"/media/card/A001/", "/media/card/clip.mov"};
  EXPECT_EQ(FromCopy(&r, std::nullopt, kDetails).Job.Name, "A001, clip.mov");
}

// Each entry is one folder-and-reason line: the "ASC MHL was not written" wording after the folder
// is dropped from the short text, and an entry without a folder has no "for" part in its sentence.
TEST(MHLNotWritten, ShortTextsAndSentences) {
  const struct {
    const char* entry;
    const char* shortText;
    const char* sentence;
  } cases[] = {
      {"A001: ASC MHL was not written because 2 file(s) failed.",
       "A001: not written because 2 file(s) failed.",
       "ASC MHL was NOT written for A001 on /d1 because 2 file(s) failed."},
      {"A001: ASC MHL was not written: disk full", "A001: not written: disk full",
       "ASC MHL was NOT written for A001 on /d1: disk full."},
      {"A001: ASC MHL was not written", "A001: not written",
       "ASC MHL was NOT written for A001 on /d1:."},
      {"A001: ASC MHL was not writtenX", "A001: not writtenX",
       "ASC MHL was NOT written for A001 on /d1:X."},
      {"A001: lock timeout.", "A001: not written: lock timeout.",
       "ASC MHL was NOT written for A001 on /d1: lock timeout."},
      {"history locked.", "Not written: history locked.",
       "ASC MHL was NOT written on /d1: history locked."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mhlNotWrittenShort(c.entry), c.shortText) << c.entry;
    EXPECT_EQ(mhlNotWrittenSentence("/d1", c.entry), c.sentence) << c.entry;
  }
}

// md5 ranks at place 1 and xxh64 at its last place 2, so md5 comes first; blake3, c4 and sha1 are
// unranked and follow in byte order.
TEST(SortAlgorithms, RankedThenByteOrder) {
  EXPECT_EQ(sortAlgorithms({"sha1", "md5", "xxh64", "blake3", "c4"}, {"xxh64", "md5", "xxh64"}),
            (Strings{"md5", "xxh64", "blake3", "c4", "sha1"}));
}

// Detection goes by the error itself, not its message: a plain error reading "context canceled" is
// not a cancellation, while a wrapped deadline is.
TEST(IsCancel, WrappedCancellationsOnly) {
  EXPECT_FALSE(isCancel(std::nullopt));
  EXPECT_FALSE(isCancel(base::Error("context canceled")));
  EXPECT_TRUE(isCancel(base::ErrCanceled()));
  EXPECT_TRUE(isCancel(base::Error::Wrap("copy", base::ErrDeadlineExceeded())));
}

}  // namespace
}  // namespace tallyvane::reports
