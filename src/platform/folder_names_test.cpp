#include "platform/folder_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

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

}  // namespace
}  // namespace tallyvane::platform
