/*
 * Tests the unsorted listings on a temporary folder. Each result is sorted before it is compared,
 * because the order is whatever the file system gives.
 */
#include "platform/folder_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

TEST(ReadFolderNames, ListsEveryNameOnceEvenWhenReadTwice) {
  testing::TempDir dir;
  testing::WriteText(dir / "b", "");
  testing::WriteText(dir / "sub/a", "");
  // A name with a byte that is not valid UTF-8 must come back byte for byte.
  testing::WriteText(dir / std::string("n\xff"), "");
  auto folder = OpenFolder(dir.path());
  ASSERT_TRUE(folder.has_value());
  // The second round reads through the same handle. Without the rewind in the helper, the shared
  // read position would already be at the end and the second round would find no names.
  for (int round = 0; round < 2; ++round) {
    auto names = ReadFolderNames(*folder);
    ASSERT_TRUE(names.has_value()) << names.error().Message();
    std::sort(names->begin(), names->end());
    // "sub" is listed but not "sub/a", because the listing does not descend into subfolders.
    EXPECT_EQ(*names, (std::vector<std::string>{"b", std::string("n\xff"), "sub"}));
  }
}

TEST(ReadFolderNames, RefusesAHandleThatIsNoFolder) {
  testing::TempDir dir;
  testing::WriteText(dir / "f", "x");
  auto file = OpenRegular(dir / "f");
  ASSERT_TRUE(file.has_value());
  auto names = ReadFolderNames(*file);
  ASSERT_FALSE(names.has_value());
  // The handle opens, but listing it fails with ENOTDIR, and the error is tagged with the file's
  // path.
  EXPECT_EQ(names.error().Message(), "readdir " + (dir / "f").string() + ": not a directory");
}

TEST(ReadFolderEntries, TellsFoldersFromEverythingElseAndNeverFollowsALink) {
  testing::TempDir dir;
  testing::WriteText(dir / "file", "");
  testing::WriteText(dir / "sub/a", "");
  // The link targets a real folder, yet it is expected to report folder as false.
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link-to-sub");
  auto folder = OpenFolder(dir.path());
  ASSERT_TRUE(folder.has_value());
  auto entries = ReadFolderEntries(*folder);
  ASSERT_TRUE(entries.has_value()) << entries.error().Message();
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : *entries) got.emplace_back(e.name, e.folder);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                     {"file", false}, {"link-to-sub", false}, {"sub", true}}));
}

}  // namespace
}  // namespace tallyvane::platform
