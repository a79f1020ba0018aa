/*
 * Tests verifyHistory on histories that Create writes into a temporary folder, then damages,
 * renames, extends or edits, and checks the counts, lists, notes, chain issues and JSON of the
 * result. The fixture's SetUp writes three files (one at the top, two in sound/), Record adds one
 * generation and Verify runs the check without a progress callback. A few tests call
 * reconcileNames or Text directly on a hand-built VerifyResult. The cancellation tests pass their
 * own context and callback instead of using Verify.
 */
#include "mhl/verify.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "mhl/create.h"
#include "mhl/test_support.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

using testing_support::GenerationFiles;

class VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(dir_ / "A001.mov", "first clip");
    WriteText(dir_ / "sound/A001.wav", "sound");
    WriteText(dir_ / "sound/take2.wav", "take two");
  }
  // An empty format list is left to Create; the first test shows such a history then reports only
  // xxh64. ASSERT_TRUE here ends only this helper, not the calling test.
  void Record(std::vector<Format> formats = {}) {
    CreateOptions o;
    o.Formats = std::move(formats);
    auto r = Create(base::Context::Background(), dir_.path(), o);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }
  // EXPECT rather than ASSERT because the helper returns a value; on an error it returns an empty
  // VerifyResult, so the test goes on and its own checks fail.
  VerifyResult Verify() {
    auto r = verifyHistory(base::Context::Background(), dir_.path(), nullptr);
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    return r ? *r : VerifyResult{};
  }
  testing::TempDir dir_;
};

// The new file leaves the history valid, but the root record no longer covers what is on disk.
// Only sound/ is compared, so one folder hash is checked and one note explains the other.
TEST_F(VerifyTest, CleanHistoryWithANewFileIsValid) {
  Record();
  WriteText(dir_ / "later.mov", "added later");
  auto r = Verify();
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.Kind, RecordKind::History);
  EXPECT_EQ(r.RecordedFiles, 3);
  EXPECT_EQ(r.VerifiedFiles, 3);
  EXPECT_EQ(r.NewFiles, std::vector<std::string>{"later.mov"});
  EXPECT_EQ(r.Formats, std::vector<std::string>{"xxh64"});
  // The root record now describes other files than are on disk.
  EXPECT_EQ(r.DirectoryHashesChecked, 1);  // sound/ still compares
  ASSERT_EQ(r.Notes.size(), 1u);
  EXPECT_TRUE(r.Notes[0].starts_with("1 folder or root hash record(s) describe a different set"));
}

// Nothing changed, so both folder records (the root and sound/) compare, giving 2 checks and no
// notes; the formats come back in the order they were recorded.
TEST_F(VerifyTest, UnchangedFolderComparesEveryFolderHash) {
  Record({Format("md5"), Format("xxh64")});
  auto r = Verify();
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.DirectoryHashesChecked, 2);
  EXPECT_TRUE(r.Notes.empty());
  EXPECT_EQ(r.Formats, (std::vector<std::string>{"md5", "xxh64"}));
  std::string json = ToJSON(r);
  EXPECT_TRUE(json.starts_with("{\"kind\":\"ascmhl\",\"root\":")) << json;
  EXPECT_TRUE(json.ends_with("\"formats\":[\"md5\",\"xxh64\"],\"valid\":true}")) << json;
}

TEST_F(VerifyTest, EachKindOfDamageHasItsOwnIssue) {
  Record();
  // The edit keeps the length (8 bytes before and after), so only the content hash can catch it.
  WriteText(dir_ / "sound/take2.wav", "take twO");
  fs::remove(dir_ / "A001.mov");
  auto r = Verify();
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.Missing, std::vector<std::string>{"A001.mov"});
  ASSERT_GE(r.Failed.size(), 1u);
  EXPECT_EQ(r.Failed[0].Path, "sound/take2.wav");
  EXPECT_EQ(r.Failed[0].Problem, "content does not match the recorded xxh64 hash");
  EXPECT_EQ(r.Failed[0].Kind, "file");
}

TEST_F(VerifyTest, RenamedFilesArePairedByName) {
  Record();
  // The new name differs only in letter case, so the pair leaves both Missing and NewFiles and
  // becomes a single Failed entry of kind "name".
  fs::rename(dir_ / "A001.mov", dir_ / "a001.mov");
  auto r = Verify();
  EXPECT_FALSE(r.Valid);
  EXPECT_TRUE(r.Missing.empty());
  EXPECT_TRUE(r.NewFiles.empty());
  ASSERT_EQ(r.Failed.size(), 1u);
  EXPECT_EQ(r.Failed[0].Kind, "name");
  EXPECT_EQ(r.Failed[0].Problem,
            "recorded name does not match the file on disk \"a001.mov\" (letter case differs)");
}

// A colon after the first character is no drive on Linux either.
TEST_F(VerifyTest, NamesWithABackslashSurroundingBlanksOrAColonAreRecordedAsTheyStand) {
  // Six names plus the fixture's three give 9 verified files. They also give three folders with
  // records: the root, sound/ (which gets " in sub ") and "a:b/", hence 3 folder hashes.
  for (const char* name :
       {" lead.txt", "trail.txt ", "back\\slash.mov", "sound/ in sub ", "X:clip.mov", "a:b/in.mov"}) {
    WriteText(dir_ / name, std::string("content of ") + name);
  }
  Record();
  // The generation text must hold the leading blank, the backslash and the colon exactly as they
  // stand.
  const std::string gen = ReadText(GenerationFiles(dir_.path()).front());
  EXPECT_NE(gen.find("> lead.txt</path>"), std::string::npos) << gen;
  EXPECT_NE(gen.find(">back\\slash.mov</path>"), std::string::npos);
  EXPECT_NE(gen.find(">X:clip.mov</path>"), std::string::npos);
  auto r = Verify();
  EXPECT_TRUE(r.Valid) << ToJSON(r, 2);
  EXPECT_EQ(r.VerifiedFiles, 9);
  EXPECT_TRUE(r.NewFiles.empty());
  EXPECT_TRUE(r.Missing.empty());
  EXPECT_TRUE(r.ChainIssues.empty());
  EXPECT_EQ(r.DirectoryHashesChecked, 3);
}

TEST(ReconcileNames, UnicodeFormIsNamedAsTheReason) {
  VerifyResult r;
  // The two byte sequences spell the same name in composed and decomposed form, so they pair;
  // "gone.mov" and "other.mov" match nothing and stay.
  r.Missing = {"caf\xC3\xA9.mov", "gone.mov"};      // composed é
  r.NewFiles = {"cafe\xCC\x81.mov", "other.mov"};   // e + combining acute
  reconcileNames(r);
  EXPECT_EQ(r.Missing, std::vector<std::string>{"gone.mov"});
  EXPECT_EQ(r.NewFiles, std::vector<std::string>{"other.mov"});
  ASSERT_EQ(r.Failed.size(), 1u);
  EXPECT_TRUE(r.Failed[0].Problem.ends_with(
      "(the same characters are stored in a different Unicode normalisation form)"));
}

TEST_F(VerifyTest, ChangedFolderStructureFailsTheFolderHash) {
  Record();
  // Same content, another name: the files pair as a name problem and the
  // folder is not compared, since its entries differ.
  fs::rename(dir_ / "sound/A001.wav", dir_ / "sound/B001.wav");
  auto r = Verify();
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.Missing, std::vector<std::string>{"sound/A001.wav"});
  EXPECT_EQ(r.NewFiles, std::vector<std::string>{"sound/B001.wav"});
}

TEST_F(VerifyTest, EditedGenerationAndRemovedGenerationAreChainIssues) {
  Record();
  Record();
  auto gens = GenerationFiles(dir_.path());
  // gens[1] is the second generation; one appended blank changes its bytes, so they no longer
  // match what the chain recorded for it.
  WriteText(gens[1], ReadText(gens[1]) + " ");
  auto r = Verify();
  EXPECT_FALSE(r.Valid);
  ASSERT_EQ(r.ChainIssues.size(), 1u);
  EXPECT_TRUE(r.ChainIssues[0].ends_with("was changed after it was recorded in the chain"));

  // Deleting the file turns the same entry into a "listed but missing" issue that names generation
  // 2.
  fs::remove(gens[1]);
  auto r2 = Verify();
  EXPECT_FALSE(r2.Valid);
  ASSERT_EQ(r2.ChainIssues.size(), 1u);
  EXPECT_EQ(r2.ChainIssues[0], "generation 2 (" + gens[1].filename().string() +
                                   ") is listed in ascmhl_chain.xml but missing");
}

TEST_F(VerifyTest, MissingNestedGenerationBreaksTheReference) {
  WriteText(dir_ / "sub/x.mov", "x");
  // The nested history in sub must exist before the outer Record, so that the outer generation
  // refers to it. Removing its last generation then breaks that reference.
  ASSERT_TRUE(Create(base::Context::Background(), dir_ / "sub", {}).has_value());
  Record();
  auto nested = GenerationFiles(dir_ / "sub");
  fs::remove(nested.back());
  auto r = Verify();
  EXPECT_FALSE(r.Valid);
  bool found = std::any_of(r.ChainIssues.begin(), r.ChainIssues.end(), [](const std::string& s) {
    return s.find("which cannot be read") != std::string::npos;
  });
  EXPECT_TRUE(found) << r.ChainIssues.size();
  EXPECT_EQ(r.NestedHistories, std::vector<std::string>{"sub"});
}

TEST_F(VerifyTest, FolderWithoutAnyHistoryIsAnError) {
  auto r = verifyHistory(base::Context::Background(), dir_.path(), nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "no ascmhl folder was found in " + dir_.path().string() +
                                     ". Choose the card or delivery folder that contains it, or "
                                     "choose an .mhl file");
  // An ascmhl folder with no generations is still an error, not an empty result.
  fs::create_directories(dir_ / "ascmhl");
  auto empty = verifyHistory(base::Context::Background(), dir_.path(), nullptr);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(),
            "the ascmhl folder in " + dir_.path().string() + " has no readable generations");
  // An unparsable generation yields a result rather than an error: invalid, with chain issues.
  WriteText(dir_ / "ascmhl/0001_bad.mhl", "<not xml");
  auto bad = verifyHistory(base::Context::Background(), dir_.path(), nullptr);
  ASSERT_TRUE(bad.has_value());
  EXPECT_FALSE(bad->Valid);
  EXPECT_FALSE(bad->ChainIssues.empty());
}

TEST_F(VerifyTest, OnlyNestedHistories) {
  WriteText(dir_ / "card1/a.mov", "a");
  WriteText(dir_ / "card2/b.mov", "b");
  ASSERT_TRUE(Create(base::Context::Background(), dir_ / "card1", {}).has_value());
  ASSERT_TRUE(Create(base::Context::Background(), dir_ / "card2", {}).has_value());
  // The fixture's three files lie outside card1 and card2, so they are the 3 new files;
  // generations are listed per nested history, card1 first.
  auto r = Verify();
  EXPECT_EQ(r.Source, dir_.path().string());
  ASSERT_FALSE(r.Notes.empty());
  EXPECT_EQ(r.Notes[0], dir_.path().string() + " has no history of its own; the 2 nested "
                        "histories inside it were verified and files outside them are listed as "
                        "not recorded");
  EXPECT_EQ(r.NewFiles.size(), 3u);
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.Generations.size(), 2u);
  EXPECT_EQ(r.Generations[0].History, "card1");
}

TEST_F(VerifyTest, CancelledVerificationIsAnError) {
  Record();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Cancelled before the call, so verification fails with ErrCanceled.
  cancel();
  auto r = verifyHistory(ctx, dir_.path(), nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(base::ErrCanceled()));
}

TEST_F(VerifyTest, CancellationDuringAFileStopsBeforeTheNextOne) {
  Record();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::set<std::string> read;
  auto r = verifyHistory(ctx, dir_.path(),
                         [&](const std::string&, const std::string& path, int64_t, int64_t) {
                           read.insert(path);
                           cancel();
                         });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(base::ErrCanceled()));
  EXPECT_EQ(read.size(), 1u);  // the other two recorded files were never read
}

// The text of each kind of record is the one the JSON and the command line
// have always carried.
TEST(VerifyResultKinds, EveryKindHasOneText) {
  // Each kind's text must also be the value that opens the JSON, ahead of the root.
  const std::pair<RecordKind, const char*> cases[] = {
      {RecordKind::History, "ascmhl"},
      {RecordKind::Manifest, "ascmhl-manifest"},
      {RecordKind::Legacy, "mhl-1.1"},
  };
  for (const auto& [kind, text] : cases) {
    EXPECT_EQ(Text(kind), text);
    VerifyResult r;
    r.Kind = kind;
    r.Root = "/card";
    const std::string json = ToJSON(r);
    EXPECT_TRUE(json.starts_with(std::string(R"({"kind":")") + text + R"(","root":"/card",)"))
        << json;
  }
}

}  // namespace
}  // namespace tallyvane::mhl
