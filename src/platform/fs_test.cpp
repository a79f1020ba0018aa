/*
 * Tests the sorted listings (ListFolder, ListFolderNames, ListFolderEntries) and the unsorted
 * reads on temporary folders. The tests check the byte order, that links are reported rather than
 * followed, and that an unreadable or absent folder is reported as an error. The FailListingOf
 * hook simulates a damaged folder; each test turns it on for one call only.
 */
#include "platform/fs.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(ListFolder, SortsByteByByteAndTellsWhatEachEntryIsWithoutFollowingLinks) {
  testing::TempDir dir;
  testing::WriteText(dir / "b", "xy");
  testing::WriteText(dir / "B", "");
  testing::WriteText(dir / "sub/a", "");
  // A byte above 0x7f checks that sorting treats bytes as unsigned.
  testing::WriteText(dir / std::string("n\xff"), "");
  fs::create_directory_symlink(dir / "sub", dir / "link");
  auto listed = ListFolder(dir.path());
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name);
  // The order traces the byte comparison: "B" 0x42, "b" 0x62, "link" 'l', "n\xff" 'n', "sub" 's'.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "b", "link", std::string("n\xff"), "sub"}));
  // Index 1 is "b", written with "xy", so its lstat size is 2.
  EXPECT_EQ((*listed)[1].info.size, 2);
  EXPECT_TRUE((*listed)[1].info.IsRegular());
  // Index 2 is "link", which lstat reports as a link and not as the folder it points to.
  EXPECT_TRUE((*listed)[2].info.IsLink());
  EXPECT_TRUE((*listed)[4].info.IsFolder());
  auto names2 = ListFolderNames(dir.path());
  ASSERT_TRUE(names2.has_value());
  EXPECT_EQ(*names2, names);
}

TEST(ListFolder, AFolderThatCannotBeListedIsAnErrorNeverAnEmptyList) {
  testing::TempDir dir;
  testing::WriteText(dir / "file", "x");
  const std::string file = (dir / "file").string();
  const std::string gone = (dir / "gone").string();
  struct row {
    std::string path;
    std::string message;
  };
  // A regular file gives ENOTDIR at open, and a missing path gives ENOENT. Both listings fail at
  // the same OpenFolder step, so they produce the same message.
  for (const row& r : {row{file, "open " + file + ": not a directory"},
                       row{gone, "open " + gone + ": no such file or directory"}}) {
    auto listed = ListFolder(r.path);
    ASSERT_FALSE(listed.has_value()) << r.path;
    EXPECT_EQ(listed.error().Message(), r.message);
    auto names = ListFolderNames(r.path);
    ASSERT_FALSE(names.has_value()) << r.path;
    EXPECT_EQ(names.error().Message(), r.message);
  }
  // The hook is cleared right after the call and before any assertion. A failed ASSERT returns
  // early and would otherwise leave the hook set for later tests.
  testhooks::FailListingOf(dir.path().string());
  auto listed = ListFolder(dir.path());
  testhooks::FailListingOf("");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(), "readdir " + dir.path().string() + ": input/output error");
}

TEST(ReadFolderNames, ListsEveryNameOnceEvenWhenReadTwice) {
  testing::TempDir dir;
  testing::WriteText(dir / "b", "");
  testing::WriteText(dir / "sub/a", "");
  testing::WriteText(dir / std::string("n\xff"), "");
  auto folder = OpenFolder(dir.path());
  ASSERT_TRUE(folder.has_value());
  for (int round = 0; round < 2; ++round) {
    auto names = ReadFolderNames(*folder);
    ASSERT_TRUE(names.has_value()) << names.error().Message();
    std::sort(names->begin(), names->end());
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
  EXPECT_EQ(names.error().Message(), "readdir " + (dir / "f").string() + ": not a directory");
}

TEST(ReadFolderEntries, TellsFoldersFromEverythingElseAndNeverFollowsALink) {
  testing::TempDir dir;
  testing::WriteText(dir / "file", "");
  testing::WriteText(dir / "sub/a", "");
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

TEST(ListFolderEntries, SortsByNameAndFailsAsAListingDoes) {
  testing::TempDir dir;
  testing::WriteText(dir / "b", "");
  testing::WriteText(dir / "a.b", "");
  testing::WriteText(dir / "a/x", "");
  auto folder = OpenFolder(dir.path());
  ASSERT_TRUE(folder.has_value());
  auto entries = ListFolderEntries(*folder);
  ASSERT_TRUE(entries.has_value()) << entries.error().Message();
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : *entries) got.emplace_back(e.name, e.folder);
  // "a" sorts before "a.b" because it is a prefix of it. The folder "a" exists only because "a/x"
  // was written.
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, bool>>{{"a", true}, {"a.b", false}, {"b", false}}));

  // The handle was opened before the hook was set, but the hook compares names and not
  // descriptors, so this listing still fails.
  testhooks::FailListingOf(dir.path().string());
  auto failed = ListFolderEntries(*folder);
  testhooks::FailListingOf("");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "readdir " + dir.path().string() + ": input/output error");
}

}  // namespace
}  // namespace tallyvane::platform
