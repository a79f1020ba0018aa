// `copy` run as a user would, its preflight lines, durations and progress
// line; `drives`: the table's columns and type texts, and the program's table
// and JSON of this computer's drives.
#include "cli/copy_command.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "base/json_read.h"
#include "cli/cli_test_support.h"
#include "platform/files.h"
#include "safeio/tempfile.h"
#include "transfer/drives.h"

namespace tallyvane::cli {
namespace {

// The header when no root is longer than the six-character minimum, as for an empty drive list;
// tables with longer roots widen the DRIVE column instead.
constexpr const char* kHeader = "DRIVE  LABEL                FS           FREE       SIZE  TYPE\n";

// A ready exFAT drive with 1536 bytes free (shown "1.5 KB") and a size of 64 << 30 bytes (shown
// "64.0 GB"); each case changes only what it tests.
transfer::Drive Ready(std::string root, std::string label, std::string type) {
  transfer::Drive d;
  d.Root = std::move(root);
  d.Label = std::move(label);
  d.FileSystem = "exFAT";
  d.FreeBytes = 1536;
  d.TotalBytes = int64_t{64} << 30;
  d.Type = std::move(type);
  d.Ready = true;
  return d;
}

TEST(DrivesTable, ColumnsAndTypeTexts) {
  transfer::Drive card = Ready("/media/card", "ABCDEFGHIJKLMNOPQRSTU", "removable");
  card.BusType = "sd";
  card.Removable = true;
  card.Model = "Generic SD Reader";
  transfer::Drive usb = Ready("/mnt/u", "Ü-Shuttle", "fixed");
  usb.BusType = "usb";
  usb.Removable = true;
  transfer::Drive root = Ready("/", "", "fixed");
  root.System = true;
  root.FileSystem = "ext4";
  transfer::Drive disc = Ready("/media/dvd", "TWENTY-CHARACTERS-AB", "optical");
  disc.ReadOnly = true;
  disc.FreeBytes = -1;
  transfer::Drive empty;
  empty.Root = "/media/sr1";
  empty.Type = "optical";

  // The longest root, "/media/card", sets the DRIVE column to 11 characters, so the header is
  // DRIVE plus 6 pad blanks and a separator. The 21-character label becomes its first 8, "...",
  // and its last 9, 20 in all. "Ü-Shuttle" is padded by characters, not bytes. The root row's 32
  // blanks are 10 of root padding, 1 separator, 20 of empty label and 1 separator. A FreeBytes of
  // -1 prints "unknown".
  EXPECT_EQ(printDrives({card, usb, root, disc, empty}),
            "DRIVE" + std::string(7, ' ') + "LABEL                FS           FREE       SIZE  TYPE\n" +
                "/media/card ABCDEFGH...MNOPQRSTU exFAT      1.5 KB    64.0 GB  removable, sd "
                "(Generic SD Reader)\n"
                "/mnt/u      Ü-Shuttle            exFAT      1.5 KB    64.0 GB  fixed, usb, "
                "removable\n"
                "/" + std::string(32, ' ') + "ext4       1.5 KB    64.0 GB  fixed, system drive\n" +
                "/media/dvd  TWENTY-CHARACTERS-AB exFAT     unknown    64.0 GB  optical, "
                "read-only, cannot be a destination\n"
                // A drive that is not ready: four empty columns.
                "/media/sr1 " +
                std::string(1 + 20 + 1 + 6 + 1 + 10 + 1 + 10 + 2, ' ') +
                "optical, not ready (no media?)\n");
  // With no drives only the header comes out, with DRIVE at its 6-character minimum.
  EXPECT_EQ(printDrives({}), kHeader);

  // Long mount points widen the column up to 30 characters and are cut
  // beyond that, so the other columns stay in line.
  transfer::Drive deep = Ready("/run/media/someone/0123-4567-89AB-CDEF", "CARD", "removable");
  // The 38-character root is cut to 30, its first 13 characters, "..." and its last 14, so the
  // column is 30 wide plus a separator: DRIVE gets 26 blanks and "/media/a" gets 23.
  transfer::Drive near = Ready("/media/a", "B", "fixed");
  const std::string rest = "LABEL                FS           FREE       SIZE  TYPE\n";
  EXPECT_EQ(printDrives({deep, near}),
            "DRIVE" + std::string(26, ' ') + rest +
                "/run/media/so...4567-89AB-CDEF CARD                 exFAT      1.5 KB    64.0 GB  "
                "removable\n"
                "/media/a" + std::string(23, ' ') +
                "B                    exFAT      1.5 KB    64.0 GB  fixed\n");
}

TEST(FormatDuration, RoundsHalvesUp) {
  const std::pair<double, const char*> cases[] = {
      {-0.1, "unknown"},  {0, "0s"},         {59.4, "59s"},   {59.5, "1m00s"}, {61, "1m01s"},
      {3599.4, "59m59s"}, {3599.5, "1h00m"}, {3600, "1h00m"}, {7322, "2h02m"},
      // An estimate from a rate near zero, and none at all.
      {1e300, "unknown"}, {std::numeric_limits<double>::infinity(), "unknown"},
      {std::numeric_limits<double>::quiet_NaN(), "unknown"},
  };
  // Rounding comes first: 59.5 becomes 60 and prints "1m00s", and 3599.5 becomes 3600 and prints
  // "1h00m". From an hour up, seconds are dropped, so 7322 (2h02m02s) prints "2h02m". Negative,
  // huge, infinite and NaN inputs print "unknown".
  for (auto [in, want] : cases) EXPECT_EQ(formatDuration(in), want) << in;
}

TEST(PrintPreflight, SourcesDestinationsProblemsAndNotes) {
  transfer::PreflightReport r;
  r.Files = 3;
  // Sizes are in 1024-based units, so 3 << 20 prints as "3.0 MB".
  r.Bytes = 3 << 20;
  // The last field of a source is its count of unreadable items; only a nonzero count adds the
  // "cannot be read" note, as for A002.
  r.Sources = {{"/media/card/A001", "A001", 2, 2 << 20, 0},
               {"/media/card/A002", "A002", 1, 1 << 20, 4}};
  transfer::DestinationSpace first;
  first.Root = "/mnt/raid/A001";
  first.VolumeRoot = "/mnt/raid";
  first.FreeBytes = int64_t{2} << 30;
  first.NeededBytes = 3 << 20;
  first.ExistingFiles = 1;
  // A destination with a VolumeRoot names it in "free on"; its existing files and the other
  // folders on the same volume each add a clause.
  first.SameVolumeAs = {"/mnt/raid/copy2", "/mnt/raid/copy3"};
  transfer::DestinationSpace second;
  second.Root = "/mnt/shuttle";
  // A Problem makes the line "NOT OK", and the unknown free space prints "free space unknown" with
  // no volume named.
  second.FreeBytes = -1;
  second.NeededBytes = 3 << 20;
  second.Problem = "no space";
  r.Destinations = {first, second};
  r.Problems = {"/mnt/shuttle needs 3.0 MB"};
  r.Notes = {"free space of /mnt/shuttle is unknown"};
  EXPECT_EQ(printPreflight(r),
            "To copy: 3 files, 3.0 MB\n"
            "  /media/card/A001 -> A001: 2 files, 2.0 MB\n"
            "  /media/card/A002 -> A002: 1 files, 1.0 MB (4 item(s) cannot be read and will not "
            "be copied)\n"
            "  OK /mnt/raid/A001: needs 3.0 MB, 2.0 GB free on /mnt/raid, 1 file(s) already "
            "there will be checked, not rewritten, shares the volume with /mnt/raid/copy2, "
            "/mnt/raid/copy3\n"
            "  NOT OK /mnt/shuttle: needs 3.0 MB, free space unknown\n"
            "  PROBLEM /mnt/shuttle needs 3.0 MB\n"
            "  NOTE free space of /mnt/shuttle is unknown\n");
}

TEST(ProgressLine, OverwritesPadsAndEndsTheLine) {
  std::string out;
  // The writer collects everything the line emits, so each check sees the exact bytes, carriage
  // returns and padding included.
  progressLine line([&](std::string_view text) { out += text; });
  transfer::Progress p;
  p.Phase = "preflight";
  line.show(p);
  line.finish();
  // In the preflight phase show writes nothing, so finish has no shown line to end and writes no
  // newline either.
  EXPECT_EQ(out, "");  // nothing before the copy starts, so no line to end

  p.Phase = "copying";
  p.Percent = 12.345;
  p.FilesDone = 1;
  p.FilesTotal = 20;
  p.BytesRead = 1536;
  p.BytesTotal = int64_t{3} << 30;
  p.BytesPerSecond = 2.5 * (1 << 20);
  p.SecondsRemaining = 75;
  // The path is one character over the 40 shown, so it keeps its first 18 characters, "..." and
  // its last 19.
  p.Path = "A001/CLIP/A001C003_240501_R1AB.mov.extras";  // 41 characters
  line.show(p);
  // 12.345 prints as " 12.3%" in six columns, 2.5 * 2^20 bytes a second as "2.5 MB/s" and 75
  // seconds as "1m15s left".
  std::string first =
      "\r 12.3%  1/20 files  1.5 KB of 3.0 GB  copying     2.5 MB/s 1m15s left  "
      "A001/CLIP/A001C003...501_R1AB.mov.extras";
  EXPECT_EQ(out, first);

  out.clear();
  p.Phase = "done";
  p.Percent = 100;
  p.BytesPerSecond = 0;
  p.Path = "A001/CLIP/A001C003_240501_R1AB.mov.extra";  // 40 characters, shown whole
  line.show(p);
  // With a rate of zero the rate and time-left fields are blank, while the columns keep their
  // widths.
  std::string second =
      "\r100.0%  1/20 files  1.5 KB of 3.0 GB  done                             "
      "A001/CLIP/A001C003_240501_R1AB.mov.extra";
  // Blanks cover what is left of the longer line before.
  EXPECT_EQ(out, second + std::string(first.size() - second.size(), ' '));
  out.clear();
  line.finish();
  // Once a line has been shown, finish ends it with a single newline.
  EXPECT_EQ(out, "\n");
}

class CopyCommandTest : public CliTest {
 protected:
  // The two source files hold 10 and 70000 bytes, 70010 in all, which prints as "68.4 KB".
  void SetUp() override {
    Write("card/A001/CLIP/a.mov", "first clip");
    Write("card/A001/b.mov", std::string(70000, 'b'));
    std::filesystem::create_directories(Path("d1"));
    std::filesystem::create_directories(Path("d2"));
  }
};

TEST_F(CopyCommandTest, CopiesToTwoDestinationsAndRecordsAscMhl) {
  // --to and -d both add destinations. The empty item in "sha256,,xxh64" is skipped, so the
  // summary names "sha256, xxh64".
  auto r = Cli({"copy", "--to", Path("d1"), "-d", Path("d2"), "--mhl", "-a", "sha256,,xxh64",
                Path("card/A001")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("To copy: 2 files, 68.4 KB\n  " + Path("card/A001") +
                                " -> A001: 2 files, 68.4 KB\n  OK " + Path("d1") + ": needs "))
      << r.out;
  EXPECT_NE(r.out.find("\nCopied 2 files (68.4 KB) to 2 destination(s) using sha256, xxh64 in "),
            std::string::npos)
      << r.out;
  for (const char* d : {"d1", "d2"}) {
    EXPECT_NE(r.out.find("\n  " + Path(d) +
                         ": 2 copied, 0 already present, 2 verified, 0 failed\n"
                         "    ASC MHL " +
                         Path(d) + "/A001/ascmhl/0001_A001_"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(testing::ReadText(Path(std::string(d) + "/A001/CLIP/a.mov")), "first clip");
    EXPECT_EQ(testing::ReadText(Path(std::string(d) + "/A001/b.mov")), std::string(70000, 'b'));
    // Each destination's ASC MHL history must verify on its own with the mhl command.
    auto verified = Cli({"mhl", "verify", Path(std::string(d) + "/A001")});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  }
  EXPECT_TRUE(r.out.ends_with("\nEvery copy matched its source.\n")) << r.out;
  // One progress line, overwritten in place and ended once.
  EXPECT_TRUE(r.err.starts_with("\r")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
  // The progress output holds exactly one newline, the last character, so every update before it
  // overwrote the same line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find("100.0%  2/2 files  68.4 KB of 68.4 KB  done"), std::string::npos) << r.err;
}

// The destination's ASC MHL folder cannot be flushed once the generation is
// moved into it (strace's injection; the first flush is that of a marker
// living only while the generation is written): the generation stands, so
// it is shown and reported as written, and its flush as a problem.
TEST_F(CopyCommandTest, AGenerationWhoseFolderCannotBeFlushedIsWrittenAndAProblem) {
  // The strace binary is needed to make a single fsync fail, so the test is skipped without it.
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const std::string ascmhl = Path("d1/A001/ascmhl");
  const std::string built = program_;
  program_ = "/usr/bin/strace";
  // The sanitizers' leak check cannot run under a tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // -P limits tracing to calls on the ascmhl folder, and the inject clause makes the second fsync
  // there fail with EIO; the first one belongs to the short-lived marker.
  const std::vector<std::string> traced = {
      "-f",   "-qq", "-o",          "/dev/null", "-P",
      ascmhl, "-e",  "trace=fsync", "-e",        "inject=fsync:error=EIO:when=2"};
  std::vector<std::string> args = {built,   "copy",           "--to",          Path("d1"),
                                   "--mhl", "--report-dir",   Path("reports"), "--report-format",
                                   "json",  Path("card/A001")};
  args.insert(args.begin(), traced.begin(), traced.end());
  // Keeps any ASAN_OPTIONS already set and appends detect_leaks=0.
  auto r = Cli(args, {}, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
  // Restores the built program so that later calls in this test run it untraced.
  program_ = built;
  // A copy that finishes with problems exits with status 2.
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  std::vector<std::string> generations;
  for (const auto& e : std::filesystem::directory_iterator(ascmhl)) {
    if (e.path().extension() == ".mhl") generations.push_back(e.path().string());
  }
  // Exactly one generation file must exist, since the failed flush comes after it is moved into
  // place.
  ASSERT_EQ(generations.size(), 1u) << r.out << r.err;
  const std::string& generation = generations[0];
  const std::string problem = "ASC MHL: " + generation +
                              " was written but the folder could not be flushed: input/output "
                              "error";
  EXPECT_NE(r.out.find("\n    ASC MHL " + generation + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("NOT WRITTEN"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  PROBLEM A001 [" + Path("d1") + "]: " + problem + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("verified copy finished with problems"), std::string::npos) << r.err;

  // The generation written before the failed flush still verifies every file.
  auto verified = Cli({"mhl", "verify", Path("d1/A001")});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_TRUE(verified.out.ends_with("All recorded files match.\n")) << verified.out;

  std::vector<std::filesystem::path> reports;
  for (const auto& e : std::filesystem::directory_iterator(Path("reports"))) {
    reports.push_back(e.path());
  }
  ASSERT_EQ(reports.size(), 1u);
  const std::string text = testing::ReadText(reports[0]);
  auto report = base::ParseJson(text);
  ASSERT_TRUE(report) << report.error().Message();
  const auto& dest = report->at("destinations").at(0);
  // The JSON report lists the generation as written, has no mhlNotWritten entry and holds the
  // flush failure as its only problem, with severity "warning".
  EXPECT_EQ(dest.value("mhlGenerations", nlohmann::json()), nlohmann::json::array({generation}))
      << text;
  EXPECT_FALSE(dest.contains("mhlNotWritten")) << text;
  const auto& problems = report->at("problems");
  ASSERT_EQ(problems.size(), 1u) << text;
  EXPECT_EQ(problems[0].value("problem", ""), problem);
  EXPECT_EQ(problems[0].value("severity", ""), "warning");
}

TEST_F(CopyCommandTest, CheckOnlyShowsThePreflightAndCopiesNothing) {
  // --check-only prints the preflight and exits 0. It creates no destination folder, and no
  // progress line appears on stderr.
  auto r = Cli({"copy", "--to", Path("d1"), "--check-only", Path("card/A001")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("To copy: 2 files, 68.4 KB\n")) << r.out;
  EXPECT_EQ(r.out.find("Copied"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(Path("d1/A001")));
}

TEST_F(CopyCommandTest, NamedFolderIsShownWithItsSource) {
  // The --name template takes the --reel and --card values, so the folder becomes "R1_C2" and the
  // source line shows that name.
  auto r = Cli({"copy", "--to", Path("d1"), "--name", "{reel}_{card}", "--reel", "R1", "--card",
                "C2", Path("card/A001")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  " + Path("card/A001") + " -> R1_C2\n"), std::string::npos) << r.out;
  EXPECT_EQ(testing::ReadText(Path("d1/R1_C2/CLIP/a.mov")), "first clip");
}

TEST_F(CopyCommandTest, RefusalsCopyNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"copy", "--to", Path("d1")}, "Error: give at least one source file or folder\n"},
      {{"copy", "--to", Path("missing"), Path("card/A001")},
       "Error: destination " + Path("missing") + " is not an existing folder\n"},
      {{"copy", "--to", Path("missing"), "--report-dir", Path("d2"), Path("card/A001")},
       "Error: destination " + Path("missing") + " is not an existing folder\n"},
  };
  // Each refusal exits with status 1, writes only its error line and prints nothing on stdout,
  // even when a report folder was given.
  for (const Case& c : cases) {
    auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // An unknown algorithm is refused before any copying, and the error names it.
  auto unknown = Cli({"copy", "--to", Path("d1"), "-a", "xxh64,crc99", Path("card/A001")});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(unknown.err.starts_with("Error: ")) << unknown.err;
  EXPECT_NE(unknown.err.find("crc99"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out, "");
  // After every refusal both destinations are still empty.
  EXPECT_TRUE(std::filesystem::is_empty(Path("d1")));
  EXPECT_TRUE(std::filesystem::is_empty(Path("d2")));
}

// A copy killed in the middle of a file leaves its partial file; a checksum
// list made of the destination then must not record it, since the next copy
// removes it and the list would turn MISSING.
TEST_F(CopyCommandTest, AListMadeAfterAKilledCopyStillVerifiesAfterTheNextCopy) {
  ASSERT_EQ(Cli({"copy", "--to", Path("d1"), Path("card/A001")}).status, 0);
  // Stands in for the partial file that a copy killed partway through c.mov leaves behind.
  Write("d1/A001/c.mov.tallyvane-partial", "half of c");
  Write("card/A001/c.mov", "all of c");
  auto listed = Cli({"-r", "-p=false", "-m", Path("list"), "-a", "sha256", Path("d1/A001")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The list made by the -m run must not record the partial file.
  EXPECT_EQ(testing::ReadText(Path("list.txt")).find("tallyvane-partial"), std::string::npos);

  auto next = Cli({"copy", "--to", Path("d1"), Path("card/A001")});
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  // The next copy removes the partial file, which it copies c.mov over.
  ASSERT_FALSE(std::filesystem::exists(Path("d1/A001/c.mov.tallyvane-partial")));
  auto verified = Cli({"--verify", Path("list.txt"), "--base-path", Path("d1/A001")});
  EXPECT_EQ(verified.status, 0) << verified.out;
  // The list still has the two files it recorded, and both match after the second copy.
  EXPECT_NE(verified.out.find("Total files: 2\n✓ Matched: 2\n"), std::string::npos) << verified.out;
}

// The preflight's probe file of a copy that was killed is removed by the
// next copy to that destination; one a running copy still holds, and a
// user's file that only looks like one, stay.
TEST_F(CopyCommandTest, TheNextCopyRemovesAKilledProbesFileOnly) {
  // Only this name has the full shape of a probe file; the two user names share its prefix and
  // suffix but not the rest.
  const std::string dead = ".tallyvane-preflight-00112233445566778899aabbccddeeff.tmp";
  const std::vector<std::string> users = {".tallyvane-preflight-42.tmp",
                                          ".tallyvane-preflight-notes.tmp"};
  Write("d1/" + dead, "");
  for (const std::string& name : users) Write("d1/" + name, "mine");
  auto folder = platform::OpenFolder(Path("d1"));
  ASSERT_TRUE(folder);
  // A probe created the way the preflight makes one and still held open here, standing for one a
  // running copy owns.
  auto live = safeio::CreateTemp(
      *folder, [] { return safeio::NewTempName(safeio::kProbeTemp); }, 0600,
      safeio::TempBits::kAsCreated);
  ASSERT_TRUE(live) << live.error().Message();

  auto r = Cli({"copy", "--to", Path("d1"), Path("card/A001")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The leftover probe is gone, the held one remains, and the user files keep their contents.
  EXPECT_FALSE(std::filesystem::exists(Path("d1/" + dead)));
  EXPECT_TRUE(std::filesystem::exists(Path("d1/" + live->name)));
  for (const std::string& name : users) EXPECT_EQ(testing::ReadText(Path("d1/" + name)), "mine");
}

class DrivesCommandTest : public CliTest {};

TEST_F(DrivesCommandTest, ListsTheRootFileSystem) {
  auto r = Cli({"drives"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The DRIVE column is as wide as the longest mount point shown, so the
  // labels start at the same place on every line.
  const size_t label = r.out.find("LABEL");
  ASSERT_TRUE(r.out.starts_with("DRIVE ") && label != std::string::npos) << r.out;
  // The root row must be blank from just after "/" up to the LABEL column, which holds only when
  // DRIVE is padded to the widest root.
  EXPECT_NE(r.out.find("\n/" + std::string(label - 1, ' ')), std::string::npos) << r.out;
}

TEST_F(DrivesCommandTest, JsonMatchesDf) {
  auto r = Cli({"drives", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"root\": ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n]\n")) << r.out;
  auto parsed = base::ParseJson(r.out);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  ASSERT_TRUE(parsed->is_array());
  const nlohmann::json* root = nullptr;
  for (const auto& d : *parsed) {
    if (d.at("root") == "/") root = &d;
  }
  ASSERT_NE(root, nullptr) << r.out;
  // The size of the root file system as df reports it.
  std::string df = Tool({"/usr/bin/df", "-B1", "--output=size", "/"});
  // df prints a header line and then the size, so the second line, trimmed, is the byte count to
  // compare with totalBytes.
  std::string size = std::string(base::TrimSpace(df.substr(df.find('\n') + 1)));
  EXPECT_EQ(std::to_string(root->at("totalBytes").get<int64_t>()), size);
  // The root file system is reported as the system drive.
  EXPECT_EQ(root->at("system"), true);
}

}  // namespace
}  // namespace tallyvane::cli
