#include "transfer/result.h"

#include <gtest/gtest.h>

namespace tallyvane::transfer {
namespace {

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

}  // namespace
}  // namespace tallyvane::transfer
