// The files the program keeps in users' folders only while it works on
// them, as the program run by a user meets them: two copies of one card
// into one destination at once, each holding its partial files, and the
// temporary files a killed run leaves inside a card, which no checksum
// list, ASC MHL generation or copy takes for the card's own.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "mhl/test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHex = "00112233445566778899aabbccddeeff";

std::vector<std::string> NamesBelow(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool IsPartial(const fs::path& p) { return p.string().ends_with(".tallyvane-partial"); }

size_t PartialsBelow(const fs::path& root) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != end(it);
       it.increment(ec)) {
    if (IsPartial(it->path())) ++n;
  }
  return n;
}

// The names a traced run unlinked, from strace's log of unlink calls
// ("unlinkat(5, \"NAME\", 0) = 0").
std::vector<std::string> Unlinked(const fs::path& log) {
  std::vector<std::string> out;
  std::istringstream lines(testing::ReadText(log));
  for (std::string line; std::getline(lines, line);) {
    size_t call = line.find("unlink");
    if (call == std::string::npos) continue;
    size_t open = line.find('"', call);
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    out.push_back(fs::path(line.substr(open + 1, close - open - 1)).filename().string());
  }
  return out;
}

// The counts of the one destination line of a copy's summary
// ("  PATH: 1 copied, 2 already present, 3 verified, 0 failed").
struct Counts {
  int copied = -1, present = -1, verified = -1, failed = -1;
};
Counts DestinationCounts(const std::string& out) {
  Counts c;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(" copied, ");
    if (at == std::string::npos) continue;
    size_t start = line.rfind(": ", at);
    if (start == std::string::npos) continue;
    if (std::sscanf(line.c_str() + start + 2,
                    "%d copied, %d already present, %d verified, %d failed", &c.copied, &c.present,
                    &c.verified, &c.failed) != 4) {
      return Counts{};
    }
  }
  return c;
}

// The ignore patterns a generation records.
std::string IgnoreSection(const std::string& generation) {
  size_t start = generation.find("<ignore>");
  size_t end = generation.find("</ignore>");
  if (start == std::string::npos || end == std::string::npos || end < start) return "";
  return generation.substr(start, end - start);
}

class OwnFilesTest : public CliTest {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  }

  // The program with `args` under strace with `options`, its calls logged
  // to `log`.
  testing::RunResult Traced(const fs::path& log, const std::vector<std::string>& options,
                            const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-o", log.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.push_back(program_);
    argv.insert(argv.end(), args.begin(), args.end());
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizers' leak check cannot run under a tracer.
    return testing::Run(argv, {},
                        {"APPDATA=" + appdata_.path().string(),
                         std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
  }
};

// Copy A is held back on its first move into place, all its partial files
// written and read back; copy C of the same card into the same folder runs
// meanwhile. Neither removes a partial file the other still holds, and
// both end with every file verified there.
TEST_F(OwnFilesTest, TwoCopiesOfOneCardIntoOneFolderAtOnceBothEndSound) {
  Write("card/A001/a.mov", std::string(70000, 'a'));
  Write("card/A001/b.mov", "second clip");
  Write("card/A001/CLIP/c.mov", std::string(300000, 'c'));
  fs::create_directories(Path("d1"));
  const std::vector<std::string> copy = {"copy", "--to", Path("d1"), Path("card/A001")};
  const fs::path logA = files_ / "a.strace";
  const fs::path logC = files_ / "c.strace";

  auto a = std::async(std::launch::async, [&] {
    return Traced(logA,
                  {"-e", "trace=renameat2,unlink,unlinkat", "-e",
                   "inject=renameat2:delay_enter=4000000:when=1"},
                  copy);
  });
  // A holds its three partial files from their creation until they are
  // moved, and it moves none before the delay has passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PartialsBelow(Path("d1/A001")) < 3 && std::chrono::steady_clock::now() < deadline &&
         a.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
  }
  ASSERT_EQ(PartialsBelow(Path("d1/A001")), 3u);
  auto c = Traced(logC, {"-e", "trace=unlink,unlinkat"}, copy);
  auto ra = a.get();

  // Each file was put in place by one of the two; the other found it there.
  int copiedFiles = 0, present = 0;
  for (const auto* r : {&ra, &c}) {
    EXPECT_EQ(r->status, 0) << r->out << r->err;
    EXPECT_NE(r->out.find("\nEvery copy matched its source.\n"), std::string::npos) << r->out;
    const Counts n = DestinationCounts(r->out);
    EXPECT_EQ(n.verified, 3) << r->out;
    EXPECT_EQ(n.failed, 0) << r->out;
    copiedFiles += n.copied;
    present += n.present;
  }
  EXPECT_EQ(copiedFiles, 3);
  EXPECT_EQ(present, 3);
  EXPECT_EQ(testing::ReadText(Path("d1/A001/a.mov")), std::string(70000, 'a'));
  EXPECT_EQ(testing::ReadText(Path("d1/A001/b.mov")), "second clip");
  EXPECT_EQ(testing::ReadText(Path("d1/A001/CLIP/c.mov")), std::string(300000, 'c'));
  EXPECT_EQ(PartialsBelow(Path("d1")), 0u);
  // C never removed a partial file under A's names (the plain ones, which
  // A held), and A never removed one of C's own.
  const std::vector<std::string> plain = {"a.mov.tallyvane-partial", "b.mov.tallyvane-partial",
                                          "c.mov.tallyvane-partial"};
  for (const std::string& name : Unlinked(logC)) {
    EXPECT_EQ(std::find(plain.begin(), plain.end(), name), plain.end()) << name;
  }
  for (const std::string& name : Unlinked(logA)) {
    EXPECT_FALSE(IsPartial(name) && std::find(plain.begin(), plain.end(), name) == plain.end())
        << name;
  }
}

// A checksum list written into a card and killed before its rename leaves
// its temporary file there; other runs leave theirs. None is a file of the
// card: ASC MHL leaves them out of the generation, a copy does not copy
// them, and the next list removes what is its to remove without anything
// turning MISSING. Files of users that only look like them are the card's.
TEST_F(OwnFilesTest, TheProgramsTemporaryFilesInACardAreNoneOfItsFiles) {
  Write("card/A001/a.mov", "first clip");
  Write("card/A001/CLIP/b.mov", std::string(70000, 'b'));
  const fs::path card = Path("card/A001");
  // Only calls on the card's folder count: the program's settings are
  // written first, with a rename of their own.
  auto killed =
      Traced(files_ / "list.strace",
             {"-P", card.string(), "-e", "trace=rename,renameat,renameat2", "-e",
              "inject=rename,renameat,renameat2:signal=KILL:when=1"},
             {"-r", "-p=false", "-m", (card / "list").string(), "-a", "sha256", card.string()});
  ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
  std::vector<std::string> left;
  for (const std::string& name : NamesBelow(card)) {
    if (name.starts_with(".tallyvane-manifest-")) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  const std::string listTemp = left.front();
  ASSERT_EQ(listTemp.size(), std::string(".tallyvane-manifest-.tmp").size() + 32) << listTemp;

  const std::string hex(kHex);
  const std::vector<std::string> own = {
      "CLIP/.tallyvane-" + hex + ".tmp",
      ".tallyvane-preflight-" + hex + ".tmp",
      "CLIP/.tallyvane-output-" + hex,
      ".tallyvane-evidence-" + hex + ".tmp",
  };
  for (const std::string& name : own) Write("card/A001/" + name, "left by a killed run");
  std::string upper = hex;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  const std::vector<std::string> users = {
      ".tallyvane-manifest-notHex.tmp",        ".tallyvane-manifest-" + hex.substr(1) + ".tmp",
      ".tallyvane-manifest-" + upper + ".tmp", "CLIP/.tallyvane-" + hex + ".tmp.bak",
      ".tallyvane-preflight-42.tmp",           "CLIP/.tallyvane-output-" + hex + "0",
  };
  for (const std::string& name : users) Write("card/A001/" + name, "the user's");

  auto created = Cli({"mhl", "create", card.string()});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  auto generations = mhl::testing_support::GenerationFiles(card);
  ASSERT_EQ(generations.size(), 1u);
  const std::string generation = testing::ReadText(generations.front());
  mhl::testing_support::ExpectValidAgainstSchema(generation, "ASCMHL.xsd");
  EXPECT_EQ(generation.find(listTemp), std::string::npos) << generation;
  for (const std::string& name : own) {
    EXPECT_EQ(generation.find(fs::path(name).filename().string() + "</path>"), std::string::npos)
        << name;
  }
  for (const std::string& name : users) {
    EXPECT_NE(generation.find(">" + name + "</path>"), std::string::npos) << name << generation;
  }
  // The patterns recorded are those of every new history.
  EXPECT_NE(IgnoreSection(generation), "") << generation;
  Write("clean/a.mov", "first clip");
  ASSERT_EQ(Cli({"mhl", "create", Path("clean")}).status, 0);
  EXPECT_EQ(IgnoreSection(generation),
            IgnoreSection(
                testing::ReadText(mhl::testing_support::GenerationFiles(Path("clean")).front())));

  auto listed =
      Cli({"-r", "-p=false", "-m", (card / "list").string(), "-a", "sha256", card.string()});
  ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
  EXPECT_FALSE(fs::exists(card / listTemp));
  const std::string list = testing::ReadText(card / "list.txt");
  for (const std::string& name : users) {
    EXPECT_NE(list.find("  " + name + "  "), std::string::npos) << name;
  }
  EXPECT_EQ(list.find("tallyvane-evidence"), std::string::npos) << list;

  auto verified = Cli({"mhl", "verify", card.string()});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_EQ(verified.out.find("MISSING"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find(": 8 of 8 recorded files verified\n"), std::string::npos)
      << verified.out;

  fs::create_directories(Path("d1"));
  auto copied = Cli({"copy", "--to", Path("d1"), "--mhl", card.string()});
  ASSERT_EQ(copied.status, 0) << copied.out << copied.err;
  for (const std::string& name : own) EXPECT_FALSE(fs::exists(Path("d1/A001/" + name))) << name;
  for (const std::string& name : users) {
    EXPECT_EQ(testing::ReadText(Path("d1/A001/" + name)), "the user's") << name;
  }
  auto there = Cli({"mhl", "verify", Path("d1/A001")});
  EXPECT_EQ(there.status, 0) << there.out << there.err;
  EXPECT_EQ(there.out.find("MISSING"), std::string::npos) << there.out;
}

}  // namespace
}  // namespace tallyvane::cli
