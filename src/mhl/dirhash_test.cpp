/*
 * Checks computeDirHashes on real files. Each test writes files under a temporary folder, and
 * Hashes scans it, hashes each file in the asked formats with hashFormats and returns content and
 * structure hashes by folder path. Tests compare those hashes before and after a rename or a move,
 * across equal folders, with one value dropped, and against the hashing rule rebuilt by hand.
 */
#include "mhl/dirhash.h"

#include <gtest/gtest.h>

#include "base/testing.h"
#include "hash/algorithm.h"
#include "mhl/test_support.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using testing::WriteText;

// Scans a folder and computes its folder hashes from the files' own digests.
std::map<std::string, dirHashRecord> Hashes(const fs::path& root,
                                            std::vector<Format> formats = {Format("xxh64")},
                                            const std::string& drop_md5_of = "") {
  auto h = LoadHistory(root);
  EXPECT_TRUE(h.has_value());
  auto s = scanTree(base::Context::Background(), std::move(*h), &NewHistoryIgnorePatterns());
  EXPECT_TRUE(s.has_value());
  FileValues values;
  platform::FolderChain folders(root);
  for (const auto& f : s->Files) {
    auto v = hashFormats(base::Context::Background(), folders, f.Rel, f.Abs, formats, nullptr);
    EXPECT_TRUE(v.has_value());
    values[f.Rel] = *v;
    // Removing md5 from one file after hashing lets a test see that a missing value drops that
    // format from its folder and from every folder above it.
    if (f.Rel == drop_md5_of) values[f.Rel].erase(Format("md5"));
  }
  auto d = computeDirHashes(*s, values, [&](const std::string&) { return formats; });
  EXPECT_TRUE(d.has_value());
  return *d;
}

using testing_support::kXXH64;

// Content hashes take only the children's values, so a rename leaves them alone at every level.
// Structure hashes take each child's base name, so the change in x/y rises through x to the root.
TEST(DirHashes, RenameChangesStructureButNotContent) {
  testing::TempDir dir;
  WriteText(dir / "x/y/a.mov", "a");
  WriteText(dir / "x/b.mov", "b");
  auto before = Hashes(dir.path());
  fs::rename(dir / "x/y/a.mov", dir / "x/y/renamed.mov");
  auto after = Hashes(dir.path());
  for (const char* d : {".", "x", "x/y"}) {
    EXPECT_EQ(before[d].Content.at(kXXH64), after[d].Content.at(kXXH64)) << d;
    EXPECT_NE(before[d].Structure.at(kXXH64), after[d].Structure.at(kXXH64)) << d;
  }
}

// The root's content changes as well because it hashes the content values of p and q, which both
// changed, rather than the files' values directly.
TEST(DirHashes, MovingAFileChangesBothFolders) {
  testing::TempDir dir;
  WriteText(dir / "p/a.mov", "a");
  WriteText(dir / "p/c.mov", "c");
  WriteText(dir / "q/b.mov", "b");
  auto before = Hashes(dir.path());
  fs::rename(dir / "p/a.mov", dir / "q/a.mov");
  auto after = Hashes(dir.path());
  for (const char* d : {"p", "q"}) {
    EXPECT_NE(before[d].Content.at(kXXH64), after[d].Content.at(kXXH64)) << d;
    EXPECT_NE(before[d].Structure.at(kXXH64), after[d].Structure.at(kXXH64)) << d;
  }
  EXPECT_NE(before["."].Content.at(kXXH64), after["."].Content.at(kXXH64));
  EXPECT_NE(before["."].Structure.at(kXXH64), after["."].Structure.at(kXXH64));
}

// With no children nothing is written to either hasher, so both hashes are the format's hash of
// empty input.
TEST(DirHashes, EmptyFolderIsTheHashOfNothing) {
  testing::TempDir dir;
  fs::create_directories(dir / "empty");
  auto h = Hashes(dir.path());
  EXPECT_EQ(h["empty"].Content.at(kXXH64), hash::HashString("xxh64", ""));
  EXPECT_EQ(h["empty"].Structure.at(kXXH64), hash::HashString("xxh64", ""));
}

// Children are hashed in the order of their values' texts, not in the order they were created, and
// a folder's own name reaches only its parent's hashes.
TEST(DirHashes, SameContentGivesSameHashesAnywhere) {
  testing::TempDir dir;
  for (const char* d : {"one", "two"}) {
    WriteText(dir / d / "z.mov", "z");
    WriteText(dir / d / "a.mov", "a");
  }
  auto h = Hashes(dir.path());
  EXPECT_EQ(h["one"].Content, h["two"].Content);
  EXPECT_EQ(h["one"].Structure, h["two"].Structure);
}

// Without md5 for sub/a.mov, sub has no md5 hash, so the root lacks one too; xxh64 everywhere and
// md5 in the folder other are untouched.
TEST(DirHashes, AMissingValueRemovesThatFormatUpwards) {
  testing::TempDir dir;
  WriteText(dir / "sub/a.mov", "a");
  WriteText(dir / "other/b.mov", "b");
  auto h = Hashes(dir.path(), {Format("md5"), kXXH64}, "sub/a.mov");
  EXPECT_FALSE(h["sub"].Content.contains(Format("md5")));
  EXPECT_FALSE(h["."].Content.contains(Format("md5")));
  EXPECT_TRUE(h["."].Content.contains(kXXH64));
  EXPECT_TRUE(h["other"].Content.contains(Format("md5")));
}

// The rule written out: a folder's content hash is the hash of its
// children's values, its structure hash that of each child's name followed
// by the child's structure value; both lists sorted by their recorded texts.
TEST(DirHashes, FollowTheRuleInEveryFormat) {
  testing::TempDir dir;
  for (int i = 0; i < 12; ++i)
    WriteText(dir / "f" / ("clip" + std::to_string(i)), std::to_string(i));
  WriteText(dir / "f/s/x.mov", "x");
  // c4 is included because its base-58 values skip the in-place hexadecimal reading in DecodeOnto
  // and go through Format::Decode instead.
  for (const char* name : {"c4", "md5", "xxh64", "xxh128"}) {
    SCOPED_TRACE(name);
    const Format f(name);
    auto h = Hashes(dir.path(), {f});
    auto value = [&](const std::string& rel) {
      platform::FolderChain folders(dir.path());
      auto v = hashFormats(base::Context::Background(), folders, rel, (dir / rel).string(), {f},
                           nullptr);
      EXPECT_TRUE(v.has_value());
      return v ? v->at(f) : "";
    };
    // named hashes a child's name bytes followed by its decoded structure value, the same input
    // computeDirHashes writes for each child.
    auto named = [&](const std::string& child, const std::string& structure) {
      auto bytes = f.Decode(structure);
      EXPECT_TRUE(bytes.has_value());
      std::vector<uint8_t> input(child.begin(), child.end());
      input.insert(input.end(), bytes->begin(), bytes->end());
      return f.hashBytes(std::span<const uint8_t>(input));
    };
    const std::string x = value("f/s/x.mov");
    EXPECT_EQ(h["f/s"].Content.at(f), *f.hashOfHashList(std::vector<std::string>{x}));
    EXPECT_EQ(h["f/s"].Structure.at(f),
              *f.hashOfHashList(std::vector<std::string>{named("x.mov", x)}));
    // The folder s enters the lists of f like a file does: its content hash goes in the content
    // list and its named structure hash in the structure list.
    std::vector<std::string> content = {h["f/s"].Content.at(f)};
    std::vector<std::string> structure = {named("s", h["f/s"].Structure.at(f))};
    for (int i = 0; i < 12; ++i) {
      const std::string child = "clip" + std::to_string(i);
      content.push_back(value("f/" + child));
      structure.push_back(named(child, content.back()));
    }
    EXPECT_EQ(h["f"].Content.at(f), *f.hashOfHashList(content));
    EXPECT_EQ(h["f"].Structure.at(f), *f.hashOfHashList(structure));
  }
}

}  // namespace
}  // namespace tallyvane::mhl
