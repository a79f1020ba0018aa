#include "platform/fs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(ListFolder, SortsByteByByteAndTellsWhatEachEntryIsWithoutFollowingLinks) {
  testing::TempDir dir;
  testing::WriteText(dir / "b", "xy");
  testing::WriteText(dir / "B", "");
  testing::WriteText(dir / "sub/a", "");
  testing::WriteText(dir / std::string("n\xff"), "");
  fs::create_directory_symlink(dir / "sub", dir / "link");
  auto listed = ListFolder(dir.path());
  ASSERT_TRUE(listed.has_value()) << listed.error().Message();
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "b", "link", std::string("n\xff"), "sub"}));
  EXPECT_EQ((*listed)[1].info.size, 2);
  EXPECT_TRUE((*listed)[1].info.IsRegular());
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
  for (const row& r : {row{file, "open " + file + ": not a directory"},
                       row{gone, "open " + gone + ": no such file or directory"}}) {
    auto listed = ListFolder(r.path);
    ASSERT_FALSE(listed.has_value()) << r.path;
    EXPECT_EQ(listed.error().Message(), r.message);
    auto names = ListFolderNames(r.path);
    ASSERT_FALSE(names.has_value()) << r.path;
    EXPECT_EQ(names.error().Message(), r.message);
  }
  testhooks::FailListingOf(dir.path().string());
  auto listed = ListFolder(dir.path());
  testhooks::FailListingOf("");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().Message(), "readdir " + dir.path().string() + ": input/output error");
}

}  // namespace
}  // namespace tallyvane::platform
