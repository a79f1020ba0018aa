/*
 * Runs the verifier end to end on real temporary folders. In the fixture, the manifest writer
 * first lists a card with sha256 and xxh64; each test then damages the card or the list and checks
 * the counts and problem lines. Counts are compared as one tuple, printed as
 * total/passed/mismatched/missing/unreadable. A test hook runs after each file is read, letting
 * tests change a file or cancel mid-run, and each such test resets it to nullptr so later tests
 * are unaffected.
 */
#include "hash/manifest_verifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing.h"
#include "hash/manifest_hashing.h"
#include "hash/manifest_writer.h"

namespace tallyvane::hash {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// The defaulted equality lets one EXPECT_EQ compare all five counters, and the stream operator
// makes a failure print them.
struct Counts {
  int64_t total, passed, mismatched, missing, unreadable;
  bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << c.total << "/" << c.passed << "/" << c.mismatched << "/" << c.missing << "/"
            << c.unreadable;
}
Counts CountsOf(const ManifestVerification& r) {
  return {r.total, r.passed, r.mismatched, r.missing, r.unreadable};
}

ManifestVerification Verify(const fs::path& list, const std::string& base) {
  return VerifyManifestFromFileContext(base::Context::Background(), list, base);
}

// Feeds list text from memory, so no list file is needed; the base folder must then be given.
ManifestVerification VerifyText(const std::string& list, const std::string& base) {
  StringSource source(list);
  return VerifyManifestContext(base::Context::Background(), source, base);
}

// A card folder with three files and its list beside it.
class VerifyFixture : public ::testing::Test {
 protected:
  // The list is written beside the card, not inside it, so it is never one of the listed files.
  void SetUp() override {
    WriteText(card() / "a.mov", "alpha");
    WriteText(card() / "sub/b.wav", "bravo");
    WriteText(card() / "c.txt", "charlie");
    auto st = WriteManifestToFileContext(base::Context::Background(), card(),
                                         std::vector<Algorithm>{"sha256", "xxh64"}, true, list());
    ASSERT_TRUE(st.has_value()) << st.error().Message();
  }
  fs::path card() const { return dir_ / "card"; }
  fs::path list() const { return dir_ / "list.txt"; }

  testing::TempDir dir_;
};

TEST_F(VerifyFixture, UnchangedFolderVerifiesClean) {
  auto r = Verify(list(), card().string());
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(CountsOf(r), (Counts{3, 3, 0, 0, 0}));
  EXPECT_TRUE(r.problems.empty());
}

// a.mov differs under both algorithms yet counts as one mismatch. c.txt is missing, and so is
// sub/b.wav because its folder is gone. Lines follow list order, which is byte order: a.mov,
// c.txt, then sub.
TEST_F(VerifyFixture, EachKindOfDamageGivesItsLineAndCount) {
  WriteText(card() / "a.mov", "alphA");    // one changed byte
  fs::remove(card() / "c.txt");            // missing
  fs::remove_all(card() / "sub");          // a folder on the path is gone
  WriteText(card() / "extra.mov", "new");  // not in the list: not looked for
  auto r = Verify(list(), card().string());
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(CountsOf(r), (Counts{3, 0, 1, 2, 0}));
  EXPECT_EQ(r.problems,
            (std::vector<std::string>{"MISMATCH: a.mov [sha256]", "MISMATCH: a.mov [xxh64]",
                                      "MISSING: c.txt", "MISSING: sub/b.wav"}));
}

TEST_F(VerifyFixture, OneWrongDigestOfTwoGivesOneMismatchLine) {
  std::string text = ReadText(list());
  size_t at = text.find("  c.txt  [XXH64]");
  ASSERT_NE(at, std::string::npos);
  // Flips the last hex digit of c.txt's XXH64 digest, found just before its two separating spaces.
  // A '0' becomes '1' and anything else becomes '0', so the digest always changes.
  text[at - 1] = text[at - 1] == '0' ? '1' : '0';
  WriteText(list(), text);
  auto r = Verify(list(), card().string());
  EXPECT_EQ(CountsOf(r), (Counts{3, 2, 1, 0, 0}));
  EXPECT_EQ(r.problems, std::vector<std::string>{"MISMATCH: c.txt [xxh64]"});
}

// A FIFO and a folder stand at listed paths. They exist but are not regular files, so they count
// as unreadable, not missing, and only sub/b.wav passes.
TEST_F(VerifyFixture, FilesThatCannotBeReadAreUnreadableNotMissing) {
  fs::remove(card() / "a.mov");
  ASSERT_EQ(testing::Run({"/usr/bin/mkfifo", (card() / "a.mov").string()}).status, 0);
  fs::remove(card() / "c.txt");
  fs::create_directory(card() / "c.txt");
  auto r = Verify(list(), card().string());
  ASSERT_FALSE(r.error);
  EXPECT_EQ(CountsOf(r), (Counts{3, 1, 0, 0, 2}));
  EXPECT_EQ(r.problems, (std::vector<std::string>{"UNREADABLE: a.mov: not a regular file",
                                                  "UNREADABLE: c.txt: not a regular file"}));
}

// Both links lead to matching content outside the base, yet opening them is refused, so they count
// as unreadable. Only the "open " prefix of the reason is checked.
TEST_F(VerifyFixture, LinksInsideTheBaseAreNeverFollowedOut) {
  testing::TempDir outside;
  WriteText(outside / "a.mov", "alpha");
  WriteText(outside / "b.wav", "bravo");
  fs::remove(card() / "a.mov");
  fs::create_symlink(outside / "a.mov", card() / "a.mov");
  fs::remove_all(card() / "sub");
  fs::create_directory_symlink(outside.path(), card() / "sub");
  auto r = Verify(list(), card().string());
  ASSERT_FALSE(r.error);
  EXPECT_EQ(CountsOf(r), (Counts{3, 1, 0, 0, 2}));
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_TRUE(r.problems[0].starts_with("UNREADABLE: a.mov: open ")) << r.problems[0];
  EXPECT_TRUE(r.problems[1].starts_with("UNREADABLE: sub/b.wav: open ")) << r.problems[1];
}

// The hook appends after the read, so the file no longer matches what was hashed. It is reported
// as unreadable with a retry hint, not as a mismatch.
TEST_F(VerifyFixture, FileChangedWhileHashedIsUnreadable) {
  testhooks::SetAfterManifestRead([&](const std::string& rel) {
    if (rel == "c.txt") std::ofstream(card() / "c.txt", std::ios::app) << "!";
  });
  auto r = Verify(list(), card().string());
  testhooks::SetAfterManifestRead(nullptr);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(CountsOf(r), (Counts{3, 2, 0, 0, 1}));
  EXPECT_EQ(r.problems, std::vector<std::string>{
                            "UNREADABLE: c.txt: file changed while hashing; retry after writes "
                            "finish"});
}

// The cancel fires after c.txt is read. The expected counts show a.mov passed, c.txt left
// uncounted and sub/b.wav never started.
TEST_F(VerifyFixture, CancellationKeepsWhatWasCountedSoFar) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  testhooks::SetAfterManifestRead([&](const std::string& rel) {
    if (rel == "c.txt") cancel();
  });
  auto r = VerifyManifestFromFileContext(ctx, list(), card().string());
  testhooks::SetAfterManifestRead(nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(), "context canceled");
  EXPECT_EQ(CountsOf(r), (Counts{3, 1, 0, 0, 0}));
  EXPECT_TRUE(r.problems.empty());
}

// The blank base "  " means the folder holding the list, which was moved into the card. The list
// is not among its own entries, so all three files pass.
TEST_F(VerifyFixture, WithoutABaseTheListsOwnFolderIsUsed) {
  fs::rename(list(), card() / "list.txt");
  auto r = Verify(card() / "list.txt", "  ");
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(CountsOf(r), (Counts{3, 3, 0, 0, 0}));
}

// Already cancelled, so parsing fails first with the "read manifest:" wrapping, and total stays 0
// because grouping never ran.
TEST_F(VerifyFixture, CancellationBeforeTheStartReadsNothing) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto r = VerifyManifestFromFileContext(ctx, list(), card().string());
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(), "read manifest: context canceled");
  EXPECT_EQ(CountsOf(r), (Counts{0, 0, 0, 0, 0}));
}

// One recorded read shows that the check before each file stops the loop. total is still 3 because
// it is set before hashing.
TEST_F(VerifyFixture, CancellationStopsBeforeTheNextFile) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::vector<std::string> read;
  testhooks::SetAfterManifestRead([&](const std::string& rel) {
    read.push_back(rel);
    cancel();
  });
  auto r = VerifyManifestFromFileContext(ctx, list(), card().string());
  testhooks::SetAfterManifestRead(nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(), "context canceled");
  EXPECT_EQ(read.size(), 1u);  // the two files after the first were never read
  EXPECT_EQ(CountsOf(r), (Counts{3, 0, 0, 0, 0}));
}

// Each unusable list or base gives an error and zero counts. Unsafe paths carry the parser's line
// prefix, and a list file that cannot be opened gets the "open manifest: " wrapping.
TEST(VerifyManifest, ListsThatCannotBeUsedEndTheVerificationWithAnError) {
  testing::TempDir dir;
  fs::create_directories(dir / "card");
  const std::string good = "# Base path: Card\n" + std::string(64, 'a') + "  a\n";
  const std::string bare = std::string(64, 'a') + "  a\n";
  struct Case {
    std::string list, base, want;
  };
  const Case cases[] = {
      {good, " ",
       "choose the folder to verify; this manifest was made for Card and Tallyvane will not "
       "assume the files are still there"},
      {bare, "", "choose the folder to verify"},
      {bare, (dir / "none").string(),
       "open verification base directory: open " + (dir / "none").string() +
           ": no such file or directory"},
      {std::string(64, 'a') + "  ../outside\n", (dir / "card").string(),
       R"(line 1: unsafe manifest path component in "../outside")"},
      {std::string(64, 'a') + "  /etc/passwd\n", (dir / "card").string(),
       R"(line 1: unsafe or unrepresentable manifest filename "/etc/passwd")"},
  };
  for (const Case& c : cases) {
    auto r = VerifyText(c.list, c.base);
    ASSERT_TRUE(r.error) << c.want;
    EXPECT_EQ(r.error->Message(), c.want);
    EXPECT_EQ(CountsOf(r), (Counts{0, 0, 0, 0, 0}));
    EXPECT_TRUE(r.problems.empty());
  }
  auto missing = Verify(dir / "nolist.txt", (dir / "card").string());
  ASSERT_TRUE(missing.error);
  EXPECT_TRUE(missing.error->Message().starts_with("open manifest: ")) << missing.error->Message();
}

// sha256sum -b marks names with "*", and md5sum gives shorter digests; the algorithm is inferred
// from digest length, so the mismatch line names md5. The total of 3 shows that Two.mov and
// two.mov are kept as separate paths.
TEST(VerifyManifest, ChecksumToolOutputIsVerifiedByDigestLength) {
  testing::TempDir dir;
  WriteText(dir / "card/one.mov", "1");
  WriteText(dir / "card/Two.mov", "2");
  WriteText(dir / "card/two.mov", "two");
  auto run =
      testing::Run({"/bin/sh", "-c", "cd \"$0\" && sha256sum -b one.mov && md5sum Two.mov two.mov",
                    (dir / "card").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  auto r = VerifyText(run.out, (dir / "card").string());
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(CountsOf(r), (Counts{3, 3, 0, 0, 0}));
  WriteText(dir / "card/two.mov", "TWO");
  r = VerifyText(run.out, (dir / "card").string());
  EXPECT_EQ(r.problems, std::vector<std::string>{"MISMATCH: two.mov [md5]"});
}

// "f/below" fails because "f" is a file. A dangling link is followed to nothing, so it is false as
// well.
TEST(FileExists, FollowsLinksAndIsFalseOnAnyError) {
  testing::TempDir dir;
  WriteText(dir / "f", "x");
  fs::create_symlink(dir / "f", dir / "good");
  fs::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_TRUE(FileExists(dir.path()));
  EXPECT_TRUE(FileExists(dir / "good"));
  EXPECT_FALSE(FileExists(dir / "dangling"));
  EXPECT_FALSE(FileExists(dir / "none"));
  EXPECT_FALSE(FileExists(dir / "f/below"));
}

}  // namespace
}  // namespace tallyvane::hash
