// Reports built from what the engines really return: a verified copy, a
// checksum-list verification with one changed file and an ASC MHL
// verification with one missing file.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/context.h"
#include "base/testing.h"
#include "hash/manifest_verifier.h"
#include "hash/manifest_writer.h"
#include "mhl/create.h"
#include "mhl/standalone.h"
#include "reports/copy_report.h"
#include "reports/verification_report.h"
#include "transfer/copy.h"

namespace tallyvane::reports {
namespace {

namespace fs = std::filesystem;
using tallyvane::testing::TempDir;
using tallyvane::testing::WriteText;
using Strings = std::vector<std::string>;

// A small card with three clips.
void writeCard(const fs::path& card) {
  // The contents are 10, 28 and 7 bytes, which gives the 45-byte total checked below.
  WriteText(card / "CLIPS/A001C001.mov", "first clip");
  WriteText(card / "CLIPS/A001C002.mov", "second clip, a little longer");
  WriteText(card / "A001.xml", "<clip/>");
}

// Copies the card to two destinations with two hash types and ASC MHL history on.
TEST(RealResults, VerifiedCopyToTwoDestinations) {
  TempDir tmp;
  writeCard(tmp / "A001");
  transfer::Request req;
  req.Sources = {(tmp / "A001").string()};
  for (const char* d : {"backup1", "backup2"}) {
    fs::create_directories(tmp / d);
    req.Destinations.push_back((tmp / d).string());
  }
  req.Algorithms = {"xxh128", "md5"};
  req.WriteMHL = true;
  transfer::CopyOutcome out = transfer::Copy(base::Context::Background(), req);
  ASSERT_FALSE(out.Err) << out.Err->Message();
  ASSERT_TRUE(out.Result);

  Details details;
  details.Operator = "Kim";
  Report r = FromCopy(out.Result.get(), out.Err, details);
  EXPECT_EQ(r.Verdict.Word, "PASSED") << r.Verdict.Headline;
  EXPECT_EQ(r.Verdict.Headline, "All 3 files copied and verified on 2 destinations");
  EXPECT_EQ(r.Verdict.Details.front(), "ASC MHL history written on both destinations.");
  EXPECT_EQ(r.Job.Name, "A001");
  EXPECT_EQ(r.Totals.Files, 3);
  EXPECT_EQ(r.Totals.FilesPassed, 3);
  EXPECT_EQ(r.Totals.Bytes, 10 + 28 + 7);
  // The report writes the hash names in upper case and keeps the order they were requested in.
  EXPECT_EQ(*r.Totals.Algorithms, (Strings{"XXH128", "MD5"}));
  EXPECT_TRUE(r.Problems.empty());
  ASSERT_EQ(r.Destinations.size(), 2u);
  for (const auto& d : r.Destinations) {
    EXPECT_TRUE(d.Passed);
    EXPECT_EQ(d.Copied, 3);
    EXPECT_EQ(d.mhlSummary(), "written");
  }
  ASSERT_EQ(r.Files.size(), 3u);
  for (const auto& f : r.Files) {
    EXPECT_EQ(f.Status, "verified") << f.Path;
    ASSERT_EQ(f.Hashes.size(), 2u);
    EXPECT_EQ(f.Hashes[0].Algorithm, "XXH128");
    EXPECT_EQ(f.Hashes[1].Algorithm, "MD5");
  }
}

// Writes a SHA-256 checksum list of the card, then changes one clip. The new text is one byte
// longer than the old, so its checksum no longer matches.
TEST(RealResults, ChecksumListWithOneChangedFile) {
  TempDir tmp;
  writeCard(tmp / "A001");
  fs::path list = tmp / "A001.sha256";
  auto st = hash::WriteManifestToFileContext(base::Context::Background(), tmp / "A001",
                                             std::vector<hash::Algorithm>{"sha256"}, true, list);
  ASSERT_TRUE(st) << st.error().Message();
  WriteText(tmp / "A001/CLIPS/A001C002.mov", "second clip, a little changed");

  auto v = hash::VerifyManifestFromFileContext(base::Context::Background(), list,
                                               (tmp / "A001").string());
  ASSERT_FALSE(v.error);
  // The verifier's five counts go in as one aggregate, in the order total, passed, mismatched,
  // missing, unreadable.
  Report r = FromManifestVerify({v.total, v.passed, v.mismatched, v.missing, v.unreadable},
                                v.problems, v.error, list.string(), (tmp / "A001").string(),
                                {"sha256"}, Details{});
  EXPECT_EQ(r.Verdict.Word, "FAILED");
  EXPECT_EQ(r.Verdict.Headline, "1 of 3 files FAILED verification against the checksum list");
  EXPECT_EQ(r.Verdict.Details, (Strings{"1 file has changed since the list was made."}));
  EXPECT_EQ(r.Totals.FilesPassed, 2);
  ASSERT_EQ(r.Problems.size(), 1u);
  EXPECT_EQ(r.Problems[0].Path, "CLIPS/A001C002.mov");
  EXPECT_EQ(r.Problems[0].Problem, "checksum mismatch (SHA-256): the file changed");
  // Only the failing file appears in Files, although three were checked.
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].Status, "failed");
  // The job name is the list's file name, not the card folder.
  EXPECT_EQ(r.Job.Name, "A001.sha256");
}

// Records an ASC MHL history of the card, then deletes one recorded file before verifying.
TEST(RealResults, HistoryWithOneMissingFile) {
  TempDir tmp;
  writeCard(tmp / "A001");
  mhl::CreateOptions opt;
  auto created = mhl::Create(base::Context::Background(), tmp / "A001", opt);
  ASSERT_TRUE(created) << created.error().Message();
  fs::remove(tmp / "A001/A001.xml");

  auto v = mhl::Verify(base::Context::Background(), (tmp / "A001").string(), "", nullptr);
  ASSERT_TRUE(v) << v.error().Message();
  Report r = FromMHLVerify(&*v, std::nullopt, Details{});
  EXPECT_EQ(r.Verdict.Word, "FAILED");
  EXPECT_EQ(r.Verdict.Headline,
            "1 of 3 recorded files FAILED verification against the ASC MHL record");
  EXPECT_EQ(r.Totals.Files, 3);
  EXPECT_EQ(r.Totals.FilesFailed, 1);
  ASSERT_EQ(r.Problems.size(), 1u) << r.Problems[1].Problem;
  EXPECT_EQ(r.Problems[0].Path, "A001.xml");
  EXPECT_EQ(r.Problems[0].Problem, "missing: recorded but not found");
  // Here the job name is the card folder.
  EXPECT_EQ(r.Job.Name, "A001");
}

}  // namespace
}  // namespace tallyvane::reports
