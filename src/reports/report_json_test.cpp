/*
 * Tests of the JSON form of a report. One test compares the compact text of a bare hash listing
 * byte for byte. The other fills every part, then checks key order in the indented text, HTML
 * escaping, which keys are left out, and values after parsing. Both build reports through
 * newReport, setVerdict and finish, as builders do, from fixed UTC times.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_read.h"
#include "reports/report.h"
#include "reports/test_support.h"

namespace tallyvane::reports {
namespace {

using namespace std::chrono_literals;
using testing::utc;
using testing::utcDetails;

// Even with nothing in it, a report keeps problems, files and algorithms as empty arrays, while
// subtitle, fields, sources, destinations, notes and fileListNote disappear. The derived Report ID
// is spliced into the expected text.
TEST(ReportJSON, EmptyReportKeepsArraysAndLeavesOutEmptyParts) {
  Report r = newReport(kHashListing, "Checksum report", {},
                       utcDetails(utc(2024, 1, 2, 3, 4, 5), utc(2024, 1, 2, 3, 4, 6, 500'000'000)),
                       {});
  r.setVerdict(kListed, "LISTED", "h");
  r.Scope = "s";
  // finish supplies the job name "Checksums" and the ID that the expected text relies on. The
  // times 03:04:05 and 03:04:06.5 give 1.5 seconds in both job and totals.
  r.finish("Checksums");
  EXPECT_EQ(ToJSON(r, 0),
            R"({"schema":"tallyvane-report","schemaVersion":2,"kind":"hash-listing",)"
            R"("title":"Checksum report","job":{"id":")" +
                r.Job.ID +
                R"(","name":"Checksums","tool":"Tallyvane","toolVersion":"1.0.0",)"
                R"("startedAt":"2024-01-02T03:04:05Z","completedAt":"2024-01-02T03:04:06.5Z",)"
                R"("timeZone":"UTC+00:00","durationSeconds":1.5},)"
                R"("verdict":{"outcome":"listed","word":"LISTED","headline":"h"},)"
                R"("totals":{"files":0,"filesPassed":0,"filesFailed":0,"filesNotChecked":0,)"
                R"("bytes":0,"failures":0,"warnings":0,"algorithms":[],"durationSeconds":1.5},)"
                R"("problems":[],"files":[],"scope":"s"})");
}

TEST(ReportJSON, EveryPartInFieldOrder) {
  Details d = utcDetails(utc(2024, 1, 2, 3, 4, 5), utc(2024, 1, 2, 3, 4, 5));
  d.Location = Location{"CET", 1h};
  d.JobName = "A<1>&";
  d.StudioName = "S";
  d.Project = "P";
  d.Client = "C";
  d.Operator = "O";
  d.Note = "N";
  d.Machine = "M";
  // The logo bytes contain the text "PNG", so finding no "PNG" in the JSON proves the logo was
  // left out.
  d.StudioLogoPNG = {0x89, 'P', 'N', 'G'};
  Report r = newReport(kVerifiedCopy, "Verified copy report", {}, d, {});
  r.Subtitle = "sub";
  r.setVerdict(kPassed, "PASSED", "ok");
  r.Verdict.Details = {"d."};
  r.Totals.Files = 1;
  r.Totals.Destinations = 1;
  r.Totals.Algorithms = std::vector<std::string>{"MD5"};
  r.Fields = {{"l", "v"}};
  r.Sources = {{"/s", "A", {"/d"}}};
  // The values follow Destination's field order: root, copied, already there, verified, failed,
  // passed, MHL requested, generations, not written, read-back and read-back cached.
  r.Destinations = {{"/d", 1, 0, 1, 0, true, true, {"g"}, {"x: y"}, "rb", 0}};
  r.addProblem("p", "/d", kSeverityWarning, "w");
  r.Notes = {"n"};
  // One file has a size of zero and a digest, the other no size and no digests, which separates
  // zero from absent.
  r.Files = {{"f", 0, "verified", {{"MD5", "00"}}}, {"g", std::nullopt, "failed", {}}};
  r.FileListNote = "fl";
  r.Scope = "s";
  r.finish("x");
  std::string json = ToJSON(r);
  EXPECT_EQ(json.find("\\u003c"), std::string::npos) << "no HTML escaping";
  EXPECT_NE(json.find(R"("name": "A<1>&")"), std::string::npos);
  EXPECT_EQ(json.find("PNG"), std::string::npos) << "the logo is never written";
  EXPECT_NE(ToJSON(r, 0, true).find("A\\u003c1\\u003e\\u0026"), std::string::npos);

  auto parsed = base::ParseJson(json);
  ASSERT_TRUE(parsed) << parsed.error().Message();
  std::vector<std::string> keys;
  // Sixteen top-level keys means every Report field except the logo.
  for (const auto& [k, v] : parsed->items()) keys.push_back(k);
  // nlohmann's objects sort their keys; the order is checked in the text.
  size_t at = 0;
  for (const char* key : {"schema", "schemaVersion", "kind", "title", "subtitle", "job", "verdict",
                          "totals", "fields", "sources", "destinations", "problems", "notes",
                          "files", "fileListNote", "scope"}) {
    // Searching for a newline plus two spaces of indent matches only top-level keys. Each must be
    // found after the one before it.
    size_t pos = json.find("\n  \"" + std::string(key) + "\":");
    ASSERT_NE(pos, std::string::npos) << key;
    EXPECT_GT(pos, at) << key;
    at = pos;
  }
  EXPECT_EQ(keys.size(), 16u);
  const auto& job = (*parsed)["job"];
  // At +1h, 03:04:05 UTC becomes 04:04:05+01:00, and timeZone carries both the zone name and its
  // offset.
  EXPECT_EQ(job["startedAt"], "2024-01-02T04:04:05+01:00");
  EXPECT_EQ(job["timeZone"], "CET (UTC+01:00)");
  EXPECT_EQ(job["studioName"], "S");
  EXPECT_EQ(job["machine"], "M");
  EXPECT_EQ((*parsed)["totals"]["destinations"], 1);
  // A failed-destination count of zero is left out.
  EXPECT_FALSE((*parsed)["totals"].contains("destinationsFailed"));
  EXPECT_EQ((*parsed)["destinations"][0]["mhlNotWritten"][0], "x: y");
  EXPECT_EQ((*parsed)["problems"][0]["destination"], "/d");
  EXPECT_EQ((*parsed)["files"][0]["size"], 0) << "a size of 0 is written";
  EXPECT_FALSE((*parsed)["files"][1].contains("size"));
  EXPECT_FALSE((*parsed)["files"][1].contains("hashes"));
  EXPECT_EQ((*parsed)["sources"][0]["continued"][0], "/d");
}

}  // namespace
}  // namespace tallyvane::reports
