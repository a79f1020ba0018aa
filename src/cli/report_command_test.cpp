// `report` and the copy report, run as a user would: the verdict line, the
// saved files read back by independent tools, and the exit statuses.
#include "cli/report_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing.h"
#include "cli/cli_test_support.h"
#include "hash/manifest_writer.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// Every test starts with a card folder A001 holding two clips. It also gets empty folders for
// reports, the home and two copy destinations, all made through Path inside the test's own folder.
class ReportCommandTest : public CliTest {
 protected:
  ReportCommandTest() {
    Write("card/A001/CLIP/a.mov", "first clip");
    Write("card/A001/CLIP/b.mov", "second clip");
    fs::create_directories(Path("reports"));
    fs::create_directories(Path("home"));
    fs::create_directories(Path("d1"));
    fs::create_directories(Path("d2"));
  }
  // The program with its data folder and home in the test's own folders.
  testing::RunResult Run(std::vector<std::string> args, std::string_view input = {}) {
    // Cli receives the arguments, the standard input and extra environment entries. HOME and the
    // data folder point into the test folder, so the default report folder resolves below
    // home/Documents/Tallyvane Reports.
    return Cli(args, input,
               {"HOME=" + Path("home"), "TALLYVANE_APPLIANCE_DATA_DIR=" + Path("data")});
  }
  // Collects every path printed after "Report saved: ", in print order. The tests index into it by
  // position.
  std::vector<std::string> Saved(const std::string& out) {
    std::vector<std::string> paths;
    size_t at = 0;
    while ((at = out.find("Report saved: ", at)) != std::string::npos) {
      size_t end = out.find('\n', at);
      // 14 is the length of "Report saved: ", so the path runs from just past the label to the
      // newline. A last line without a newline is taken whole, and the next search then starts at
      // npos and ends the loop.
      paths.push_back(out.substr(at + 14, end - at - 14));
      at = end;
    }
    return paths;
  }
  static std::string PdfText(const std::string& path) {
    // pdftotext writes the text to standard output ("-") with the layout kept. The assertions
    // therefore check the rendered PDF, not the writer's own data.
    return Tool({"/usr/bin/pdftotext", "-layout", path, "-"});
  }
};

// A sha256 checksum list is written for the card, then one clip is changed. The check must exit 2
// with a FAILED verdict, and it must still save both requested formats.
TEST_F(ReportCommandTest, ChecksumListWithAChangedFileFails) {
  std::vector<hash::Algorithm> sha256 = {"sha256"};
  // The list is written beside the card folder, outside the folder it describes.
  ASSERT_TRUE(hash::WriteManifestToFileContext(base::Context::Background(), Path("card/A001"),
                                               sha256, true, Path("card/A001.txt")));
  Write("card/A001/CLIP/b.mov", "changed clip");
  auto r = Run({"report", "--checksum-list", Path("card/A001.txt"), "--base", Path("card/A001"),
                "--report-dir", Path("reports"), "-f", "pdf,json"});
  // Status 2 marks a check that ran and found problems. The refusals below exit 1 instead.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(r.out.starts_with("FAILED: ")) << r.out;
  EXPECT_EQ(r.err, "the check found problems\n");
  std::vector<std::string> saved = Saved(r.out);
  ASSERT_EQ(saved.size(), 2u) << r.out;
  // saved[0] is the PDF because "-f pdf,json" asked for pdf first. Saved keeps the order in which
  // the paths were printed.
  EXPECT_EQ(fs::path(saved[0]).parent_path(), Path("reports"));
  EXPECT_NE(PdfText(saved[0]).find("FAILED"), std::string::npos);
  nlohmann::json json = nlohmann::json::parse(testing::ReadText(saved[1]));
  EXPECT_EQ(json["verdict"]["outcome"], "failed");
}

// `mhl create` first records a history, and reporting on the unchanged folder then passes. With no
// -f, exactly one PDF is saved, and the --project value appears in its text.
TEST_F(ReportCommandTest, CleanHistoryPasses) {
  ASSERT_EQ(Run({"mhl", "create", Path("card/A001")}).status, 0);
  auto r = Run({"report", "--mhl", Path("card/A001"), "--report-dir", Path("reports"),
                "--project", "Dune"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("PASSED: ")) << r.out;
  std::vector<std::string> saved = Saved(r.out);
  ASSERT_EQ(saved.size(), 1u) << r.out;
  EXPECT_EQ(fs::path(saved[0]).extension(), ".pdf");
  std::string text = PdfText(saved[0]);
  EXPECT_NE(text.find("PASSED"), std::string::npos) << text;
  EXPECT_NE(text.find("Dune"), std::string::npos) << text;
}

// An -o name ending in .json chooses JSON without --format. The job name comes from the input
// folder's last component, A001.
TEST_F(ReportCommandTest, OutputFileNamesItsFormat) {
  auto r = Run({"report", "--input", Path("card/A001"), "-o", Path("out/list.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Saved(r.out), std::vector<std::string>{Path("out/list.json")});
  nlohmann::json json = nlohmann::json::parse(testing::ReadText(Path("out/list.json")));
  EXPECT_EQ(json["job"]["name"], "A001");
  EXPECT_EQ(json["files"].size(), 2u);

  // Without an extension and without --format the facade's default applies.
  auto plain = Run({"report", "--input", "abc", "--text", "-o", Path("out/text")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Saved(plain.out), std::vector<std::string>{Path("out/text.pdf")});
  EXPECT_TRUE(plain.out.starts_with("LISTED: ")) << plain.out;
}

// A symlink given as --input is followed: the JSON lists the target's path, not link.mov.
TEST_F(ReportCommandTest, ALinkNamedOnTheCommandLineIsFollowed) {
  fs::create_symlink(Path("card/A001/CLIP/a.mov"), Path("link.mov"));
  auto r = Run({"report", "--input", Path("link.mov"), "-f", "json", "--report-dir",
                Path("reports")});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json json = nlohmann::json::parse(testing::ReadText(Saved(r.out).at(0)));
  EXPECT_EQ(json["files"][0]["path"], Path("card/A001/CLIP/a.mov")) << json["files"];
}

// An -o path through a directory link writes into the link's target. This holds for a plain input
// folder and for one reached through a link whose name has a space. The printed path keeps the
// link as typed.
TEST_F(ReportCommandTest, LinksTypedInTheOutputPathAreFollowed) {
  fs::create_directories(Path("real"));
  fs::create_symlink(Path("real"), Path("link"));
  fs::create_symlink(Path("card/A001"), Path("card link"));
  for (const char* input : {"card/A001", "card link"}) {
    // Removing the last run's file makes each iteration prove a fresh write.
    fs::remove(Path("real/r.json"));
    auto r = Run({"report", "--input", Path(input), "-f", "json", "-o", Path("link/r.json")});
    ASSERT_EQ(r.status, 0) << input << ": " << r.err;
    EXPECT_EQ(Saved(r.out), std::vector<std::string>{Path("link/r.json")});
    nlohmann::json json = nlohmann::json::parse(testing::ReadText(Path("real/r.json")));
    EXPECT_EQ(json["files"].size(), 2u);
  }
  // Missing folders below the typed link are made as report folders are.
  auto deeper = Run({"report", "--input", "abc", "--text", "-o", Path("link/new/r.txt")});
  ASSERT_EQ(deeper.status, 0) << deeper.err;
  EXPECT_TRUE(fs::is_regular_file(Path("real/new/r.txt")));
  // The new folder gets 0755 masked by the process umask. umask(umask(0)) reads the current mask
  // and puts it back, because umask only reports the old mask while setting a new one.
  EXPECT_EQ(fs::status(Path("real/new")).permissions() & fs::perms::all,
            fs::perms(0755) & ~fs::perms(umask(umask(0))));
}

// Following links in typed paths must not skip the checks on what they lead to. Each of three
// cases exits 1 with its exact message, and nothing behind the links changes.
TEST_F(ReportCommandTest, WhatALinkLeadsToIsStillChecked) {
  Write("real/clip.mov", "clip");
  Write("real/list.json", "{}");
  Write("victim.txt", "precious");
  fs::create_symlink(Path("real"), Path("link"));
  // real/planted.txt links to victim.txt. Writing through link/planted.txt is refused because the
  // destination is not a regular file, so victim.txt keeps its text.
  fs::create_symlink(Path("victim.txt"), Path("real/planted.txt"));
  fs::create_directories(Path("data/archive"));
  // state links to the data folder, so state/archive lies among the program's own settings and is
  // refused.
  fs::create_symlink(Path("data"), Path("state"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In the first case, link/list.json and real/list.json spell the same file, so the output
  // collides with the input although the paths differ.
  const Case cases[] = {
      {{"report", "--input", Path("link/list.json"), "-f", "json", "-o", Path("real/list.json")},
       "Error: report output cannot overwrite an input file\n"},
      {{"report", "--input", Path("real/clip.mov"), "-f", "txt", "-o", Path("link/planted.txt")},
       "Error: report publication incomplete: destination must be a regular file: " +
           Path("link/planted.txt") + "\n"},
      {{"report", "--input", "abc", "--text", "-o", Path("state/archive/r.txt")},
       "Error: reports cannot be saved among Tallyvane's own settings; choose another folder\n"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(testing::ReadText(Path("real/list.json")), "{}");
  EXPECT_EQ(testing::ReadText(Path("victim.txt")), "precious");
  EXPECT_FALSE(fs::exists(Path("data/archive/r.txt")));
}

// With neither -o nor --report-dir, reports go to Documents/Tallyvane Reports under HOME. -f may
// repeat, and "CSV" still saves a .csv file.
TEST_F(ReportCommandTest, ReportsGoToTheCopyAndVerifyFolderByDefault) {
  auto r = Run({"report", "--input", Path("card/A001/CLIP/a.mov"), "-f", "txt", "-f", "CSV"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> saved = Saved(r.out);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(fs::path(saved[0]).parent_path(), Path("home/Documents/Tallyvane Reports"));
  EXPECT_EQ(fs::path(saved[1]).extension(), ".csv");
}

// -o may name an existing folder, the same folder with a trailing slash, or a new path ending in
// "/". Each time the report goes inside under its generated name, and no sibling out.json or
// out.pdf appears. Giving -o together with --report-dir is refused.
TEST_F(ReportCommandTest, AFolderAsTheOutputHoldsTheReportUnderItsStandardName) {
  fs::create_directories(Path("out"));
  for (std::string folder : {Path("out"), Path("out") + "/", Path("new") + "/"}) {
    auto r = Run({"report", "--input", Path("card/A001"), "-f", "json", "-o", folder});
    ASSERT_EQ(r.status, 0) << folder << ": " << r.err;
    std::vector<std::string> saved = Saved(r.out);
    ASSERT_EQ(saved.size(), 1u) << r.out;
    fs::path file(saved[0]);
    // parent_path has no trailing slash, so the expected folder drops one.
    EXPECT_EQ(file.parent_path(), fs::path(folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder));
    EXPECT_NE(file.filename().string().find(" checksums A001 LISTED"), std::string::npos) << file;
    EXPECT_EQ(file.extension(), ".json");
  }
  EXPECT_FALSE(fs::exists(Path("out.json")));
  EXPECT_FALSE(fs::exists(Path("out.pdf")));
  auto both = Run({"report", "--input", "a", "--text", "-o", Path("out"), "--report-dir",
                   Path("reports")});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "Error: give a report folder with --output or --report-dir, not both\n");
}

// Each input kind refuses an -o naming a file it checks: a file in the MHL folder, a file under
// the checksum list's base, and a file in a plain input folder. Both files keep their text.
TEST_F(ReportCommandTest, ACheckedFileIsNeverTheOutput) {
  Write("card/A001/notes.txt", "notes");
  Write("card/A001/CLIP/list.json", "{}");
  ASSERT_EQ(Run({"mhl", "create", Path("card/A001")}).status, 0);
  std::vector<hash::Algorithm> sha256 = {"sha256"};
  ASSERT_TRUE(hash::WriteManifestToFileContext(base::Context::Background(), Path("card/A001"),
                                               sha256, true, Path("card/A001.txt")));
  const std::vector<std::string> cases[] = {
      {"report", "--mhl", Path("card/A001"), "-o", Path("card/A001/notes.txt")},
      {"report", "--checksum-list", Path("card/A001.txt"), "--base", Path("card/A001"), "-o",
       Path("card/A001/CLIP/list.json")},
      {"report", "--input", Path("card/A001"), "-o", Path("card/A001/notes.txt")},
  };
  for (const auto& args : cases) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "Error: report output cannot overwrite an input file\n");
  }
  EXPECT_EQ(testing::ReadText(Path("card/A001/notes.txt")), "notes");
  EXPECT_EQ(testing::ReadText(Path("card/A001/CLIP/list.json")), "{}");
}

TEST_F(ReportCommandTest, FoldersUnderVarTmpAreUsersPlaces) {
  // A home and a temporary folder below /var/tmp, as on systems that keep
  // homes below /var: the default report folder and an output file there.
  std::error_code ec;
  // The process id in the folder name keeps concurrent runs apart.
  fs::path tmp = fs::path("/var/tmp") / ("tallyvane-report-" + std::to_string(getpid()));
  fs::create_directories(tmp / "home", ec);
  if (ec) GTEST_SKIP() << "/var/tmp is not writable here";
  const std::vector<std::string> env = {"HOME=" + (tmp / "home").string(),
                                        "TALLYVANE_APPLIANCE_DATA_DIR=" + Path("data"),
                                        "TMPDIR=" + tmp.string()};
  // Cli is called directly instead of Run so that TMPDIR can join the environment.
  auto r = Cli({"report", "--input", "abc", "--text", "-f", "txt"}, {}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Saved(r.out).size(), 1u) << r.out;
  EXPECT_EQ(fs::path(Saved(r.out)[0]).parent_path(), tmp / "home/Documents/Tallyvane Reports");
  auto out = Cli({"report", "--input", "abc", "--text", "-o", (tmp / "r.txt").string()}, {}, env);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(fs::exists(tmp / "r.txt"));
  fs::remove_all(tmp, ec);
}

// Each refusal exits 1, prints its exact message on standard error and nothing on standard output,
// so no "Report saved" line is ever printed.
TEST_F(ReportCommandTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"report", "--input", Path("card/A001"), "--mhl", Path("card/A001")},
       "Error: give one of --input, --mhl or --checksum-list\n"},
      {{"report"}, "Error: give one of --input, --mhl or --checksum-list\n"},
      {{"report", "--input", "abc", "--text", "-f", "docx"},
       "Error: unsupported report format \"docx\"\n"},
      {{"report", "--input", Path("missing.mov")},
       "Error: stat " + Path("missing.mov") + ": no such file or directory\n"},
      {{"report", "--input", "abc", "--text", "-f", "pdf,json", "-o", Path("r")},
       "Error: one output file holds one format; choose a folder to save several formats\n"},
      {{"report", "--input", "abc", "--text", "--report-dir", Path("data/archive")},
       "Error: reports cannot be saved among Tallyvane's own settings; choose another folder\n"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// A copy with --report-dir and no format saves a PDF, then a JSON of kind verified-copy. The
// --project value reaches the JSON job, and the copy's own summary line is still printed.
TEST_F(ReportCommandTest, CopyWithReportDirWritesPdfAndJson) {
  auto r = Run({"copy", "--to", Path("d1"), "--report-dir", Path("reports"), "--project",
                "Dune", Path("card/A001")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> saved = Saved(r.out);
  ASSERT_EQ(saved.size(), 2u) << r.out;
  EXPECT_EQ(fs::path(saved[0]).extension(), ".pdf");
  EXPECT_EQ(fs::path(saved[1]).extension(), ".json");
  std::string text = PdfText(saved[0]);
  EXPECT_NE(text.find("PASSED"), std::string::npos) << text;
  EXPECT_NE(text.find("a.mov"), std::string::npos) << text;
  EXPECT_NE(text.find("b.mov"), std::string::npos) << text;
  nlohmann::json json = nlohmann::json::parse(testing::ReadText(saved[1]));
  EXPECT_EQ(json["kind"], "verified-copy");
  EXPECT_EQ(json["job"]["project"], "Dune");
  EXPECT_NE(r.out.find("Every copy matched its source.\n"), std::string::npos);
}

// --report-format alone turns the saver on, and the report goes to the default folder under HOME.
TEST_F(ReportCommandTest, CopyWithOnlyAFormatSavesInTheCopyAndVerifyFolder) {
  auto r = Run({"copy", "--to", Path("d1"), "--report-format", "json", Path("card/A001")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> saved = Saved(r.out);
  ASSERT_EQ(saved.size(), 1u) << r.out;
  EXPECT_EQ(fs::path(saved[0]).parent_path(), Path("home/Documents/Tallyvane Reports"));
}

// With neither report flag, nothing is saved and the default report folder is not even created.
TEST_F(ReportCommandTest, CopyWithoutReportFlagsSavesNoReport) {
  auto r = Run({"copy", "--to", Path("d1"), Path("card/A001")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Report saved"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("home/Documents/Tallyvane Reports")));
}

TEST_F(ReportCommandTest, CopyRefusedByPreflightStillReports) {
  // A sparse file larger than any test disk's free space: the preflight
  // refuses the copy without reading a byte.
  Write("big/huge.mov", "");
  // 15 << 40 bytes is 15 TiB. resize_file sets that size without writing data.
  fs::resize_file(Path("big/huge.mov"), int64_t{15} << 40);
  auto r = Run({"copy", "--to", Path("d1"), "--report-dir", Path("reports"), Path("big")});
  // The preflight refusal exits 2, yet PDF and JSON are saved with a FAILED verdict whose headline
  // reads NOT STARTED. The destination stays empty.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "the copy was not started\n");
  EXPECT_NE(r.out.find("  NOT OK " + Path("d1")), std::string::npos) << r.out;
  std::vector<std::string> saved = Saved(r.out);
  ASSERT_EQ(saved.size(), 2u) << r.out;
  nlohmann::json json = nlohmann::json::parse(testing::ReadText(saved[1]));
  EXPECT_EQ(json["verdict"]["word"], "FAILED");
  EXPECT_TRUE(json["verdict"]["headline"].get<std::string>().starts_with(
      "The copy was NOT STARTED: "))
      << json["verdict"];
  std::string text = PdfText(saved[0]);
  EXPECT_NE(text.find("NOT STARTED"), std::string::npos) << text;
  EXPECT_TRUE(fs::is_empty(Path("d1")));

  // With --check-only nothing is saved.
  auto check = Run({"copy", "--check-only", "--to", Path("d1"), "--report-dir", Path("reports2"),
                    Path("big")});
  // With --check-only, the report folder is never created.
  EXPECT_EQ(check.status, 2);
  EXPECT_FALSE(fs::exists(Path("reports2")));
}

// A dangling link among the sources makes the copy fail; only a nonzero status is required. Both
// reports are still saved, the JSON first, as "json,txt" asked.
TEST_F(ReportCommandTest, CopyOfAnUnreadableSourceReportsNotStarted) {
  fs::create_symlink(Path("nowhere"), Path("card/dangling.mov"));
  auto r = Run({"copy", "--to", Path("d1"), "--report-dir", Path("reports"), "--report-format",
                "json,txt", Path("card/A001"), Path("card/dangling.mov")});
  EXPECT_NE(r.status, 0);
  std::vector<std::string> saved = Saved(r.out);
  ASSERT_EQ(saved.size(), 2u) << r.out << r.err;
  nlohmann::json json = nlohmann::json::parse(testing::ReadText(saved[0]));
  EXPECT_EQ(json["kind"], "verified-copy");
}

// An unknown --report-format is found when the saver is built, before any copying: status 1 and an
// empty destination.
TEST_F(ReportCommandTest, UnknownReportFormatFailsTheCopyBeforeItStarts) {
  auto r = Run({"copy", "--to", Path("d1"), "--report-format", "docx", Path("card/A001")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unsupported report format \"docx\"\n");
  EXPECT_TRUE(fs::is_empty(Path("d1")));
}

// A file stands where the report folder should be. The failed save is printed on standard output
// as REPORT NOT SAVED, and the copy keeps status 0.
TEST_F(ReportCommandTest, ReportNotSavedNeverChangesTheCopysStatus) {
  Write("blocker", "a file where the report folder should be");
  auto r = Run({"copy", "--to", Path("d1"), "--report-dir", Path("blocker"), Path("card/A001")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("REPORT NOT SAVED: " + Path("blocker") + " is a file, not a folder\n"),
            std::string::npos)
      << r.out;
}

// Sources with no usable name give nothing, as {"/", " "} gives "". A trailing slash is dropped,
// so "/media/A001/" gives A001. Of four sources where "/" has no name, two are shown and "and 1
// more" counts only the third named one.
TEST(CopySourceNames, ShortJobNames) {
  EXPECT_EQ(copySourceNames({}), "");
  EXPECT_EQ(copySourceNames({"/", " "}), "");
  EXPECT_EQ(copySourceNames({"/media/A001/"}), "A001");
  EXPECT_EQ(copySourceNames({"/m/A001", "/m/A002"}), "A001, A002");
  EXPECT_EQ(copySourceNames({"/m/A001", "/m/A002", "/m/B001", "/"}), "A001, A002 and 1 more");
}

// {"pdf, TXT", ",.json", "pdf"} gives pdf, txt, json, pdf. Spaces and a leading dot go, case is
// folded, the empty piece is dropped, and the repeated pdf is kept. One unknown piece fails the
// whole list, naming it in quotes.
TEST(ReportFormatList, SplitsParsesAndKeepsRepeats) {
  auto formats = reportFormatList({"pdf, TXT", ",.json", "pdf"});
  ASSERT_TRUE(formats);
  EXPECT_EQ(*formats, (std::vector<std::string>{"pdf", "txt", "json", "pdf"}));
  auto bad = reportFormatList({"pdf,docx"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "unsupported report format \"docx\"");
}

}  // namespace
}  // namespace tallyvane::cli
