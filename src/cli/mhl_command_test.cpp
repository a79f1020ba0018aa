// `mhl create` and `mhl verify` run as a user would: histories written and
// checked, damaged files and histories reported, stand-alone manifests and
// MHL 1.1 lists written by hand, and the usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_process_test_support.h"
#include "cli/cli_test_support.h"
#include "cli/output.h"
#include "mhl/test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// The whole standard-error text of a status-2 run. Unlike the refusals in UsageErrors and
// EngineRefusalsEndWithStatusOne, it has no "Error: " in front, so tests compare all of err to it.
constexpr const char* kProblems = "ASC MHL check found problems\n";

// Every test starts from the same card: two clips under Clip and notes.txt at the root. A fresh
// history therefore records 3 files and, on verify, two recomputed directory hashes: Clip and the
// root.
class MhlCommandTest : public CliTest {
 protected:
  void SetUp() override {
    Write("card/Clip/A001.mov", "first clip");
    Write("card/Clip/A002.mov", "second clip");
    Write("card/notes.txt", "notes");
  }

  fs::path Card() const { return fs::path(Path("card")); }

  // Lists the .mhl files directly inside root/ascmhl and sorts them by path. Tests take index 0 as
  // generation 1 and index 1 as generation 2, so they depend on the names sorting in generation
  // order. directory_iterator without an error_code throws when ascmhl does not exist.
  std::vector<fs::path> Generations(const fs::path& root) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root / "ascmhl")) {
      if (e.path().extension() == ".mhl") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The digest an independent tool prints first on its line.
  std::string Digest(const std::vector<std::string>& argv) {
    std::string out = Tool(argv);
    // Takes the text up to the first space. If the tool printed no space, find gives npos and
    // substr returns the whole output.
    return out.substr(0, out.find(' '));
  }

  void CreateCard() {
    // An ASSERT inside this void helper only leaves the helper. The calling test carries on after
    // a failed create.
    auto r = Cli({"mhl", "create", Card().string()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
};

// On the first run all three files are new. The second run leaves the files unchanged, so it
// checks them against generation 1: 0 new, 3 verified.
TEST_F(MhlCommandTest, CreateThenVerifyMatches) {
  auto created = Cli({"mhl", "create", Card().string()});
  ASSERT_EQ(created.status, 0) << created.err;
  std::vector<fs::path> gens = Generations(Card());
  ASSERT_EQ(gens.size(), 1u);
  EXPECT_EQ(created.out, "Generation 1 written: " + gens[0].string() +
                             "\n3 files (3 new, 0 verified)\nAll recorded files match.\n");
  EXPECT_EQ(created.err, "");

  auto verified = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.err, "");
  // The folder Clip and the root have their hashes recomputed.
  EXPECT_EQ(verified.out, "ascmhl at " + Card().string() +
                              ": 3 of 3 recorded files verified\n"
                              "  2 recorded folder and root hashes recomputed and compared\n"
                              "All recorded files match.\n");

  // A second generation verifies what the first recorded.
  auto second = Cli({"mhl", "create", Card().string()});
  ASSERT_EQ(second.status, 0) << second.err;
  gens = Generations(Card());
  ASSERT_EQ(gens.size(), 2u);
  EXPECT_EQ(second.out, "Generation 2 written: " + gens[1].string() +
                            "\n3 files (0 new, 3 verified)\nAll recorded files match.\n");
}

TEST_F(MhlCommandTest, WrittenHistoryFollowsThePublishedSchemas) {
  // -f and --formats add up to one list. In "md5, ,SHA-1" the blank item is dropped, so four
  // formats are requested. "SHA-1" is accepted and recorded as a sha1 element, as the check below
  // shows.
  auto r =
      Cli({"mhl", "create", "-f", "md5, ,SHA-1", "--formats", "c4,xxh128", "--author", "Dana <DIT>",
           "--location", "Stage 4", "--comment", "day 12 & wrap", Card().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<fs::path> gens = Generations(Card());
  ASSERT_EQ(gens.size(), 1u);
  std::string gen = testing::ReadText(gens[0]);
  {
    SCOPED_TRACE("generation");
    mhl::testing_support::ExpectValidAgainstSchema(gen, "ASCMHL.xsd");
  }
  {
    SCOPED_TRACE("chain");
    mhl::testing_support::ExpectValidAgainstSchema(
        testing::ReadText(Card() / "ascmhl" / "ascmhl_chain.xml"), "ASCMHLDirectory.xsd");
  }
  // Every requested format is recorded, with the values independent tools give.
  fs::path clip = Card() / "Clip" / "A001.mov";
  // The recorded value must be exactly the digest md5sum prints, followed directly by the closing
  // element.
  EXPECT_NE(gen.find(">" + Digest({"/usr/bin/md5sum", clip.string()}) + "</md5>"),
            std::string::npos);
  EXPECT_NE(gen.find(">" + Digest({"/usr/bin/sha1sum", clip.string()}) + "</sha1>"),
            std::string::npos);
  EXPECT_NE(gen.find(">" + Digest({"/usr/bin/xxhsum", "-H128", clip.string()}) + "</xxh128>"),
            std::string::npos);
  // No independent tool is run for c4, so only the element's presence is checked. When formats are
  // given, the default xxh64 is not added.
  EXPECT_NE(gen.find("</c4>"), std::string::npos);
  EXPECT_EQ(gen.find("</xxh64>"), std::string::npos);
  // The creator's texts are kept as typed, escaped for XML.
  EXPECT_NE(gen.find("Dana &lt;DIT&gt;"), std::string::npos) << gen;
  EXPECT_NE(gen.find("Stage 4"), std::string::npos);
  EXPECT_NE(gen.find("day 12 &amp; wrap"), std::string::npos);
  EXPECT_NE(gen.find("1.0.0"), std::string::npos);

  auto verified = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

// xxhsum -H1 prints the 64-bit digest, the one format recorded when no format is requested.
TEST_F(MhlCommandTest, DefaultFormatIsXxh64MatchingXxhsum) {
  CreateCard();
  std::string gen = testing::ReadText(Generations(Card())[0]);
  std::string want = Digest({"/usr/bin/xxhsum", "-H1", (Card() / "Clip" / "A002.mov").string()});
  EXPECT_NE(gen.find(">" + want + "</xxh64>"), std::string::npos) << gen;
}

TEST_F(MhlCommandTest, ChangedByteIsReportedAsFailed) {
  CreateCard();
  // Writing the same bytes again keeps the file matching. The one-letter change in A002 leaves 2
  // of the 3 files verified.
  Write("card/Clip/A001.mov", "first clip");  // same bytes: still fine
  Write("card/Clip/A002.mov", "second clop");
  auto r = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kProblems);
  EXPECT_TRUE(
      r.out.starts_with("ascmhl at " + Card().string() + ": 2 of 3 recorded files verified\n"))
      << r.out;
  EXPECT_NE(r.out.find("\n  FAILED Clip/A002.mov: content does not match the recorded xxh64 "
                       "hash\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("All recorded files match."), std::string::npos);

  // Recording a new generation over the damage says so too.
  auto created = Cli({"mhl", "create", Card().string()});
  EXPECT_EQ(created.status, 2);
  EXPECT_EQ(created.err, kProblems);
  EXPECT_NE(created.out.find("\n  FAILED Clip/A002.mov: "), std::string::npos) << created.out;
}

// A missing file fails the check. The new file is only listed alongside it.
TEST_F(MhlCommandTest, RemovedFileIsMissingAndAddedFileIsNew) {
  CreateCard();
  fs::remove(Card() / "notes.txt");
  Write("card/Clip/A003.mov", "third clip");
  auto r = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kProblems);
  EXPECT_NE(r.out.find("\n  NEW (not recorded) Clip/A003.mov\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  MISSING notes.txt\n"), std::string::npos) << r.out;
}

// Files that are not recorded are reported, but on their own they leave the status at 0 and still
// end with the match line.
TEST_F(MhlCommandTest, NewFileAloneDoesNotFailTheCheck) {
  CreateCard();
  Write("card/Clip/A003.mov", "third clip");
  auto r = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n  NEW (not recorded) Clip/A003.mov\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("All recorded files match.\n"));
}

TEST_F(MhlCommandTest, EditedGenerationIsAHistoryProblem) {
  CreateCard();
  fs::path gen = Generations(Card())[0];
  std::string text = testing::ReadText(gen);
  // A zero-length replace inserts the comment just before </hashlist>. The file stays well-formed
  // XML, so only its comparison with what the chain recorded can reveal the change.
  text.replace(text.find("</hashlist>"), 0, "<!-- edited -->");
  testing::WriteText(gen, text);
  auto r = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kProblems);
  EXPECT_NE(r.out.find("\n  HISTORY generation 1 (" + gen.filename().string() +
                       ") was changed after it was recorded in the chain\n"),
            std::string::npos)
      << r.out;
}

TEST_F(MhlCommandTest, FileInsideTheHistoryVerifiesTheFolder) {
  CreateCard();
  // The generation file, the chain file and the ascmhl folder each resolve to the card itself as
  // root, and all 3 files are verified.
  for (const fs::path& target :
       {Generations(Card())[0], Card() / "ascmhl" / "ascmhl_chain.xml", Card() / "ascmhl"}) {
    auto r = Cli({"mhl", "verify", target.string()});
    EXPECT_EQ(r.status, 0) << target << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("ascmhl at " + Card().string() + ": 3 of 3")) << r.out;
  }
}

TEST_F(MhlCommandTest, NestedHistoryIsWrittenAndVerifiedWithTheFolder) {
  // Clip gets its own history first. The outer create then writes a second generation inside
  // Clip's history and names that file, which is nested[1] once sorted.
  auto inner = Cli({"mhl", "create", (Card() / "Clip").string()});
  ASSERT_EQ(inner.status, 0) << inner.err;
  auto outer = Cli({"mhl", "create", Card().string()});
  ASSERT_EQ(outer.status, 0) << outer.err;
  std::vector<fs::path> nested = Generations(Card() / "Clip");
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_NE(outer.out.find("\n  nested history generation written: " + nested[1].string() + "\n"),
            std::string::npos)
      << outer.out;

  auto r = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n  includes 1 nested histories: Clip\n"), std::string::npos) << r.out;
}

// A stand-alone ASC MHL manifest written by hand, its values from
// independent tools.
TEST_F(MhlCommandTest, StandaloneManifestBesideTheMediaOrUnderABase) {
  // The sizes in the manifest are the byte counts of the test contents: "first clip" is 10 bytes,
  // "notes" is 5. The two entries use different formats, xxh64 and md5.
  fs::path clip = Card() / "Clip" / "A001.mov";
  std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
      "  <creatorinfo>\n"
      "    <creationdate>2026-03-01T10:00:00Z</creationdate>\n"
      "    <hostname>cart</hostname>\n"
      "    <tool version=\"1\">hand</tool>\n"
      "  </creatorinfo>\n"
      "  <processinfo><process>in-place</process></processinfo>\n"
      "  <hashes>\n"
      "    <hash><path size=\"10\">Clip/A001.mov</path><xxh64 action=\"original\">" +
      Digest({"/usr/bin/xxhsum", "-H1", clip.string()}) +
      "</xxh64></hash>\n"
      "    <hash><path size=\"5\">notes.txt</path><md5 action=\"original\">" +
      Digest({"/usr/bin/md5sum", (Card() / "notes.txt").string()}) +
      "</md5></hash>\n"
      "  </hashes>\n"
      "</hashlist>\n";
  Write("card/delivery.mhl", manifest);
  // Without --base, the root is the folder holding the manifest. Here that is the card, so both
  // paths resolve.
  auto r = Cli({"mhl", "verify", Path("card/delivery.mhl")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ascmhl-manifest at " + Card().string() +
                       ": 2 of 2 recorded files verified\nAll recorded files match.\n");

  Write("elsewhere/delivery.mhl", manifest);
  // --base sets the root for relative paths when the manifest sits outside the media.
  auto based = Cli({"mhl", "verify", "--base", Card().string(), Path("elsewhere/delivery.mhl")});
  EXPECT_EQ(based.status, 0) << based.out << based.err;
  EXPECT_TRUE(based.out.starts_with("ascmhl-manifest at " + Card().string() + ": 2 of 2"));

  // Resolved beside elsewhere/delivery.mhl, neither path exists. Both are listed as MISSING, in
  // manifest order.
  auto unbased = Cli({"mhl", "verify", Path("elsewhere/delivery.mhl")});
  EXPECT_EQ(unbased.status, 2);
  EXPECT_NE(unbased.out.find("\n  MISSING Clip/A001.mov\n  MISSING notes.txt\n"), std::string::npos)
      << unbased.out;
  EXPECT_EQ(unbased.err, kProblems);
}

// An MHL 1.1 list as older tools write it, with md5 and sha1 values from
// independent tools.
TEST_F(MhlCommandTest, LegacyListIsVerified) {
  // Builds an MHL 1.1 list with a given md5 for A001. The A002 entry uses a backslash separator,
  // and the passing run shows it is still found as Clip/A002.mov. The sizes 10 and 11 match the
  // two clip texts.
  auto list = [&](const std::string& md5) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"1.1\">\n"
           "<creatorinfo><name>x</name></creatorinfo>\n"
           "<hash><file>Clip/A001.mov</file><size>10</size><md5>" +
           md5 +
           "</md5></hash>\n"
           "<hash><file>Clip\\A002.mov</file><size>11</size><sha1>" +
           Digest({"/usr/bin/sha1sum", (Card() / "Clip" / "A002.mov").string()}) +
           "</sha1></hash>\n</hashlist>\n";
  };
  std::string md5 = Digest({"/usr/bin/md5sum", (Card() / "Clip" / "A001.mov").string()});
  Write("card/old.mhl", list(md5));
  auto r = Cli({"mhl", "verify", Path("card/old.mhl")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "mhl-1.1 at " + Card().string() +
                       ": 2 of 2 recorded files verified\nAll recorded files match.\n");

  // A well-formed 32-digit md5 value that is not the file's. The list still parses, and only the
  // content comparison fails, naming md5.
  Write("card/old.mhl", list(std::string(32, '0')));
  auto bad = Cli({"mhl", "verify", Path("card/old.mhl")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, kProblems);
  EXPECT_NE(
      bad.out.find("\n  FAILED Clip/A001.mov: content does not match the recorded md5 hash\n"),
      std::string::npos)
      << bad.out;
}

// Every refusal here ends with status 1 and prints nothing on standard output.
TEST_F(MhlCommandTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string unknown =
      "Error: \"crc32\" is not an ASC MHL hash format (use xxh64, xxh3, xxh128, md5, sha1 or "
      "c4)\n";
  // In "xxh64,crc32,bogus" the message names only crc32, the first unknown item. " crc32 " is
  // trimmed before it is quoted, and a repeated --formats still has its items checked.
  const Case cases[] = {
      {{"mhl", "create"}, "Error: give exactly one folder\n"},
      {{"mhl", "create", Card().string(), Path("other")}, "Error: give exactly one folder\n"},
      {{"mhl", "create", "-f", "xxh64,crc32,bogus", Card().string()}, unknown},
      {{"mhl", "create", "--formats", "md5", "--formats", " crc32 ", Card().string()}, unknown},
      {{"mhl", "verify"}, "Error: give one folder or .mhl file\n"},
      {{"mhl", "verify", Card().string(), Card().string()},
       "Error: give one folder or .mhl file\n"},
  };
  for (const Case& c : cases) {
    auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Nothing was recorded by any refused command.
  EXPECT_FALSE(fs::exists(Card() / "ascmhl"));
}

// Errors from the create and verify engines reach the user with "Error: " and status 1, unlike the
// status-2 problem report.
TEST_F(MhlCommandTest, EngineRefusalsEndWithStatusOne) {
  auto none = Cli({"mhl", "verify", Card().string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: no ascmhl folder was found in " + Card().string() +
                          ". Choose the card or delivery folder that contains it, or choose an "
                          ".mhl file\n");
  EXPECT_EQ(none.out, "");

  auto gone = Cli({"mhl", "create", Path("no-such-folder")});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "Error: stat " + Path("no-such-folder") + ": no such file or directory\n");
  // Create on a path that does not exist fails at stat and does not make the folder.
  EXPECT_FALSE(fs::exists(Path("no-such-folder")));

  Write("card/text.mhl", "not xml");
  auto text = Cli({"mhl", "verify", Path("card/text.mhl")});
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(text.err.starts_with("Error: text.mhl is not a readable MHL file: ")) << text.err;
}

// Ctrl+C while a large file is being read: the command stops with the
// cancellation and records nothing.
class MhlInterruptTest : public CliTest {
 protected:
  // A file far larger than can be read in the test's time, without using the
  // disk: a sparse file of holes.
  fs::path HugeSparseFile(std::string_view rel) {
    fs::path path = Path(rel);
    fs::create_directories(path.parent_path());
    // The return values of open and close are not checked. ftruncate to 1 << 40 gives
    // 1,099,511,627,776 bytes of holes, which use almost no disk.
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_EQ(ftruncate(fd, int64_t{1} << 40), 0);
    close(fd);
    return path;
  }

  // Whether some process holds `file` open: the command has started reading it.
  static bool SomeoneReads(const fs::path& file) {
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
      fs::path fds = proc.path() / "fd";
      for (const auto& fd : fs::directory_iterator(fds, ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec) == file) return true;
      }
    }
    return false;
  }

  void InterruptWhileReading(const std::vector<std::string>& args, const fs::path& huge) {
    BackgroundCli cli(args, run_.path(), appdata_.path(), false);
    // Waiting until the file is open makes SIGINT land during the read, not before hashing starts.
    ASSERT_TRUE(cli.WaitFor([&] { return SomeoneReads(huge); }));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 1);
    EXPECT_EQ(cli.Err(), "Error: context canceled\n");
    EXPECT_EQ(cli.Out(), "");
  }

  // Temporary folder handed to BackgroundCli as the run directory.
  testing::TempDir run_;
};

TEST_F(MhlInterruptTest, CreateStopsAndRecordsNothing) {
  // The small file sits beside the huge one, so create has files it could record. Even so, the
  // interrupted run leaves no ascmhl folder.
  Write("card/small.mov", "small");
  fs::path huge = HugeSparseFile("card/huge.mov");
  InterruptWhileReading({"mhl", "create", Path("card")}, huge);
  EXPECT_FALSE(fs::exists(Path("card/ascmhl")));
}

TEST_F(MhlInterruptTest, VerifyStops) {
  fs::path huge = HugeSparseFile("card/huge.mov");
  // The recorded size 1099511627776 equals 1 << 40, the sparse file's size. The md5 value is never
  // reached, because the read is interrupted first.
  Write("card/huge.mhl",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"1.1\">\n"
        "<hash><file>huge.mov</file><size>1099511627776</size>"
        "<md5>00000000000000000000000000000000</md5></hash>\n</hashlist>\n");
  InterruptWhileReading({"mhl", "verify", Path("card/huge.mhl")}, huge);
}

TEST(SplitList, SplitsTrimsAndDropsEmptyItems) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> want;
  };
  // The cases show that items from every value are joined in order, blank items vanish, an empty
  // input gives an empty result, and duplicates such as "a" are kept.
  const Case cases[] = {
      {{"sha256,,xxh64"}, {"sha256", "xxh64"}},
      {{" md5 ", "sha1, c4 ,"}, {"md5", "sha1", "c4"}},
      {{"", " , ,"}, {}},
      {{}, {}},
      {{"b,a", "a"}, {"b", "a", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitList(c.in), c.want);
}

}  // namespace
}  // namespace tallyvane::cli
