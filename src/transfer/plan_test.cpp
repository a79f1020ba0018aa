/*
 * Tests makePlan against real folders made under a fresh temporary folder: each test builds
 * folders, files, links and, where the system allows, bind mounts, then either checks the refusal
 * text or the fields of the finished plan. Refusal folds the result into one string, so a single
 * EXPECT_EQ checks both that the failure is a RequestError and what it says. Tests that need a
 * bind mount skip when the mount cannot be made. Tests that replace the readFolder hook or the
 * working folder put them back before any ASSERT can end the test early.
 */
#include "transfer/plan.h"

#include <gtest/gtest.h>

#include "base/testing.h"
#include "platform/test_mounts.h"
#include "transfer/test_volumes.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;

class PlanTest : public ::testing::Test {
 protected:
  // Runs with a background context, so no test here is cancelled partway.
  base::Result<plan> Make(const Request& r) { return makePlan(base::Context::Background(), r); }

  // The text of the RequestError that refuses `r`.
  std::string Refusal(const Request& r) {
    auto p = Make(r);
    if (p) return "planned";
    // A walk or naming failure with the same text would otherwise pass for a refusal; the prefix
    // keeps them apart.
    if (p.error().As<RequestError>() == nullptr)
      return "not a RequestError: " + p.error().Message();
    return p.error().Message();
  }

  // Joins as text only, so tests can pass "x/../Backup" or a trailing slash through to makePlan
  // unnormalised.
  std::string S(std::string_view rel) { return (dir_ / rel).string(); }

  // Every real path in these tests lives under this folder; it is new for each test.
  testing::TempDir dir_;
};

// The "/no/..." paths do not exist, yet the messages are about counts, so the count checks run
// before any path is resolved.
TEST_F(PlanTest, ChecksRunInOrderBeforeAnyPathIsLookedAt) {
  std::vector<std::string> five = {"/no/1", "/no/2", "/no/3", "/no/4", "/no/5"};
  // Five destinations and no source: the source message wins, which shows the order of the checks.
  EXPECT_EQ(Refusal({.Destinations = five}), "choose at least one source file or folder");
  EXPECT_EQ(Refusal({.Sources = {"/no/src"}}), "choose at least one destination folder");
  // Five is one more than the four destinations allowed.
  EXPECT_EQ(Refusal({.Sources = {"/no/src"}, .Destinations = five}),
            "choose up to four destinations");
}

TEST_F(PlanTest, AscMhlNeedsAnAlgorithmItCanRecord) {
  fs::create_directories(dir_ / "src");
  fs::create_directories(dir_ / "dest");
  Request r{.Sources = {S("src")},
            .Destinations = {S("dest")},
            .Algorithms = {"blake3", "sha256"},
            .WriteMHL = true};
  // Neither blake3 nor sha256 has an ASC MHL format, so mhlFormats stays empty and WriteMHL is
  // refused.
  EXPECT_EQ(Refusal(r), "ASC MHL needs xxh64, xxh3, xxh128, md5 or sha1; add one of them");

  r.Algorithms = {"blake3", "xxh128"};
  auto p = Make(r);
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  // Algorithms stay as given and in order; only xxh128 yields an MHL format.
  EXPECT_EQ(p->algorithms, (std::vector<hash::Algorithm>{"blake3", "xxh128"}));
  EXPECT_EQ(p->mhlFormats, std::vector<mhl::Format>{mhl::Format("xxh128")});

  // An empty list falls back to xxh64, which also gives its MHL format.
  r.Algorithms = {};
  p = Make(r);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->algorithms, std::vector<hash::Algorithm>{"xxh64"});
  EXPECT_EQ(p->mhlFormats, std::vector<mhl::Format>{mhl::Format("xxh64")});

  // Names are used as given: only the canonical lower-case forms count.
  r.Algorithms = {"XXH64", "sha1", "md5", "xxh3"};
  p = Make(r);
  ASSERT_TRUE(p.has_value());
  // "XXH64" yields no format; the other three keep their request order.
  EXPECT_EQ(p->mhlFormats, (std::vector<mhl::Format>{mhl::Format("sha1"), mhl::Format("md5"),
                                                     mhl::Format("xxh3")}));
}

TEST_F(PlanTest, DestinationListedTwice) {
  fs::create_directories(dir_ / "src");
  fs::create_directories(dir_ / "Backup");
  // Surrounding spaces and the trailing slash vanish in absolutePath, so the second entry has the
  // same text as the first; the message shows the normalised path.
  EXPECT_EQ(
      Refusal({.Sources = {S("src")}, .Destinations = {S("Backup"), " " + S("Backup/") + " "}}),
      "destination " + S("Backup") + " is listed twice");
  // "x" does not exist, so the match comes from folding the text, not from resolving it on disk.
  EXPECT_EQ(Refusal({.Sources = {S("src")}, .Destinations = {S("Backup"), S("x/../Backup")}}),
            "destination " + S("Backup") + " is listed twice");

  // The same folder through a link is still the same destination.
  fs::create_directory_symlink(dir_ / "Backup", dir_ / "alias");
  // The texts differ, so the identity comparison catches it; the message names the second entry,
  // the one refused.
  EXPECT_EQ(Refusal({.Sources = {S("src")}, .Destinations = {S("Backup"), S("alias")}}),
            "destination " + S("alias") + " is listed twice");

  // Two folders whose names differ only in letter case are two destinations.
  fs::create_directories(dir_ / "backup");
  // Both names pass the text and identity checks, so the plan is made.
  EXPECT_EQ(Refusal({.Sources = {S("src")}, .Destinations = {S("Backup"), S("backup")}}),
            "planned");
}

TEST_F(PlanTest, DestinationMustBeAnExistingFolder) {
  fs::create_directories(dir_ / "src");
  testing::WriteText(dir_ / "file", "f");
  // A missing path and a plain file fail the same existing-folder test.
  EXPECT_EQ(Refusal({.Sources = {S("src")}, .Destinations = {S("missing")}}),
            "destination " + S("missing") + " is not an existing folder");
  EXPECT_EQ(Refusal({.Sources = {S("src")}, .Destinations = {S("file")}}),
            "destination " + S("file") + " is not an existing folder");
}

TEST_F(PlanTest, DestinationInsideTheSource) {
  fs::create_directories(dir_ / "DCIM" / "Backup");
  EXPECT_EQ(Refusal({.Sources = {S("DCIM")}, .Destinations = {S("DCIM/Backup")}}),
            "destination " + S("DCIM/Backup") + " is inside source " + S("DCIM") +
                "; choose a folder outside the source");
  // A destination equal to the source counts as inside it.
  EXPECT_EQ(Refusal({.Sources = {S("DCIM")}, .Destinations = {S("DCIM")}}),
            "destination " + S("DCIM") + " is inside source " + S("DCIM") +
                "; choose a folder outside the source");
}

TEST_F(PlanTest, CopyOnTopOfItsSource) {
  fs::create_directories(dir_ / "Cards" / "A001");
  // The copy of A001 into Cards would land at Cards/A001, the source itself.
  EXPECT_EQ(Refusal({.Sources = {S("Cards/A001")}, .Destinations = {S("Cards")}}),
            "destination " + S("Cards") + " would put the copy on top of the source " +
                S("Cards/A001") + " (it would be written to " + S("Cards/A001") +
                "); choose a different destination folder");
}

TEST_F(PlanTest, OverlapSeenThroughLinks) {
  fs::create_directories(dir_ / "card" / "sub");
  // "into" is outside "card" as text but resolves inside it, so only the canonical comparison sees
  // it.
  fs::create_directory_symlink(dir_ / "card" / "sub", dir_ / "into");
  EXPECT_EQ(Refusal({.Sources = {S("card")}, .Destinations = {S("into")}}),
            "destination " + S("into") + " is inside source " + S("card") +
                "; choose a folder outside the source");

  fs::create_directories(dir_ / "Cards" / "A001");
  fs::create_directory_symlink(dir_ / "Cards", dir_ / "CardsLink");
  // The target is shown through the link's text, because it is built from the destination as
  // given.
  EXPECT_EQ(Refusal({.Sources = {S("Cards/A001")}, .Destinations = {S("CardsLink")}}),
            "destination " + S("CardsLink") + " would put the copy on top of the source " +
                S("Cards/A001") + " (it would be written to " + S("CardsLink/A001") +
                "); choose a different destination folder");
}

TEST_F(PlanTest, OverlapSeenByFileIdentity) {
  // A second view of the card (a bind mount) is neither a link nor the same
  // text, but it is the same folder.
  fs::create_directories(dir_ / "card" / "backup");
  fs::create_directories(dir_ / "view");
  // Returns a handle and the reason when the mount could not be made.
  auto [mount, why] = platform::testmounts::ReadOnlyBind(dir_ / "card", dir_ / "view");
  if (!mount) GTEST_SKIP() << why;
  // view/backup resolves to itself, not under card; walking its parents finds view, which has the
  // card's identity.
  EXPECT_EQ(Refusal({.Sources = {S("card")}, .Destinations = {S("view/backup")}}),
            "destination " + S("view/backup") + " is inside source " + S("card") +
                "; choose a folder outside the source");

  fs::create_directories(dir_ / "parent" / "A001");
  fs::create_directories(dir_ / "pview");
  auto [parent, why2] = platform::testmounts::ReadOnlyBind(dir_ / "parent", dir_ / "pview");
  if (!parent) GTEST_SKIP() << why2;
  // The source is reached through pview, so neither text nor canonical path matches; parent/A001
  // has the source's identity.
  EXPECT_EQ(Refusal({.Sources = {S("pview/A001")}, .Destinations = {S("parent")}}),
            "destination " + S("parent") + " would put the copy on top of the source " +
                S("pview/A001") + " (it would be written to " + S("parent/A001") +
                "); choose a different destination folder");
}

TEST_F(PlanTest, ABindMountOfAFolderInsideTheSourceIsInsideTheSource) {
  // Neither its path nor its ".." leads back to the card: only the identity
  // of the card's own folder shows it.
  fs::create_directories(dir_ / "card" / "CLIPS" / "deep");
  fs::create_directories(dir_ / "mnt" / "backup");
  // CLIPS gets a second path whose ".." leads to mnt, not to the card.
  auto [mount, why] = platform::testmounts::ReadOnlyBind(dir_ / "card" / "CLIPS", dir_ / "mnt" / "backup");
  if (!mount) GTEST_SKIP() << why;
  // Both the mount point and a folder below it are refused: the card's folder walk meets CLIPS,
  // one of the destination's parents.
  for (const char* dest : {"mnt/backup", "mnt/backup/deep"}) {
    EXPECT_EQ(Refusal({.Sources = {S("card")}, .Destinations = {S(dest)}}),
              "destination " + S(dest) + " is inside source " + S("card") +
                  "; choose a folder outside the source");
  }
}

TEST_F(PlanTest, TwoSourcesWithOneTopName) {
  fs::create_directories(dir_ / "card");
  fs::create_directories(dir_ / "Cards" / "A002");
  fs::create_directories(dir_ / "dest");
  testvolumes::FakeVolumes volumes;
  // Gives the card a volume label that becomes its top name, the same as the other source's base
  // name.
  volumes.Mount(dir_ / "card", "A002");
  // The source named first is the earlier owner; the shared name is quoted.
  EXPECT_EQ(Refusal({.Sources = {S("card"), S("Cards/A002")}, .Destinations = {S("dest")}}),
            S("card") + " and " + S("Cards/A002") + " would both be copied as \"A002\"");

  // Names that differ only in letter case are kept apart.
  fs::create_directories(dir_ / "Cards" / "a002");
  // Top names are compared exactly, so A002 and a002 do not collide.
  EXPECT_EQ(Refusal({.Sources = {S("Cards/A002"), S("Cards/a002")}, .Destinations = {S("dest")}}),
            "planned");
}

TEST_F(PlanTest, UnlabelledVolumeIsNamedAfterItsMountPoint) {
  testing::WriteText(dir_ / "NO_LABEL" / "clip.mov", "c");
  fs::create_directories(dir_ / "dest");
  testvolumes::FakeVolumes volumes;
  // Mounted without a label, the source takes the name of its mount folder.
  volumes.Mount(dir_ / "NO_LABEL");
  auto p = Make({.Sources = {S("NO_LABEL")}, .Destinations = {S("dest")}});
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->topNames.at(dir_ / "NO_LABEL"), "NO_LABEL");
}

TEST_F(PlanTest, BuildsTheWholePlan) {
  testing::WriteText(dir_ / "A001" / "CLIP" / "C001.MOV", "12345");
  // A leftover partial copy is skipped with its reason rather than planned.
  testing::WriteText(dir_ / "A001" / "C002.MOV.tallyvane-partial", "p");
  testing::WriteText(dir_ / "A001" / "locked" / "x", "x");
  testing::WriteText(dir_ / "notes.txt", "abc");
  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  auto saved = readFolder;
  // Makes reading the locked folder fail with EACCES while every other folder reads normally.
  readFolder = [&](const fs::path& p) -> base::Result<std::vector<FolderEntry>> {
    if (p == dir_ / "A001" / "locked") return base::Fail(base::MakePathError("open", p, EACCES));
    return saved(p);
  };
  auto p = Make(
      {.Sources = {" " + S("A001"), S("notes.txt")}, .Destinations = {S("d1"), S("d2") + "/"}});
  // Put back before the first ASSERT so a failure cannot leave the hook replaced for later tests.
  readFolder = saved;
  ASSERT_TRUE(p.has_value()) << p.error().Message();

  EXPECT_EQ(p->sources, (std::vector<fs::path>{dir_ / "A001", dir_ / "notes.txt"}));
  EXPECT_EQ(p->dests, (std::vector<fs::path>{dir_ / "d1", dir_ / "d2"}));
  EXPECT_EQ(p->topNames.at(dir_ / "A001"), "A001");
  EXPECT_EQ(p->topNames.at(dir_ / "notes.txt"), "notes.txt");
  ASSERT_EQ(p->folders.size(), 2u);
  EXPECT_EQ(p->folders[0].Source, S("A001"));
  EXPECT_EQ(p->folders[0].Name, "A001");
  EXPECT_EQ(p->folders[1].Name, "notes.txt");

  std::vector<std::string> shown;
  for (const item& it : p->items) shown.push_back(it.displayPath());
  // Walk order puts each folder before its contents; the locked folder is still an item, only its
  // contents are missing.
  EXPECT_EQ(shown, (std::vector<std::string>{"A001", "A001/CLIP", "A001/CLIP/C001.MOV",
                                             "A001/locked", "notes.txt"}));
  // Item 2 is C001.MOV; its destination is the destination folder, then the top name, then the
  // path below it.
  EXPECT_EQ(p->items[2].destPath(p->dests[1]), dir_ / "d2" / "A001" / "CLIP" / "C001.MOV");
  EXPECT_EQ(p->items[4].destPath(p->dests[0]), dir_ / "d1" / "notes.txt");
  EXPECT_EQ(p->files, 2);
  // Only C001.MOV (5 bytes) and notes.txt (3 bytes) count: 8 bytes in 2 files; the partial file
  // and locked/x are not counted.
  EXPECT_EQ(p->total, 8);
  EXPECT_EQ(p->skipped, std::vector<std::string>{
                            "A001/C002.MOV.tallyvane-partial (unfinished Tallyvane copy)"});
  ASSERT_EQ(p->issues.size(), 1u);
  // The issue path is made a display path by prefixing the top name.
  EXPECT_EQ(p->issues[0].Path, "A001/locked");
  EXPECT_TRUE(p->issues[0].Problem.starts_with("cannot be read, so it was not copied: "));
  EXPECT_EQ(p->unreadable.at("A001"), 1);
  // Every source gets an unreadable entry, so a source with no failures shows 0 instead of being
  // absent.
  EXPECT_EQ(p->unreadable.at("notes.txt"), 0);
}

TEST_F(PlanTest, WalkFailuresAreReturnedAsTheyAre) {
  fs::create_directories(dir_ / "dest");
  auto p = Make({.Sources = {S("missing")}, .Destinations = {S("dest")}});
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().As<RequestError>(), nullptr);
  // The walk's own error comes back unwrapped, not as a RequestError.
  EXPECT_EQ(p.error().Message(), "lstat " + S("missing") + ": no such file or directory");
}

TEST_F(PlanTest, RelativePathWithoutAWorkingFolderIsRefusedWithTheCause) {
  fs::path home = fs::current_path();
  fs::create_directories(dir_ / "gone");
  // Removing the current folder makes it impossible to resolve a relative path against it.
  fs::current_path(dir_ / "gone");
  fs::remove(dir_ / "gone");
  // The destination is never looked at: sources are resolved first and the first one fails.
  auto p = Make({.Sources = {"relative"}, .Destinations = {S("dest")}});
  // The working folder is restored before asserting so later tests are not affected.
  fs::current_path(home);
  ASSERT_FALSE(p.has_value());
  const RequestError* refused = p.error().As<RequestError>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Err.Errno(), ENOENT);
  // The refusal keeps the cause's errno and message.
  EXPECT_EQ(p.error().Message(), "getwd: no such file or directory");
}

TEST_F(PlanTest, RequestErrorUnwrapsToItsCause) {
  // An empty request trips the first check.
  auto p = Make({});
  ASSERT_FALSE(p.has_value());
  const RequestError* refused = p.error().As<RequestError>();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Err.Message(), "choose at least one source file or folder");
  ASSERT_NE(p.error().Cause(), nullptr);
  // Cause() reaches the same inner error that Err holds.
  EXPECT_EQ(p.error().Cause()->Message(), "choose at least one source file or folder");
}

TEST_F(PlanTest, NamingNamesFolderSourcesAndKeepsFileNames) {
  testing::WriteText(dir_ / "card1" / "a.mov", "a");
  testing::WriteText(dir_ / "card2" / "b.mov", "b");
  testing::WriteText(dir_ / "clip.mov", "c");
  fs::create_directories(dir_ / "dest");
  testvolumes::FakeVolumes volumes;
  // Both cards share one label, so only the counter tells their names apart.
  volumes.Mount(dir_ / "card1", "NO NAME");
  volumes.Mount(dir_ / "card2", "NO NAME");
  // A fixed date keeps the expected names independent of the clock.
  auto date = base::ParseRFC3339("2026-11-21T10:00:00Z");
  Request r{.Sources = {S("card1"), S("clip.mov"), S("card2")},
            .Destinations = {S("dest")},
            .Naming = Naming{.Template = "date_label_counter", .Date = ZonedTime{*date, {}}}};
  auto p = Make(r);
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  ASSERT_EQ(p->folders.size(), 3u);
  // Folder sources take the template's name, counting from 1.
  EXPECT_EQ(p->folders[0].Name, "2026-11-21_NO NAME_01");
  EXPECT_EQ(p->folders[0].Counter, 1);
  // The file source keeps its base name and takes no counter, so the second card gets 02.
  EXPECT_EQ(p->folders[1].Name, "clip.mov");
  EXPECT_EQ(p->folders[2].Name, "2026-11-21_NO NAME_02");
  // Folders stay in source order even though file sources are named first.
  EXPECT_EQ(p->folders[2].Source, S("card2"));
  EXPECT_EQ(p->items.back().displayPath(), "2026-11-21_NO NAME_02/b.mov");

  // With "fail", the second card's name clashes with the first card's within the job.
  r.Naming->OnConflict = "fail";
  p = Make(r);
  ASSERT_FALSE(p.has_value());
  // A naming conflict is returned as a NameConflictError, not as a request refusal.
  EXPECT_EQ(p.error().As<RequestError>(), nullptr);
  const NameConflictError* conflict = p.error().As<NameConflictError>();
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->Destinations,
            std::vector<std::string>{"this job (another source has the same name)"});
  // The conflict is wrapped with the source path it belongs to.
  EXPECT_TRUE(p.error().Message().starts_with(S("card2") + ": a folder named "));
}

TEST_F(PlanTest, NamingRefusesTwoFileSourcesWithOneName) {
  testing::WriteText(dir_ / "a" / "clip.mov", "a");
  testing::WriteText(dir_ / "b" / "clip.mov", "b");
  fs::create_directories(dir_ / "dest");
  auto p = Make({.Sources = {S("a/clip.mov"), S("b/clip.mov")},
                 .Destinations = {S("dest")},
                 .Naming = Naming{}});
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().As<RequestError>(), nullptr);
  EXPECT_EQ(p.error().Message(), "two sources would both be copied as \"clip.mov\"");
}

TEST_F(PlanTest, NamingChecksOverlapsWithTheChosenName) {
  // The source lives inside the destination, so only the chosen name decides whether the copy
  // lands on it.
  testing::WriteText(dir_ / "dest" / "card" / "a.mov", "a");
  auto p = Make({.Sources = {S("dest/card")},
                 .Destinations = {S("dest")},
                 .Naming = Naming{.Template = "{label}_x"}});
  // card_x is not the source, so the copy may go beside it.
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  // "card_x" sits beside "card", so nothing is overwritten.
  EXPECT_EQ(p->folders[0].Name, "card_x");

  // With the default naming the copy would land on the source itself.
  p = Make({.Sources = {S("dest/card")}, .Destinations = {S("dest")}, .Naming = Naming{}});
  ASSERT_FALSE(p.has_value());
  // Overlaps found after template naming are still RequestErrors.
  ASSERT_NE(p.error().As<RequestError>(), nullptr);
  EXPECT_TRUE(p.error().Message().find("would put the copy on top of the source") !=
              std::string::npos);
}

}  // namespace
}  // namespace tallyvane::transfer
