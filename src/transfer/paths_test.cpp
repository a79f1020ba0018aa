/*
 * Tests the path rules with tables of inputs and expected results and with single assertions.
 * FakeVolumes mounts folders inside a temporary directory, with or without a label, so that
 * isVolumeRoot, isVolumeSystemFolder and sourceTopName see them as volumes. One test reads the
 * real mount table instead.
 */
#include "transfer/paths.h"

#include <gtest/gtest.h>

#include "base/testing.h"
#include "transfer/request.h"
#include "transfer/test_volumes.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;

TEST(SafeFolderNameTest, GivesUsableNamesOrNothing) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The cases cover names that end up empty, reserved device names and near misses of them, the
  // characters that get replaced, controls, and characters that pass through unchanged.
  const Case cases[] = {
      {"  ", ""},
      {"___", ""},
      {"con.txt", ""},
      {"LPT1", ""},
      {"...", ""},
      {"A:B", "A_B"},
      {"Aux", ""},
      {"nul.tar.gz", ""},
      {"conin$", ""},
      {"CONOUT$", ""},
      {"COM9", ""},
      {"COM0", "COM0"},
      {"LPT0", "LPT0"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {" A002 . ", "A002"},
      {"_A_", "_A_"},
      {"a<b>c\"d/e\\f|g?h*i", "a_b_c_d_e_f_g_h_i"},
      {"tab\there", "tab_here"},
      {"del\x7f"
       "x",
       "del_x"},
      {"c1\xc2\x90"
       "x",
       "c1_x"},
      {"\xc2\xa0"
       "NBSP\xc2\xa0",
       "NBSP"},
      {"bad\xff"
       "byte",
       "bad\xef\xbf\xbd"
       "byte"},
      {"NO NAME", "NO NAME"},
      {"Ümlaut", "Ümlaut"},
  };
  // Quote shows the failing input in the message, since some of these inputs contain invisible
  // characters.
  for (const Case& c : cases) EXPECT_EQ(safeFolderName(c.in), c.want) << base::Quote(c.in);
}

TEST(IsPartialNameTest, MatchesTheSuffixInAnyCase) {
  EXPECT_TRUE(IsPartialName("A001C003.MOV.tallyvane-partial"));
  EXPECT_TRUE(IsPartialName("A001C003.MOV.TALLYVANE-PARTIAL"));
  // The suffix on its own, leading dot included, still counts as a partial name.
  EXPECT_TRUE(IsPartialName(".tallyvane-partial"));
  EXPECT_TRUE(IsPartialName(".Tallyvane-Partial"));
  EXPECT_FALSE(IsPartialName("tallyvane-partial"));
  // The suffix has to end the name; the same text in the middle does not count.
  EXPECT_FALSE(IsPartialName("clip.tallyvane-partial.mov"));
  EXPECT_FALSE(IsPartialName("clip.tallyvane-partia"));
  EXPECT_FALSE(IsPartialName(""));
}

TEST(WithinTest, ComparesWholePathElementsExactly) {
  struct Case {
    const char* path;
    const char* folder;
    bool want;
  };
  const Case cases[] = {
      {"/cards/A001", "/cards/A001", true},
      {"/cards/A001/DCIM", "/cards/A001", true},
      {"/cards/A001", "/cards", true},
      {"/cards", "/cards/A001", false},
      {"/cards/A0011", "/cards/A001", false},
      {"/other", "/cards", false},
      {"/cards/a001", "/cards/A001", false},  // two folders on Linux
      {"/anything", "/", true},
      {"/..a/b", "/..a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(within(c.path, c.folder), c.want) << c.path << " in " << c.folder;
  }
}

TEST(VolumeRootTest, RootAndMountPointsAreVolumeRoots) {
  testing::TempDir dir;
  testvolumes::FakeVolumes volumes;
  volumes.Mount(dir / "card");
  EXPECT_TRUE(isVolumeRoot("/"));
  EXPECT_TRUE(isVolumeRoot(dir / "card"));
  // The trailing separator is removed by cleanAbsolute before the mount lookup.
  EXPECT_TRUE(isVolumeRoot((dir / "card").string() + "/"));
  EXPECT_FALSE(isVolumeRoot(dir / "card" / "DCIM"));
  // This is checked before cleaning, because cleanAbsolute would turn an empty path into the
  // working folder.
  EXPECT_FALSE(isVolumeRoot(""));
}

TEST(VolumeRootTest, RealMountTableKnowsTheRoot) {
  testing::TempDir dir;
  // This relies on the host's real mount table listing "/" and not listing a new temporary folder.
  EXPECT_TRUE(isMountPoint("/"));
  EXPECT_FALSE(isMountPoint(dir.path()));
}

TEST(IsVolumeSystemFolderTest, OnlyDirectlyAtAVolumeRoot) {
  testing::TempDir dir;
  testvolumes::FakeVolumes volumes;
  fs::path card = dir / "card";
  volumes.Mount(card);
  EXPECT_TRUE(isVolumeSystemFolder(card, card / "System Volume Information"));
  EXPECT_TRUE(isVolumeSystemFolder(card, card / "$RECYCLE.BIN"));
  EXPECT_TRUE(isVolumeSystemFolder(card, card / "$Recycle.Bin"));
  EXPECT_FALSE(isVolumeSystemFolder(card, card / "DCIM" / "$RECYCLE.BIN"));
  EXPECT_FALSE(isVolumeSystemFolder(card, card / "DCIM"));
  // The folder is not a volume root, so even a Windows system folder name is rejected.
  EXPECT_FALSE(isVolumeSystemFolder(dir / "folder", dir / "folder" / "$RECYCLE.BIN"));
}

TEST(SourceTopNameTest, BaseNameLabelMountNameOrVolume) {
  testing::TempDir dir;
  testvolumes::FakeVolumes volumes;
  volumes.Mount(dir / "A002_CARD", "A002");
  volumes.Mount(dir / "NOLABEL");
  volumes.Mount(dir / "unsafe", "A:02");
  // With an empty label the mount point's own name is used, but "CON" is reserved, so the expected
  // result is "Volume".
  volumes.Mount(dir / "CON", "");
  EXPECT_EQ(sourceTopName(dir / "Cards" / "A001", volumeLabel), "A001");
  EXPECT_EQ(sourceTopName((dir / "Cards" / "A001").string() + "/", volumeLabel), "A001");
  EXPECT_EQ(sourceTopName(dir / "A002_CARD", volumeLabel), "A002");
  // A null LabelFunc skips the label entirely, so the mount point's own name is used.
  EXPECT_EQ(sourceTopName(dir / "A002_CARD", nullptr), "A002_CARD");
  EXPECT_EQ(sourceTopName(dir / "NOLABEL", volumeLabel), "NOLABEL");
  EXPECT_EQ(sourceTopName(dir / "unsafe", volumeLabel), "A_02");
  EXPECT_EQ(sourceTopName(dir / "CON", volumeLabel), "Volume");
  EXPECT_EQ(sourceTopName("/", volumeLabel), "Volume");
}

TEST(AbsolutePathTest, TrimsAndResolvesAgainstTheWorkingFolder) {
  // Leading spaces, the trailing space and newline, "./" and the trailing separator all disappear.
  auto abs = absolutePath("  rel/./x/ \n");
  ASSERT_TRUE(abs.has_value());
  EXPECT_EQ(*abs, fs::current_path() / "rel" / "x");
  EXPECT_EQ(*absolutePath("/a/b/../c/"), fs::path("/a/c"));
  EXPECT_EQ(*absolutePath("/"), fs::path("/"));
}

TEST(TrimSpaceTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace(" \t\xc2\xa0"
                      "R001\xe3\x80\x80\n"),
            "R001");
  EXPECT_EQ(trimSpace("\xe3\x80\x80"), "");
  EXPECT_EQ(trimSpace("a b"), "a b");
  // A byte that is not valid UTF-8 is not white space, so it stays while the space after it is
  // trimmed.
  EXPECT_EQ(trimSpace("\xff "), "\xff");
}

}  // namespace
}  // namespace tallyvane::transfer
