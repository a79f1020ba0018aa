/*
 * Tests for loading a history from a folder and scanning a tree with a nested history. Each test
 * writes hand-built generation and chain texts into a temporary folder, loads or scans it, and
 * checks the results. These are the generations found, the first value kept for each file, the
 * exact text and order of every chain issue, and how the scan splits files between histories.
 */
#include "mhl/history.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "mhl/create.h"
#include "mhl/scan.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// A minimal generation recording one file with one md5 value.
std::string Generation(const std::string& path, const std::string& md5,
                       const std::string& action = "original") {
  // The path, md5 and action are spliced in without escaping, so callers pass only texts free of
  // XML special characters; every generation made here records a size of 1 and the single ignore
  // pattern ".DS_Store".
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
         "  <creatorinfo><creationdate>2025-01-01T00:00:00+00:00</creationdate>"
         "<hostname>h</hostname><tool version=\"1\">other</tool></creatorinfo>\n"
         "  <processinfo><process>in-place</process><ignore><pattern>.DS_Store</pattern>"
         "</ignore></processinfo>\n"
         "  <hashes><hash><path size=\"1\">" + path + "</path><md5 action=\"" + action +
         "\">" + md5 + "</md5></hash></hashes>\n</hashlist>\n";
}

// Each tuple is sequence number, generation path and C4, inserted verbatim so a test can write a
// non-numeric sequence, an empty C4 or a path with a folder in it.
std::string Chain(const std::vector<std::tuple<std::string, std::string, std::string>>& entries) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
  for (const auto& [seq, path, c4] : entries) {
    out += "  <hashlist sequencenr=\"" + seq + "\"><path>" + path + "</path><c4>" + c4 +
           "</c4></hashlist>\n";
  }
  return out + "</ascmhldirectory>\n";
}

// Two distinct texts of md5 length, standing for no particular file contents.
const std::string kMd5A(32, 'a');
const std::string kMd5B(32, 'b');

// A missing ascmhl folder is not an error: the result is an empty history with no issues. An
// ascmhl that is a plain file is an error naming that path.
TEST(LoadHistory, FolderWithoutHistory) {
  testing::TempDir dir;
  auto h = LoadHistory(dir.path());
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ((*h)->Rel, ".");
  EXPECT_TRUE((*h)->Generations.empty());
  EXPECT_TRUE((*h)->ChainIssues.empty());
  WriteText(dir / "ascmhl", "a file, not a folder");
  auto bad = LoadHistory(dir.path());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), (dir / "ascmhl").string() + " is not a folder");
}

TEST(LoadHistory, MissingChainAndIgnoredNames) {
  testing::TempDir dir;
  // A folder named like a generation is not read as one, and with no generation files a missing
  // chain raises no issue.
  fs::create_directories(dir / "ascmhl/0003_x.mhl");  // a folder, not a generation
  auto empty = LoadHistory(dir.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE((*empty)->ChainIssues.empty());

  WriteText(dir / "ascmhl/0002_a.mhl", Generation("b.mov", kMd5B));
  WriteText(dir / "ascmhl/0001_a.mhl", Generation("a.mov", kMd5A));
  // A "._" file beside the generations is not counted; only the two real generations appear.
  WriteText(dir / "ascmhl/._0001_a.mhl", "resource fork");
  auto h = LoadHistory(dir.path());
  ASSERT_TRUE(h.has_value());
  // The missing chain becomes exactly one issue, not one per generation.
  EXPECT_EQ((*h)->ChainIssues, std::vector<std::string>{
      "ascmhl_chain.xml is missing; generations could not be checked against the chain"});
  ASSERT_EQ((*h)->Generations.size(), 2u);
  // The generations come back ordered by sequence, though the second was written first.
  EXPECT_EQ((*h)->Generations[0].File, "0001_a.mhl");
  EXPECT_EQ((*h)->Generations[1].Sequence, 2);
  EXPECT_EQ((*h)->Files.at("a.mov").at(Format("md5")).Value, kMd5A);
}

// ChainIssues is compared as a whole, so both the wording and the order of the messages are fixed
// by this test: chain entry problems first, then the sequence check, then per-generation findings.
TEST(LoadHistory, ChainProblemsBecomeIssues) {
  testing::TempDir dir;
  std::string g1 = Generation("a.mov", kMd5A);
  WriteText(dir / "ascmhl/0001_a.mhl", g1);
  WriteText(dir / "ascmhl/0002_a.mhl", Generation("a.mov", kMd5B, "verified"));
  WriteText(dir / "ascmhl/0004_a.mhl", Generation("a.mov", kMd5B, "failed"));
  // Generation 1's C4 is computed from the very bytes written, so it passes. Generation 4's C4 is
  // of other bytes, so it is reported as changed. Entries 3 and 5 name no file on disk.
  WriteText(dir / "ascmhl/ascmhl_chain.xml",
            Chain({{"1", "0001_a.mhl", C4OfBytes(g1)},
                   {"2", "0002_a.mhl", ""},
                   {"x", "0003_a.mhl", "c4"},
                   {"4", "0004_a.mhl", C4OfBytes(std::string("other bytes"))},
                   {"5", "sub/0001_a.mhl", "c4"}}));
  auto h = LoadHistory(dir.path());
  ASSERT_TRUE(h.has_value());
  const std::vector<std::string> want = {
      "generation 2 (0002_a.mhl) has no C4 in ascmhl_chain.xml, so it cannot be checked",
      "ascmhl_chain.xml lists \"0003_a.mhl\" with an invalid sequence number \"x\"",
      "generation 5 has an unsafe path \"sub/0001_a.mhl\"",
      "ascmhl_chain.xml sequence numbers do not run 1, 2, 3... (found [1 2 4 5])",
      "generation 2 (0002_a.mhl) records verified md5 " + kMd5B +
          " for a.mov, but generation 1 recorded " + kMd5A,
      "generation 4 (0004_a.mhl) was changed after it was recorded in the chain",
  };
  EXPECT_EQ((*h)->ChainIssues, want);
  // A later value never replaces the first good one; a failed one neither.
  EXPECT_EQ((*h)->Files.at("a.mov").at(Format("md5")).Value, kMd5A);
  // Only the three generation files on disk become generations; the chain entries "x" and 5 add
  // none.
  EXPECT_EQ((*h)->Generations.size(), 3u);
}

// Create writes a history inside B, so the scan finds two histories: the root first, B second and
// listed as nested in the root. The symlink is skipped rather than followed. fileAt maps a scanned
// path to an index into Files. B's own ascmhl files are not files of the scan, and the root folder
// comes last in Dirs.
TEST(Scan, NestedHistoriesLinksAndSkips) {
  testing::TempDir dir;
  WriteText(dir / "a.mov", "a");
  WriteText(dir / "B/b.mov", "b");
  ASSERT_TRUE(Create(base::Context::Background(), dir / "B", {}).has_value());
  fs::create_symlink(dir / "a.mov", dir / "link.mov");
  auto h = LoadHistory(dir.path());
  ASSERT_TRUE(h.has_value());
  auto s = scanTree(base::Context::Background(), std::move(*h), nullptr);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  ASSERT_EQ(s->Histories.size(), 2u);
  EXPECT_EQ(s->Histories[1]->Rel, "B");
  EXPECT_EQ(s->Histories[0]->Nested, std::vector<std::string>{"B"});
  EXPECT_EQ(s->Histories[1]->Generations[0].History, "B");
  EXPECT_EQ(s->Skipped, std::vector<std::string>{"link.mov (link or special file)"});
  EXPECT_EQ(s->Files[s->fileAt().at("B/b.mov")].Owner, s->Histories[1]);
  EXPECT_FALSE(s->fileAt().contains("B/ascmhl/ascmhl_chain.xml"));
  EXPECT_EQ(s->Dirs.back().Rel, ".");
  EXPECT_TRUE(s->checkReferences().empty());
}

}  // namespace
}  // namespace tallyvane::mhl
