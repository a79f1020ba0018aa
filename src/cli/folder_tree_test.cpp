/*
 * Tests FolderTree on real temporary folders. They cover the order and cleaned paths of the walk,
 * and handles from Open that reach each file across repeated visits. They also cover the refusal
 * of a folder that is replaced by a link after the walk, and the error text for a missing top
 * folder.
 */
#include "cli/folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteText;

std::vector<std::string> Paths(const FolderTree& tree) {
  std::vector<std::string> out;
  for (const auto& f : tree.files()) out.push_back(f.path);
  return out;
}

TEST(FolderTree, ListsFilesInNameOrderDepthFirstWithoutEnteringLinks) {
  TempDir tmp;
  fs::path card = tmp / "card";
  WriteText(card / "b.mov", "b");
  WriteText(card / "a/x.mov", "x");
  WriteText(card / "a/deep/y.mov", "y");
  WriteText(card / "a/z.mov", "z");
  WriteText(card / "c/w.mov", "w");
  fs::create_directory_symlink(card / "c", card / "a/link-to-c");
  // The trailing "/" checks that the paths come back cleaned. link-to-c is listed as a file and is
  // not entered, so c/w.mov appears only once, and after "a/deep" because 'd' sorts before 'l'.
  auto tree = FolderTree::Walk(card.string() + "/");
  ASSERT_TRUE(tree) << tree.error().Message();
  const std::string top = card.string();
  EXPECT_EQ(Paths(*tree), (std::vector<std::string>{top + "/a/deep/y.mov", top + "/a/link-to-c",
                                                    top + "/a/x.mov", top + "/a/z.mov",
                                                    top + "/b.mov", top + "/c/w.mov"}));
}

TEST(FolderTree, OpensEachFileFolderBeneathTheTopInWalkOrder) {
  TempDir tmp;
  WriteText(tmp / "t/a/deep/y", "y");
  WriteText(tmp / "t/a/x", "x");
  WriteText(tmp / "t/b/w", "w");
  WriteText(tmp / "t/top", "top");
  // The walk order is a/deep/y, a/x, b/w, top. Open therefore opens a and deep, keeps a, swaps to
  // b, and returns the top handle itself.
  auto tree = FolderTree::Walk((tmp / "t").string());
  ASSERT_TRUE(tree) << tree.error().Message();
  // Each file's folder handle lists that file; visiting twice reuses handles.
  for (int round = 0; round < 2; ++round) {
    for (const auto& f : tree->files()) {
      auto dir = tree->Open(f.folder);
      ASSERT_TRUE(dir) << f.path;
      auto opened = platform::OpenRegularAt(**dir, f.name, f.path);
      ASSERT_TRUE(opened) << f.path << ": " << opened.error().Message();
      // Each file holds its own name, so reading it back proves that the handle reached the right
      // file.
      EXPECT_EQ(opened->file.ReadAll().value(), f.name) << f.path;
    }
  }
}

// A folder swapped for a link after the walk is never followed.
TEST(FolderTree, RefusesAFolderReplacedByALinkAfterTheWalk) {
  TempDir tmp;
  WriteText(tmp / "t/a/x", "x");
  WriteText(tmp / "elsewhere/x", "secret");
  auto tree = FolderTree::Walk((tmp / "t").string());
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->files().size(), 1u);
  // The walk recorded "a" as a folder. Open reopens it by name without following links, so it
  // fails with ENOTDIR instead of reading elsewhere/x.
  fs::remove_all(tmp / "t/a");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "t/a");
  auto dir = tree->Open(tree->files()[0].folder);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(),
            "open " + (tmp / "t/a").string() + ": not a directory");
}

TEST(FolderTree, AMissingTopFolderFailsWithItsPath) {
  TempDir tmp;
  // The top folder fails in Walk's first open, reported with the path exactly as given.
  auto tree = FolderTree::Walk((tmp / "none").string());
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().Message(),
            "open " + (tmp / "none").string() + ": no such file or directory");
}

}  // namespace
}  // namespace tallyvane::cli
