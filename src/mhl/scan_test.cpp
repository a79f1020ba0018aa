/*
 * Tests hashFormats against real temporary trees. Files are hashed beneath their folder handles
 * through one FolderChain in any order, links swapped in after the files were created are refused,
 * and a missing file's error names its path. Hash is a shorthand that passes no byte callback.
 */
#include "mhl/scan.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "hash/algorithm.h"
#include "mhl/test_support.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteText;

using testing_support::kXXH64;
// Two formats with different algorithms, so each digest is checked against hash::HashString on its
// own.
const std::vector<Format> kFormats = {kXXH64, Format("md5")};

base::Result<std::map<Format, std::string>> Hash(platform::FolderChain& folders, const TempDir& tmp,
                                                 const std::string& rel) {
  return hashFormats(base::Context::Background(), folders, rel, (tmp / rel).string(), kFormats,
                     nullptr);
}

TEST(HashFormats, HashesEachFileBeneathItsFolderInAnyOrder) {
  TempDir tmp;
  WriteText(tmp / "top.txt", "top");
  WriteText(tmp / "A/B/deep.mov", "deep");
  WriteText(tmp / "A/side.wav", "side");
  platform::FolderChain folders(tmp.path());
  int64_t bytes = 0;
  // deep.mov comes first, again last, and out of folder order, so the chain must reopen and reuse
  // folders in any sequence.
  for (const std::string rel : {"A/B/deep.mov", "top.txt", "A/side.wav", "A/B/deep.mov"}) {
    auto got = hashFormats(base::Context::Background(), folders, rel, (tmp / rel).string(),
                           kFormats, [&](int64_t n) { bytes += n; });
    ASSERT_TRUE(got) << rel << ": " << got.error().Message();
    const std::string content = testing::ReadText(tmp / rel);
    EXPECT_EQ(got->at(Format("md5")), hash::HashString("md5", content)) << rel;
    EXPECT_EQ(got->at(kXXH64), hash::HashString("xxh64", content)) << rel;
  }
  // Every hash counts its bytes: "deep" 4, "top" 3, "side" 4, and "deep" again 4, for a total of
  // 15.
  EXPECT_EQ(bytes, 4 + 3 + 4 + 4);
}

// A link planted after the walk, in place of a file or of a folder on the
// way, is never followed: the file counts as unreadable, naming its path.
TEST(HashFormats, RefusesALinkPlantedAfterTheWalk) {
  TempDir tmp;
  WriteText(tmp / "card/A/clip.mov", "clip");
  WriteText(tmp / "card/B/clip.mov", "clip");
  WriteText(tmp / "secret/clip.mov", "secret");
  fs::remove(tmp / "card/A/clip.mov");
  // The file is swapped for a link to a file outside the tree, with no walk involved.
  fs::create_symlink(tmp / "secret/clip.mov", tmp / "card/A/clip.mov");
  fs::remove_all(tmp / "card/B");
  // The folder on the way is swapped for a link to a folder outside the tree.
  fs::create_directory_symlink(tmp / "secret", tmp / "card/B");
  platform::FolderChain folders(tmp / "card");
  auto file = hashFormats(base::Context::Background(), folders, "A/clip.mov",
                          (tmp / "card/A/clip.mov").string(), kFormats, nullptr);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(),
            "source must be a regular file, not a directory or symbolic link");
  auto folder = hashFormats(base::Context::Background(), folders, "B/clip.mov",
                            (tmp / "card/B/clip.mov").string(), kFormats, nullptr);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().Message().find((tmp / "card/B").string()), std::string::npos)
      << folder.error().Message();
}

TEST(HashFormats, AMissingFileNamesItsPath) {
  TempDir tmp;
  // A exists, so the failure comes from the file itself and not from opening its folder.
  WriteText(tmp / "A/other", "x");
  platform::FolderChain folders(tmp.path());
  auto got = Hash(folders, tmp, "A/gone.mov");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Message().find((tmp / "A/gone.mov").string()), std::string::npos)
      << got.error().Message();
}

}  // namespace
}  // namespace tallyvane::mhl
