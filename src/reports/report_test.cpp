/*
 * Tests of the steps every report shares. They cover the Report ID, how newReport picks times,
 * trims names and fills defaults, and how finish names the job and orders and counts problems.
 * They also cover the totals and job rows for each kind, the ASC MHL summary and lastPathElement.
 * Most reports start from fixed UTC details built by the shared test helpers.
 */
#include "reports/report.h"

#include <gtest/gtest.h>

#include "reports/test_support.h"

namespace tallyvane::reports {
namespace {

using namespace std::chrono_literals;
using testing::utc;
using testing::utcDetails;

// Both builder times stay zero, so the times in the details stand in.
Report copyReport(const Details& d) {
  return newReport(kVerifiedCopy, "Verified copy report", {}, d, {});
}

// Pins the ID for fixed inputs: two files, 2048 bytes, one source and one destination. The CET
// location changes how the times are shown but not their UTC value. "unused" is ignored because
// the job already has a name.
TEST(ReportID, KnownExample) {
  Details d;
  d.JobName = "A001";
  d.Location = Location{"CET", 1h};
  Report r = newReport(kVerifiedCopy, "Verified copy report", utc(2024, 1, 2, 3, 4, 5), d,
                       utc(2024, 1, 2, 3, 14, 5, 500'000'000));
  r.Totals.Files = 2;
  r.Totals.Bytes = 2048;
  r.Sources.push_back({"D:\\A001", "", {}});
  r.Destinations.push_back({.Root = "E:\\Backup"});
  r.finish("unused");
  EXPECT_EQ(r.Job.ID, "8264-1D16-6071");
}

// The ID is built only from kind, name, UTC times, totals, sources and destinations. A different
// zone, verdict word or added failure must therefore give the same ID in all three builds.
TEST(ReportID, SameCopyInAnotherZoneWithAnotherVerdictKeepsItsID) {
  auto build = [](std::optional<Location> zone, std::string_view word, bool problem) {
    Details d = utcDetails(utc(2024, 1, 2, 3, 4, 5), utc(2024, 1, 2, 3, 14, 5));
    d.Location = zone;
    Report r = copyReport(d);
    r.Totals.Files = 3;
    r.Sources.push_back({"/card/A001", "A001", {}});
    r.Verdict.Word = std::string(word);
    if (problem) r.addProblem("a", "", kSeverityFailure, "bad");
    r.finish("A001");
    return r.Job.ID;
  };
  std::string id = build(std::nullopt, "PASSED", false);
  EXPECT_EQ(build(Location{"JST", 9h}, "FAILED", true), id);
  EXPECT_EQ(build(Location{"PST", -8h}, "PASSED", false), id);
}

// Surrounding spaces are trimmed from the job name and project. From 03:04:05 to 03:05:06.25 is
// 61.25 s, copied into both job and totals. The ID stays empty until finish.
TEST(NewReport, HeaderJobBlockAndDefaults) {
  Details d = utcDetails(utc(2024, 1, 2, 3, 4, 5), utc(2024, 1, 2, 3, 5, 6, 250'000'000));
  d.JobName = "  Day 1  ";
  d.Project = " Feature ";
  d.StudioName = "Studio";
  d.StudioLogoPNG = {1, 2, 3};
  Report r = copyReport(d);
  EXPECT_EQ(r.Schema, "tallyvane-report");
  EXPECT_EQ(r.SchemaVersion, 2);
  EXPECT_EQ(r.Job.Name, "Day 1");
  EXPECT_EQ(r.Job.Project, "Feature");
  EXPECT_EQ(r.Job.Tool, "Tallyvane");
  EXPECT_EQ(r.Job.ToolVersion, "1.0.0");
  EXPECT_EQ(r.Job.TimeZone, "UTC+00:00");
  EXPECT_DOUBLE_EQ(r.Job.DurationSeconds, 61.25);
  EXPECT_DOUBLE_EQ(r.Totals.DurationSeconds, 61.25);
  EXPECT_EQ(r.StudioLogoPNG, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(r.Problems.empty());
  EXPECT_TRUE(r.Job.ID.empty());
}

// The builder's 2024 start beats the start in the details, and the completion in the details fills
// the zero completion. A completion before the start gives a duration of 0, not a negative one.
TEST(NewReport, BuilderTimesWinOverTheDetails) {
  Details d = utcDetails(utc(2020, 1, 1, 0, 0, 0), utc(2020, 1, 1, 0, 0, 9));
  Report r = newReport(kVerifiedCopy, "t", utc(2024, 1, 1, 0, 0, 0), d, {});
  EXPECT_EQ(r.Job.StartedAt.At, utc(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(r.Job.CompletedAt.At, utc(2020, 1, 1, 0, 0, 9));
  EXPECT_EQ(r.Job.DurationSeconds, 0) << "a completion before the start";
}

// With no time given anywhere, completion is now and start takes the completion, so the duration
// is 0.
TEST(NewReport, NoTimesAnywhereMeansNowWithNoDuration) {
  auto before = std::chrono::system_clock::now();
  Report r = copyReport(Details{});
  EXPECT_GE(r.Job.CompletedAt.At, before);
  EXPECT_EQ(r.Job.StartedAt.At, r.Job.CompletedAt.At);
  EXPECT_EQ(r.Job.DurationSeconds, 0);
}

// A name of spaces only counts as blank. Failures f1 and f2 move ahead of warnings w1 and w2, and
// each group keeps its order. An ID of 14 characters matches the form XXXX-XXXX-XXXX.
TEST(Finish, BlankNameTakesTheDefaultAndProblemsAreOrdered) {
  Details d = utcDetails(utc(2024, 1, 1, 0, 0, 0), utc(2024, 1, 1, 0, 0, 1));
  d.JobName = "   ";
  Report r = copyReport(d);
  r.addProblem("w1", "", kSeverityWarning, "w1");
  r.addProblem("f1", "", kSeverityFailure, "f1");
  r.addProblem("w2", "", kSeverityWarning, "w2");
  r.addProblem("f2", "", kSeverityFailure, "f2");
  r.finish("Verified copy");
  EXPECT_EQ(r.Job.Name, "Verified copy");
  std::vector<std::string> order;
  for (const auto& p : r.Problems) order.push_back(p.Path);
  EXPECT_EQ(order, (std::vector<std::string>{"f1", "f2", "w1", "w2"}));
  EXPECT_EQ(r.Totals.Failures, 2);
  EXPECT_EQ(r.Totals.Warnings, 2);
  ASSERT_TRUE(r.Totals.Algorithms.has_value());
  EXPECT_TRUE(r.Totals.Algorithms->empty());
  EXPECT_EQ(r.Job.ID.size(), 14u);
}

// Joins each row as label=value so whole row lists compare in one check.
std::vector<std::string> rowsText(const std::vector<Field>& rows) {
  std::vector<std::string> out;
  for (const auto& f : rows) out.push_back(f.Label + "=" + f.Value);
  return out;
}

// Each kind gets its own row set. For a copy, 1,536,000 bytes shows as 1.54 MB in decimal units
// and 187 s as "3 min 07 s". A checksum-list check shows Matched, and Failed even at 0, but no
// size. A listing shows size and no pass counts. Singular forms appear for one: "1 failure", "1
// byte".
TEST(Rows, TotalsOfEachKind) {
  Details d = utcDetails(utc(2024, 1, 1, 0, 0, 0), utc(2024, 1, 1, 0, 3, 7));
  Report copy = copyReport(d);
  copy.Totals.Files = 1234;
  copy.Totals.FilesPassed = 1233;
  copy.Totals.FilesFailed = 1;
  copy.Totals.Bytes = 1536000;
  copy.Totals.Destinations = 2;
  copy.Totals.Algorithms = std::vector<std::string>{"XXH128", "MD5"};
  copy.addProblem("a", "", kSeverityFailure, "x");
  copy.finish("x");
  EXPECT_EQ(rowsText(copy.totalRows()),
            (std::vector<std::string>{"Files=1,234", "Verified on every destination=1,233",
                                      "Failed=1", "Total size=1.54 MB (1,536,000 bytes)",
                                      "Destinations=2", "Hash types=XXH128, MD5",
                                      "Duration=3 min 07 s", "Problems=1 failure, 0 warnings"}));

  Report list = newReport(kChecksumListVerification, "t", {}, d, {});
  list.Totals.Files = 3;
  list.Totals.FilesPassed = 2;
  list.Totals.FilesNotChecked = 1;
  list.finish("x");
  EXPECT_EQ(rowsText(list.totalRows()),
            (std::vector<std::string>{"Files=3", "Matched=2", "Failed=0", "Not checked=1",
                                      "Hash types=none", "Duration=3 min 07 s",
                                      "Problems=0 failures, 0 warnings"}));

  Report listing = newReport(kHashListing, "t", {}, d, {});
  listing.Totals.Files = 1;
  listing.Totals.Bytes = 1;
  listing.finish("x");
  EXPECT_EQ(rowsText(listing.totalRows()),
            (std::vector<std::string>{"Files=1", "Total size=1 byte", "Hash types=none",
                                      "Duration=3 min 07 s", "Problems=0 failures, 0 warnings"}));
}

// Empty texts such as project, client and machine get no row, and the studio name is never a job
// row. 17:07:03 UTC at +2h is shown as 19:07:03 CEST. The tool row joins name and version.
TEST(Rows, JobRowsInOrderWithoutEmptyOnes) {
  Details d = utcDetails(utc(2024, 5, 1, 17, 7, 3), utc(2024, 5, 1, 17, 9, 0));
  d.Location = Location{"CEST", 2h};
  d.JobName = "A001";
  d.Operator = "Kim";
  d.Note = "second card";
  d.StudioName = "not a row";
  d.ToolVersion = "2.1.0";
  Report r = copyReport(d);
  r.finish("x");
  EXPECT_EQ(rowsText(r.jobRows()),
            (std::vector<std::string>{"Job=A001", "Operator=Kim", "Note=second card",
                                      "Started=2024-05-01 19:07:03 CEST (UTC+02:00)",
                                      "Completed=2024-05-01 19:09:00 CEST (UTC+02:00)",
                                      "Tool=Tallyvane 2.1.0", "Report ID=" + r.Job.ID}));
}

// States in turn: not requested; written with nothing missing; NOT WRITTEN when only failures
// exist; then mixed counts with singular and plural forms.
TEST(MHLSummary, States) {
  Destination d;
  EXPECT_EQ(d.mhlSummary(), "not requested");
  d.MHLRequested = true;
  EXPECT_EQ(d.mhlSummary(), "written");
  d.MHLNotWritten = {"A001: disk full"};
  EXPECT_EQ(d.mhlSummary(), "NOT WRITTEN");
  d.MHLGenerations = {"B001/ascmhl/0001_B001_2024-01-01_000000Z.mhl"};
  EXPECT_EQ(d.mhlSummary(), "NOT WRITTEN for 1 folder; written for 1 history");
  d.MHLNotWritten.push_back("C001: disk full");
  d.MHLGenerations.push_back("D001/ascmhl/x.mhl");
  EXPECT_EQ(d.mhlSummary(), "NOT WRITTEN for 2 folders; written for 2 histories");
}

TEST(LastPathElement, TrailingSlashesAndRoot) {
  EXPECT_EQ(lastPathElement("/media/card/A001/"), "A001");
  EXPECT_EQ(lastPathElement("/media/card/A001"), "A001");
  EXPECT_EQ(lastPathElement("list.md5"), "list.md5");
  EXPECT_EQ(lastPathElement("/"), "/");
  EXPECT_EQ(lastPathElement(""), ".");
}

}  // namespace
}  // namespace tallyvane::reports
