/*
 * Tests Lstat, Stat and SameFile from files.h. It checks that lstat describes a link itself while
 * stat follows it, that the modification time keeps nanoseconds, and that errors name both the
 * call and the path.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileInfoTest, LstatSeesTheLinkAndStatItsTarget) {
  testing::TempDir dir;
  testing::WriteText(dir / "a.mov", "12345");
  fs::create_symlink(dir / "a.mov", dir / "link");

  auto file = Lstat(dir / "a.mov");
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->IsRegular());
  EXPECT_EQ(file->size, 5);

  auto link = Lstat(dir / "link");
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(link->IsLink());
  // The link is an inode of its own, so it is not the same file as its target; Stat through the
  // link is.
  EXPECT_FALSE(SameFile(*file, *link));

  auto target = Stat(dir / "link");
  ASSERT_TRUE(target.has_value());
  EXPECT_TRUE(SameFile(*file, *target));

  auto folder = Stat(dir.path());
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->IsFolder());
}

TEST(FileInfoTest, ModificationTimeKeepsNanoseconds) {
  testing::TempDir dir;
  testing::WriteText(dir / "a", "x");
  // A time thirty hours back is set through the file clock, then compared after conversion to the
  // system clock.
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
  fs::last_write_time(dir / "a", when);
  auto info = Lstat(dir / "a");
  ASSERT_TRUE(info.has_value());
  auto expected = std::chrono::file_clock::to_sys(when);
  EXPECT_EQ(info->mtime, std::chrono::time_point_cast<std::chrono::nanoseconds>(expected));
}

TEST(FileInfoTest, ErrorsNameTheOperationAndPath) {
  testing::TempDir dir;
  std::string missing = (dir / "missing").string();
  auto l = Lstat(missing);
  ASSERT_FALSE(l.has_value());
  EXPECT_EQ(l.error().Message(), "lstat " + missing + ": no such file or directory");
  auto s = Stat(missing);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "stat " + missing + ": no such file or directory");
  // The errno is kept apart from the text, so callers can test for ENOENT.
  EXPECT_EQ(s.error().Errno(), ENOENT);
}

}  // namespace
}  // namespace tallyvane::platform
