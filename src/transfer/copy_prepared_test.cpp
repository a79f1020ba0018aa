/*
 * Checks that a copy run from a plan made by PrepareCopy matches a direct Copy of the same
 * request. preparedCard writes a three-file card into a temporary folder and builds requests whose
 * destination folders it creates on demand. Each test prepares a plan, may change the plan or the
 * source afterwards, and then moves the plan into Copy. The tests show that the plan runs as
 * prepared without a second walk, that a report marked not OK refuses the copy as a
 * PreflightError, and that a request refused up front fails the same way in PrepareCopy and
 * Preflight.
 */
#include <filesystem>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "transfer/copy.h"
#include "transfer/copy_testing.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

// A card in a temporary folder and a request to copy it to `roots`.
struct preparedCard {
  TempDir tmp;
  fs::path src = tmp / "A001";

  preparedCard() {
    WriteText(src / "CLIPS/A001C001.mov", patternBytes(300000, 1));
    // 5 << 20 is 5,242,880 bytes, so the card holds a 300,000-byte clip, a clip of several
    // megabytes and a 7-byte sidecar.
    WriteText(src / "CLIPS/A001C002.mov", patternBytes(5 << 20, 2));
    WriteText(src / "A001.xml", "<clip/>");
  }

  // Each name becomes a folder created under tmp before it is listed, so every destination exists.
  // An empty list gives a request with no destination at all, which is how the refused-request
  // test builds one.
  Request request(const std::vector<std::string>& names) const {
    Request r;
    r.Sources = {src.string()};
    for (const auto& n : names) {
      fs::create_directories(tmp / n);
      r.Destinations.push_back((tmp / n).string());
    }
    r.Algorithms = {"xxh128", "md5"};
    r.ToolVersion = "0.1.0";
    return r;
  }
};

TEST(PreparedCopy, CopiesWhatCopyWouldFromThePlanItWasGiven) {
  preparedCard c;
  // The direct copy goes to its own folder and serves as the reference that the prepared copy is
  // compared with, totals and records alike.
  auto direct = Copy(Context::Background(), c.request({"direct"}));
  ASSERT_FALSE(direct.Err) << direct.Err->Message();

  auto prepared = PrepareCopy(Context::Background(), c.request({"p1", "p2"}));
  ASSERT_TRUE(prepared) << prepared.error().Message();
  EXPECT_TRUE(prepared->Report.OK);
  EXPECT_EQ(prepared->Report.Files, 3);
  std::mutex mu;
  std::set<std::string, std::less<>> phases;
  // The callback is set on the request held inside the plan after PrepareCopy returned, so it can
  // only report the copy itself. The set of phases is touched only while mu is held, here and at
  // the final check.
  prepared->Plan.request.OnProgress = [&](const Progress& p) {
    std::lock_guard lock(mu);
    phases.insert(p.Phase);
  };
  // The plan is moved into Copy, so prepared must not be used after this line.
  auto out = Copy(Context::Background(), std::move(*prepared));
  ASSERT_FALSE(out.Err) << out.Err->Message();
  ASSERT_TRUE(out.Result);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Valid);
  // The totals match the single-destination reference even though this copy writes to two
  // destinations, so Files, PlannedFiles and Bytes count source files, not copies.
  EXPECT_EQ(r.Files, direct.Result->Files);
  EXPECT_EQ(r.PlannedFiles, direct.Result->PlannedFiles);
  EXPECT_EQ(r.Bytes, direct.Result->Bytes);
  // A copy started from a prepared plan carries the preflight report in its result.
  ASSERT_TRUE(r.Preflight);
  EXPECT_EQ(r.Preflight->Files, 3);
  ASSERT_EQ(r.Records.size(), direct.Result->Records.size());
  for (size_t i = 0; i < r.Records.size(); ++i) {
    EXPECT_EQ(r.Records[i].Path, direct.Result->Records[i].Path);
    EXPECT_EQ(r.Records[i].Hashes, direct.Result->Records[i].Hashes);
  }
  ASSERT_EQ(r.Destinations.size(), 2u);
  for (const auto& d : r.Destinations) {
    EXPECT_EQ(d.Copied, 3);
    EXPECT_EQ(d.Verified, 3);
    EXPECT_EQ(ReadText(fs::path(d.Root) / "A001/CLIPS/A001C001.mov"), patternBytes(300000, 1));
  }
  EXPECT_GE(r.CompletedAt, r.StartedAt);
  // Callbacks set on the plan after preparing report the copy.
  std::lock_guard lock(mu);
  EXPECT_TRUE(phases.contains(kPhaseCopying));
  EXPECT_TRUE(phases.contains(kPhaseDone));
}

// The copy runs the plan as prepared: the sources are not walked again, so a
// file added after the preflight is not part of it.
TEST(PreparedCopy, DoesNotWalkTheSourcesAgain) {
  preparedCard c;
  auto prepared = PrepareCopy(Context::Background(), c.request({"d1"}));
  ASSERT_TRUE(prepared) << prepared.error().Message();
  // This file appears only after the plan was made. The checks below show that Copy still handles
  // exactly the three planned files.
  WriteText(c.src / "late.txt", "added after the preflight");
  auto out = Copy(Context::Background(), std::move(*prepared));
  ASSERT_FALSE(out.Err) << out.Err->Message();
  EXPECT_EQ(out.Result->Files, 3);
  EXPECT_TRUE(fs::exists(c.tmp / "d1/A001/A001.xml"));
  EXPECT_FALSE(fs::exists(c.tmp / "d1/A001/late.txt"));
}

TEST(PreparedCopy, AReportWithProblemsCopiesNothing) {
  preparedCard c;
  auto prepared = PrepareCopy(Context::Background(), c.request({"d1"}));
  ASSERT_TRUE(prepared) << prepared.error().Message();
  // The report is edited after preparing. Copy checks it before writing anything, so d1 stays
  // empty and the listed problem comes back unchanged inside the PreflightError.
  prepared->Report.Problems.push_back("not enough space");
  prepared->Report.OK = false;
  auto out = Copy(Context::Background(), std::move(*prepared));
  EXPECT_FALSE(out.Result);
  ASSERT_TRUE(out.Err);
  const PreflightError* refused = out.Err->As<PreflightError>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Report.Problems, std::vector<std::string>{"not enough space"});
  EXPECT_TRUE(fs::is_empty(c.tmp / "d1"));
}

TEST(PreparedCopy, ARefusedRequestIsPreflightsError) {
  preparedCard c;
  // With no destination the request is refused before any walk, so PrepareCopy fails with a
  // RequestError.
  Request r = c.request({});
  auto prepared = PrepareCopy(Context::Background(), r);
  ASSERT_FALSE(prepared);
  EXPECT_NE(prepared.error().As<RequestError>(), nullptr) << prepared.error().Message();
  auto preflighted = Preflight(Context::Background(), r);
  ASSERT_FALSE(preflighted);
  // Both entry points refuse the request with the same message.
  EXPECT_EQ(prepared.error().Message(), preflighted.error().Message());
}

}  // namespace
}  // namespace tallyvane::transfer
