/*
 * Tests FolderChain on real temporary trees. It covers opening the top folder for "" and ".",
 * reusing handles for a repeated or sibling path, and tolerating empty and "." parts. It also
 * covers refusing links, files, missing names and ".." with the errno of the failed step, staying
 * usable after a failure, reporting a missing top folder by its path, and splitting a path with
 * SplitFolder.
 */
#include "platform/folder_chain.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteText;

TEST(FolderChain, OpensFoldersBeneathTheTopAndKeepsThePathLastAskedFor) {
  TempDir tmp;
  WriteText(tmp / "a/b/c/file", "x");
  WriteText(tmp / "a/d/file", "y");
  FolderChain chain(tmp.path());
  for (std::string_view top : {"", "."}) {
    auto t = chain.Open(top);
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_EQ((*t)->name(), tmp.path().string());
  }
  auto c = chain.Open("a/b/c");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ((*c)->name(), (tmp / "a/b/c").string());
  auto opened = OpenRegularAt(**c, "file", "file");
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(opened->file.ReadAll().value(), "x");
  // The same folder again is the same handle; a sibling keeps the shared part.
  auto again = chain.Open("a/b/c");
  ASSERT_TRUE(again);
  // The repeated path returns the very same handle pointer, with nothing reopened.
  EXPECT_EQ(*again, *c);
  auto d = chain.Open("a/d");
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(OpenRegularAt(**d, "file", "file")->file.ReadAll().value(), "y");
  // The empty part between the slashes and the "." are dropped, so this path opens "a/b".
  auto b = chain.Open("a//b/./");
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ((*b)->name(), (tmp / "a/b").string());
}

TEST(FolderChain, RefusesALinkAFileAndAWayUp) {
  TempDir tmp;
  WriteText(tmp / "top/real/file", "x");
  WriteText(tmp / "top/plain", "p");
  WriteText(tmp / "outside/file", "o");
  fs::create_directory_symlink(tmp / "outside", tmp / "top/link");
  fs::create_directory_symlink(tmp / "top/real", tmp / "top/inner");
  FolderChain chain(tmp / "top");
  struct Case {
    const char* rel;
    int err;
  };
  // O_NOFOLLOW with O_DIRECTORY refuses a link as no folder.
  for (const Case& c :
       {Case{"link", ENOTDIR}, Case{"inner", ENOTDIR}, Case{"real/../../outside", EINVAL},
        Case{"..", EINVAL}, Case{"plain", ENOTDIR}, Case{"missing", ENOENT}}) {
    auto got = chain.Open(c.rel);
    ASSERT_FALSE(got) << c.rel;
    EXPECT_EQ(got.error().Errno(), c.err) << c.rel << ": " << got.error().Message();
  }
  // A failure leaves the chain usable.
  auto real = chain.Open("real");
  ASSERT_TRUE(real) << real.error().Message();
}

TEST(FolderChain, AMissingTopFailsWithItsPath) {
  TempDir tmp;
  FolderChain chain(tmp / "gone");
  auto got = chain.Open("a");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Errno(), ENOENT);
  // The top folder is opened on first use, so its absence shows up only here, with its own path in
  // the message.
  EXPECT_NE(got.error().Message().find((tmp / "gone").string()), std::string::npos)
      << got.error().Message();
}

TEST(FolderChain, SplitFolder) {
  EXPECT_EQ(SplitFolder("name"), std::pair(std::string_view(), std::string_view("name")));
  EXPECT_EQ(SplitFolder("a/b/name"), std::pair(std::string_view("a/b"), std::string_view("name")));
}

}  // namespace
}  // namespace tallyvane::platform
