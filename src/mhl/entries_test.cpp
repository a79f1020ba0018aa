/*
 * Tests that entry lists add every ancestor folder but never the root, and that bucket rewrites
 * paths relative to each chosen folder.
 */
#include "mhl/entries.h"

#include <gtest/gtest.h>

namespace tallyvane::mhl {
namespace {

using Set = std::set<std::string>;

TEST(EntryList, AddsAncestorsButNeverTheRoot) {
  entryList l;
  l.addFile("a/b/c.txt");
  EXPECT_EQ(l.entries(), (Set{"f:a/b/c.txt", "d:a/b", "d:a"}));
  entryList root;
  root.addDir(".");
  EXPECT_TRUE(root.entries().empty());
  root.addDir("x/y");
  EXPECT_EQ(root.entries(), (Set{"d:x/y", "d:x"}));
}

TEST(EntryList, BucketGivesPathsRelativeToEachChosenFolder) {
  entryList l;
  l.addFile("a/b/c.txt");
  l.addFile("top.txt");
  // The root bucket keeps every entry as recorded, while a/b gets only c.txt and no entry for
  // itself.
  auto b = l.bucket({".", "a", "a/b"});
  EXPECT_EQ(b["."].entries(), (Set{"f:a/b/c.txt", "d:a/b", "d:a", "f:top.txt"}));
  EXPECT_EQ(b["a"].entries(), (Set{"f:b/c.txt", "d:b"}));
  EXPECT_EQ(b["a/b"].entries(), (Set{"f:c.txt"}));
}

}  // namespace
}  // namespace tallyvane::mhl
