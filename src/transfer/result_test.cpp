/*
 * Checks the exact JSON of a Result, the optional keys of a cancelled copy with a preflight
 * report, and that WithoutRecords keeps everything but the file records.
 */
#include "transfer/result.h"

#include <gtest/gtest.h>

namespace tallyvane::transfer {
namespace {

// The expected string shows empty issues, skipped and folders as null. It omits cancelled,
// preflight and the destination's optional keys, and prints both unset timestamps as the epoch.
TEST(Result, JsonWritesEmptyListsAsNullAndLeavesOutWhatIsUnset) {
  Result r;
  r.Sources = {"/cards/A001"};
  r.Algorithms = {"xxh64"};
  r.Destinations.push_back({.Root = "/backup", .Copied = 1, .Verified = 1});
  r.Records.push_back({.Path = "A001/a.mov", .Size = 3, .Hashes = {{"xxh64", "00ff"}}});
  r.Files = 1;
  r.Bytes = 3;
  r.Valid = true;
  base::JsonWriter w;
  WriteJson(w, r);
  EXPECT_EQ(w.Take(),
            R"({"sources":["/cards/A001"],"destinations":[{"root":"/backup","copied":1,)"
            R"("alreadyThere":0,"verified":1,"failed":0,"readBackCached":0}],)"
            R"("algorithms":["xxh64"],"files":1,"bytes":3,"plannedFiles":0,"plannedBytes":0,)"
            R"("issues":null,"skipped":null,"startedAt":"1970-01-01T00:00:00Z",)"
            R"("completedAt":"1970-01-01T00:00:00Z","valid":true,"records":[{"path":"A001/a.mov",)"
            R"("size":3,"hashes":{"xxh64":"00ff"}}],"folders":null})");
}

// Searched for by substring, so only the optional keys are pinned. The ends_with check also proves
// that preflight comes last and that its empty lists print null and its empty notes are omitted.
TEST(Result, JsonOfACancelledCopyWithItsPreflight) {
  Result r;
  r.Cancelled = true;
  r.Preflight = PreflightReport{.OK = true};
  r.Destinations.push_back({.Root = "/b",
                            .MHLGeneration = {"ascmhl/0001.mhl"},
                            .MHLNotWritten = {"A001: no space"},
                            .ReadBackNote = "cached",
                            .RemovedPartials = 2});
  base::JsonWriter w;
  WriteJson(w, r);
  const std::string json = w.Take();
  EXPECT_NE(json.find(R"("cancelled":true)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("mhlGenerations":["ascmhl/0001.mhl"],"mhlNotWritten":["A001: no space"])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("readBackNote":"cached","removedPartials":2)"), std::string::npos) << json;
  EXPECT_TRUE(json.ends_with(R"("preflight":{"files":0,"bytes":0,"sources":null,)"
                             R"("destinations":null,"problems":null,"ok":true}})"))
      << json;
}

// Every field is set to a non-default value, so a field that WithoutRecords dropped would show as
// a JSON difference.
TEST(Result, WithoutRecordsKeepsEverythingElse) {
  Result r;
  r.Sources = {"/cards/A001"};
  r.Destinations.push_back({.Root = "/b", .Copied = 1, .Verified = 1, .Failed = 1});
  r.Algorithms = {"xxh128", "md5"};
  r.Files = 2;
  r.Bytes = 5;
  r.PlannedFiles = 3;
  r.PlannedBytes = 9;
  r.Cancelled = true;
  r.Issues.push_back({.Path = "A001/b.mov", .Destination = "/b", .Problem = "differs"});
  r.Skipped = {"A001/.DS_Store"};
  r.StartedAt = base::SysTime(std::chrono::seconds(1));
  r.CompletedAt = base::SysTime(std::chrono::seconds(2));
  r.Valid = true;
  r.Records.push_back({.Path = "A001/a.mov", .Size = 3, .Hashes = {{"xxh128", "00ff"}}});
  r.Records.push_back({.Path = "A001/c.mov", .Size = 2, .Hashes = {{"xxh128", "0a0b"}}});
  r.Folders.push_back({.Source = "/cards/A001", .Name = "A001", .Counter = 2, .Continued = {"/b"}});
  r.Preflight = PreflightReport{.Files = 3, .OK = true};

  auto slim = WithoutRecords(r);
  ASSERT_NE(slim, nullptr);
  EXPECT_TRUE(slim->Records.empty());
  // WithoutRecords takes a const reference and builds a new Result, so the original keeps its
  // records.
  EXPECT_EQ(r.Records.size(), 2u) << "the original keeps its records";
  // Clearing the original's records makes its JSON the expected output of the slim copy.
  r.Records.clear();
  base::JsonWriter want, got;
  WriteJson(want, r);
  WriteJson(got, *slim);
  EXPECT_EQ(got.Take(), want.Take());
}

}  // namespace
}  // namespace tallyvane::transfer
