// The root hashing modes of tallyvane-cli, cross-checked with sha256sum,
// md5sum and b3sum.
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

// The exact text of the default-algorithm notice, ending with a blank line.
constexpr std::string_view kNotice =
    "No algorithm specified, using default: SHA256\n"
    "Use --all for all 11 cryptographic algorithms (xxHash checksums: use --algorithm), or "
    "--algorithm <name> for a specific one\n\n";

// "2025-03-07T14:05:09+01:00" or "...Z": local time to the second.
bool IsLocalTimestamp(std::string_view t) {
  // Whether n characters from `from` are digits; false when the text is too short.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    }
    return true;
  };
  // Checks the fixed "YYYY-MM-DDTHH:MM:SS" layout before the zone.
  bool clock = digits(0, 4) && t[4] == '-' && digits(5, 2) && t[7] == '-' && digits(8, 2) &&
               t[10] == 'T' && digits(11, 2) && t[13] == ':' && digits(14, 2) && t[16] == ':' &&
               digits(17, 2);
  if (!clock) return false;
  // After the seconds the zone is either "Z" or "+hh:mm"/"-hh:mm"; for "+01:00", digits(20, 2)
  // checks "01" and digits(23, 2) checks "00".
  std::string_view zone = t.substr(19);
  return zone == "Z" || (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(20, 2) &&
                         zone[3] == ':' && digits(23, 2));
}

class HashCommandTest : public CliTest {
 protected:
  // The first field of a checksum tool's output line.
  static std::string Digest(const char* tool, const std::string& path) {
    // Runs the tool from /usr/bin; the digest is the first field, up to the first space.
    std::string out = Tool({std::string("/usr/bin/") + tool, path});
    return out.substr(0, out.find(' '));
  }
};

// A plain hash of a small file does only what it needs. Its file is read in
// one go, before an interrupt could matter, so the run takes over neither
// signal (nor starts the thread and pipe that would pass one on); a long
// hash does (see interrupt_test.cpp). And the folders it keeps its log in
// are found made, not made again one by one.
TEST_F(HashCommandTest, AHashOfASmallFileDoesOnlyWhatItNeeds) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  Write("small", "first clip");
  // A plain run must pass first, so a trace failure points at the traced calls.
  ASSERT_EQ(Cli({"-a", "sha256", "--progress=false", Path("small")}).status, 0);
  const std::string trace = Path("trace");
  const std::string built = program_;
  // strace becomes the program and the built binary becomes one of its arguments.
  program_ = "/usr/bin/strace";
  // The sanitizers' leak check cannot run under a tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // -f follows every thread, -o writes the trace to a file, and -e keeps only signal-handler and
  // folder-making calls.
  auto r = Cli({"-f", "-qq", "-o", trace, "-e", "trace=rt_sigaction,mkdir,mkdirat", built, "-a",
                "sha256", "--progress=false", Path("small")},
               {}, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "SHA256: " + Digest("sha256sum", Path("small")) + "\n");
  const std::string calls = testing::ReadText(trace);
  // No SIGINT or SIGTERM handler and no mkdir may appear in the trace.
  for (const char* call : {"rt_sigaction(SIGINT,", "rt_sigaction(SIGTERM,", "mkdir"})
    EXPECT_EQ(calls.find(call), std::string::npos) << call << "\n" << calls;
}

TEST_F(HashCommandTest, SingleFileWithTheDefaultAlgorithm) {
  Write("f.txt", "hello tallyvane\n");
  auto r = Cli({Path("f.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without -a, the notice precedes the SHA256 line.
  EXPECT_EQ(r.out, std::string(kNotice) + "SHA256: " + Digest("sha256sum", Path("f.txt")) + "\n");
  // Progress is on by default, goes to standard error, and ends with "\r".
  EXPECT_NE(r.err.find("\rProgress: 100.0%"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\r');
  // With --progress=false, standard error stays empty.
  auto quiet = Cli({"--progress=false", Path("f.txt")});
  EXPECT_EQ(quiet.err, "");
}

TEST_F(HashCommandTest, AlgorithmListsAreDeduplicatedAndLabelledAsTyped) {
  Write("f.txt", "abc");
  std::string sha = Digest("sha256sum", Path("f.txt"));
  std::string b3 = Digest("b3sum", Path("f.txt"));
  struct Case {
    std::string algorithms;
    std::string out;
  };
  // Cases: a repeat in another case is dropped, an empty item between commas is skipped, and
  // spaces are trimmed while the typed order is kept.
  const Case cases[] = {
      {"sha256,SHA256", "SHA256: " + sha + "\n"},
      {"Sha256,,blake3", "SHA256: " + sha + "\nBLAKE3: " + b3 + "\n"},
      {" blake3 , sha256", "BLAKE3: " + b3 + "\nSHA256: " + sha + "\n"},
  };
  for (const Case& c : cases) {
    auto r = Cli({"-a", c.algorithms, "-p=false", Path("f.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.algorithms;
  }
  // The label is the typed name, so "k12" prints as "K12".
  auto k12 = Cli({"-a", "k12", Path("f.txt")});
  EXPECT_EQ(k12.out.rfind("K12: ", 0), 0u) << k12.out;
  // A text holding only a comma yields no algorithm, which exits with status 1.
  auto comma = Cli({"-a", ",", Path("f.txt")});
  EXPECT_EQ(comma.status, 1);
  EXPECT_EQ(comma.err, "Error: no hash algorithm specified\n");
}

// The --all table prints a header, a row of 60 dashes and one line per algorithm; 2 + 11 gives the
// 13 newlines counted below.
TEST_F(HashCommandTest, AllAlgorithmsTable) {
  Write("f.txt", "all of them");
  auto r = Cli({"--all", Path("f.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want =
      "Calculating all hashes for: " + Path("f.txt") + "\n" + std::string(60, '-') + "\n";
  EXPECT_EQ(r.out.substr(0, want.size()), want);
  // Labels are padded to eight characters; longer names such as KANGAROOTWELVE run past the
  // padding.
  EXPECT_NE(r.out.find("MD5     : " + Digest("md5sum", Path("f.txt")) + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("SHA256  : " + Digest("sha256sum", Path("f.txt")) + "\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("BLAKE3  : " + Digest("b3sum", Path("f.txt")) + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nKANGAROOTWELVE: "), std::string::npos);
  EXPECT_NE(r.out.find("\nRIPEMD-160: "), std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 13);
  // xxHash checksums are not part of --all.
  EXPECT_EQ(r.out.find("XXH"), std::string::npos);
  // The single-dash long form of a flag is the same flag.
  EXPECT_EQ(Cli({"-all", Path("f.txt")}).out, r.out);
}

TEST_F(HashCommandTest, JsonEscapesHtmlCharactersAndListsSeveralRecords) {
  Write("a<b&c>.txt", "json");
  std::string path = Path("a<b&c>.txt");
  std::string sha = Digest("sha256sum", path);
  auto one = Cli({"-f", "json", "-a", "sha256", "-p=false", path});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("a\\u003cb\\u0026c\\u003e.txt"), std::string::npos) << one.out;
  // Two-space indent, with "algorithm" written before "file".
  EXPECT_EQ(one.out.rfind("{\n  \"algorithm\": \"SHA256\",\n  \"file\": ", 0), 0u) << one.out;
  auto parsed = nlohmann::json::parse(one.out);
  EXPECT_EQ(parsed["file"], path);
  EXPECT_EQ(parsed["hash"], sha);
  EXPECT_TRUE(IsLocalTimestamp(parsed["timestamp"].get<std::string>())) << parsed["timestamp"];
  // The format name is matched without regard to case.
  auto two = Cli({"-f", "JSON", "-p=false", path});
  ASSERT_EQ(two.status, 0);
  EXPECT_EQ(two.out.rfind(std::string(kNotice) + "{", 0), 0u) << "one algorithm gives an object";
  // Two algorithms give an array in typed order, so MD5 comes second.
  auto list = Cli({"-f", "json", "-a", "sha256,md5", "-p=false", path});
  auto records = nlohmann::json::parse(list.out);
  ASSERT_TRUE(records.is_array());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["algorithm"], "MD5");
  EXPECT_EQ(list.out.back(), '\n');
}

TEST_F(HashCommandTest, CsvAndUnknownFormats) {
  Write("f.txt", "csv");
  std::string sha = Digest("sha256sum", Path("f.txt"));
  auto csv = Cli({"-f", "csv", "-a", "sha256", "-p=false", Path("f.txt")});
  ASSERT_EQ(csv.status, 0);
  // The CSV header comes first, then one row whose timestamp is the last field.
  std::string head = "file,algorithm,hash,timestamp\n" + Path("f.txt") + ",SHA256," + sha + ",";
  ASSERT_EQ(csv.out.substr(0, head.size()), head);
  ASSERT_EQ(csv.out.back(), '\n');
  // The timestamp runs from after the last comma up to the final newline.
  EXPECT_TRUE(IsLocalTimestamp(csv.out.substr(head.size(), csv.out.size() - head.size() - 1)))
      << csv.out;
  // An unknown format falls back to plain lines.
  auto xml = Cli({"-f", "XML", "-a", "sha256", "-p=false", Path("f.txt")});
  EXPECT_EQ(xml.out, "SHA256: " + sha + "\n");

  // A path holding a comma or a quote is quoted so the columns stay put.
  Write("a, \"b\".txt", "csv");
  auto quoted = Cli({"-f", "csv", "-a", "sha256", "-p=false", Path("a, \"b\".txt")});
  ASSERT_EQ(quoted.status, 0);
  std::string field = Path("a, \"b\".txt");
  std::string escaped;
  // Builds the expected field with quotes doubled, matching the quoting of the CSV writer.
  for (char c : field) escaped += c == '"' ? std::string("\"\"") : std::string(1, c);
  EXPECT_NE(quoted.out.find("\n\"" + escaped + "\",SHA256," + sha + ","), std::string::npos)
      << quoted.out;
}

TEST_F(HashCommandTest, FolderNeedsTheRecursiveFlag) {
  Write("d/f.txt", "x");
  auto r = Cli({"-a", "sha256", Path("d")});
  EXPECT_EQ(r.status, 1);
  // Without -r a folder is refused with the hint, and exits with status 1.
  EXPECT_EQ(r.err, "Error: '" + Path("d") +
                       "' is a directory. Use the -r flag for recursive directory hashing: "
                       "tallyvane-cli -r " +
                       Path("d") + "\n");
  // With --all the hashing core refuses the folder after the two header lines.
  auto all = Cli({"--all", Path("d")});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out,
            "Calculating all hashes for: " + Path("d") + "\n" + std::string(60, '-') + "\n");
  EXPECT_EQ(all.err.rfind("Error: ", 0), 0u);
}

TEST_F(HashCommandTest, BatchCountsInvalidInputsAsFailures) {
  Write("good.txt", "good");
  auto r = Cli({"--batch", "-a", "sha256", Path("good.txt"), Path("missing.txt")});
  EXPECT_EQ(r.status, 1);
  std::string sha = Digest("sha256sum", Path("good.txt"));
  // The missing path is counted and the good file is still hashed, so the summary shows 1 success
  // and 1 failure.
  EXPECT_EQ(r.out, "\U0001f504 Processing 1 files...\n[1/1] Processing: " + Path("good.txt") +
                       "\n  SHA256  : " + sha +
                       "\n\nInput paths that could not be processed: 1\n"
                       "Batch processing complete!\n✓ Successful: 1 files\n✗ Failed: 1 files\n");
  EXPECT_EQ(r.err, "Error: batch processing had 1 failures\n");
}

TEST_F(HashCommandTest, BatchFoldersAndDefaultAlgorithms) {
  Write("d/a.txt", "a");
  Write("d/sub/b.txt", "b");
  // Without -r a folder gives only its own files, so only a.txt is added.
  auto flat = Cli({"-b", "-a", "md5", Path("d")});
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_NE(flat.out.find("Added 1 files from folder: " + Path("d") + "\n"), std::string::npos);
  // With -r, sub/b.txt joins the batch as the second file.
  auto deep = Cli({"-b", "-r", "-a", "md5", Path("d")});
  ASSERT_EQ(deep.status, 0) << deep.err;
  EXPECT_NE(deep.out.find("Added 2 files from folder: " + Path("d") + "\n"), std::string::npos);
  EXPECT_NE(deep.out.find("[2/2] Processing: " + Path("d/sub/b.txt") +
                          "\n  MD5     : " + Digest("md5sum", Path("d/sub/b.txt"))),
            std::string::npos);
  // Without -a a batch uses every --all algorithm.
  auto all = Cli({"-b", Path("d/a.txt")});
  EXPECT_NE(all.out.find("  KANGAROOTWELVE: "), std::string::npos);
  EXPECT_NE(all.out.find("  SHA3-512: "), std::string::npos);
  // A batch left with no usable file fails before any processing.
  auto none = Cli({"-b", Path("nothing")});
  EXPECT_EQ(none.err, "Error: no valid files found to process\n");
}

TEST_F(HashCommandTest, RecursiveListingMatchesSha256sum) {
  Write("d/b.txt", "b");
  Write("d/a/z.txt", "z");
  Write("d/a/y.txt", "y");
  auto r = Cli({"-r", "-a", "sha256", Path("d")});
  ASSERT_EQ(r.status, 0) << r.err;
  // sha256sum gets the files in walk order, so the whole listing must match byte for byte.
  std::string listing =
      Tool({"/usr/bin/sha256sum", Path("d/a/y.txt"), Path("d/a/z.txt"), Path("d/b.txt")});
  EXPECT_EQ(r.out,
            "Recursively hashing 3 files in '" + Path("d") + "' using SHA256:\n\n" + listing);

  auto defaulted = Cli({"-r", Path("d")});
  EXPECT_EQ(defaulted.out.rfind(std::string(kNotice), 0), 0u);
  // JSON format suppresses the notice.
  auto json = Cli({"-r", "-f", "json", Path("d")});
  EXPECT_EQ(json.out.find("No algorithm specified"), std::string::npos);

  // More than one algorithm is refused in -r mode.
  auto two = Cli({"-r", "-a", "sha256,md5", Path("d")});
  EXPECT_EQ(two.err,
            "Error: Recursive listing (-r) uses one algorithm at a time; run it again for each "
            "algorithm (for example -a sha256)\n");
  // An empty folder is success with a message.
  std::filesystem::create_directories(Path("empty"));
  auto empty = Cli({"-r", Path("empty")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "No files found in directory: " + Path("empty") + "\n");
  // A regular file given to -r is refused.
  auto file = Cli({"-r", Path("d/b.txt")});
  EXPECT_EQ(file.err, "Error: '" + Path("d/b.txt") +
                          "' is not a directory. Remove the -r flag for single file hashing\n");
}

// Links and pipes inside the tree are listed but never followed or read.
TEST_F(HashCommandTest, RecursiveListingRefusesLinksAndPipesInsideTheTree) {
  Write("d/a.txt", "a");
  Write("outside/secret.txt", "s");
  std::filesystem::create_symlink(Path("outside/secret.txt"), Path("d/link.txt"));
  std::filesystem::create_directory_symlink(Path("outside"), Path("d/link-dir"));
  ASSERT_EQ(mkfifo(Path("d/pipe").c_str(), 0600), 0);
  // Four entries are counted (a.txt, link-dir, link.txt, pipe), but only a.txt is hashed; the
  // other three fail when opened beneath the folder.
  auto r = Cli({"-r", "-a", "md5", Path("d")});
  EXPECT_EQ(r.status, 1);
  const std::string refused = "source must be a regular file, not a directory or symbolic link";
  EXPECT_EQ(r.out, "Recursively hashing 4 files in '" + Path("d") + "' using MD5:\n\n" +
                       Tool({"/usr/bin/md5sum", Path("d/a.txt")}) + "ERROR: Failed to hash " +
                       Path("d/link-dir") + ": " + refused + "\nERROR: Failed to hash " +
                       Path("d/link.txt") + ": " + refused + "\nERROR: Failed to hash " +
                       Path("d/pipe") + ": " + refused + "\n");
  EXPECT_EQ(r.err, "Error: recursive hashing failed for 3 files\n");
}

TEST_F(HashCommandTest, ClipboardGetsTheLinesJoinedByCrLf) {
  Write("f.txt", "clip");
  testing::TempDir bin;
  std::string sink = (bin / "clipboard").string();
  // A fake wl-copy on PATH writes its standard input to the sink file.
  testing::WriteText(bin / "wl-copy", "#!/bin/sh\n/bin/cat > '" + sink + "'\n");
  chmod((bin / "wl-copy").c_str(), 0755);
  std::string path_env = "PATH=" + bin.path().string();
  auto r = Cli({"-c", "-a", "md5,sha256,sha1", "-p=false", Path("f.txt")}, {}, {path_env});
  ASSERT_EQ(r.status, 0) << r.err;
  // The last 22 characters are "(copied to clipboard)\n".
  EXPECT_EQ(r.out.substr(r.out.size() - 22), "(copied to clipboard)\n");
  std::string md5 = Digest("md5sum", Path("f.txt"));
  std::string sha = Digest("sha256sum", Path("f.txt"));
  std::string sha1 = Digest("sha1sum", Path("f.txt"));
  // Three algorithms are copied as typed-order lines joined by CRLF, with no line break at the
  // end.
  EXPECT_EQ(testing::ReadText(sink), "MD5: " + md5 + "\r\nSHA256: " + sha + "\r\nSHA1: " + sha1);

  // A single algorithm copies the bare hash.
  auto single = Cli({"-c", "-a", "md5", "-p=false", Path("f.txt")}, {}, {path_env});
  EXPECT_EQ(testing::ReadText(sink), md5);

  testing::TempDir empty_bin;
  // With no copy tool on PATH the copy fails, but the hash still prints and the exit status is 0.
  auto failed = Cli({"-c", "-a", "md5", "-p=false", Path("f.txt")}, {},
                    {"PATH=" + empty_bin.path().string()});
  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, "MD5: " + md5 + "\n(failed to copy to clipboard)\n");
}

TEST_F(HashCommandTest, NamesThatWouldForgeLinesAreEscaped) {
  // A name that holds a newline, a backslash and a fake hash line.
  const std::string forged = "zz\n" + std::string(64, '0') + "  clip.mov\\x";
  Write("d/" + forged, "payload");
  Write("d/plain.txt", "plain");
  auto r = Cli({"-r", "-a", "sha256", Path("d")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string listing = Tool({"/usr/bin/sha256sum", Path("d/plain.txt"), Path("d/" + forged)});
  // Our order is by name, sha256sum's as given: compare line sets.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // The checksum lines start after the header's blank line.
  std::string body = r.out.substr(r.out.find("\n\n") + 2);
  EXPECT_EQ(lines(body), lines(listing)) << body;
  // No output line may begin with the forged zeros.
  EXPECT_EQ(body.find("\n" + std::string(64, '0')), std::string::npos);

  // The name holds an escape byte; batch output must show it quoted and escaped, with no raw ESC.
  const std::string esc = "red\x1b[31m.txt";
  Write("e/" + esc, "e");
  struct Case {
    std::vector<std::string> args;
    std::string want;  // must appear in standard output
  };
  const Case cases[] = {
      {{"-b", "-a", "md5", Path("e")}, "Processing: \"" + Path("e") + "/red\\x1b[31m.txt\"\n"},
  };
  for (const Case& c : cases) {
    auto out = Cli(c.args);
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.out.find(c.want), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find('\x1b'), std::string::npos) << out.out;
  }
  // A missing path whose name holds a newline must still give exactly one error line.
  auto missing = Cli({"-p=false", Path("e/gone\nError: forged")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

TEST_F(HashCommandTest, JsonRefusesANameThatIsNotUtf8) {
  // The name holds a byte that is not valid UTF-8.
  Write("caf\xe9.txt", "x");
  auto r = Cli({"-f", "json", "-p=false", "-a", "md5", Path("caf\xe9.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The refusal prints nothing on standard output and shows the byte escaped as \xe9.
  EXPECT_EQ(r.err, "Error: \"" + Path("caf") + "\\xe9.txt\": file name is not valid UTF-8\n");
}

TEST_F(HashCommandTest, ALinkNamedOnTheCommandLineIsFollowedInEveryMode) {
  Write("real/a.txt", "a");
  Write("real/sub/b.txt", "b");
  Write("outside.txt", "secret");
  std::filesystem::create_directory_symlink(Path("real"), Path("link"));
  // The link named on the command line is followed in -r, batch and shell-hash, and the printed
  // paths keep the link's name.
  auto recursive = Cli({"-r", "-a", "sha256", Path("link")});
  ASSERT_EQ(recursive.status, 0) << recursive.err;
  EXPECT_EQ(recursive.out,
            "Recursively hashing 2 files in '" + Path("link") + "' using SHA256:\n\n" +
                Tool({"/usr/bin/sha256sum", Path("link/a.txt"), Path("link/sub/b.txt")}));
  auto batch = Cli({"-b", "-r", "-a", "md5", Path("link")});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_NE(batch.out.find("Added 2 files from folder: " + Path("link") + "\n"), std::string::npos)
      << batch.out;
  auto shell = Cli({"shell-hash", Path("link")});
  ASSERT_EQ(shell.status, 0) << shell.err;
  EXPECT_EQ(shell.out, Path("link/a.txt") + ",SHA256," + Digest("sha256sum", Path("real/a.txt")) +
                           "\n" + Path("link/sub/b.txt") + ",SHA256," +
                           Digest("sha256sum", Path("real/sub/b.txt")) + "\n");
}

}  // namespace
}  // namespace tallyvane::cli
