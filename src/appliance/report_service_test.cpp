/*
 * Exercises report generation through the service facade and through the free functions
 * writeReport and WriteReport, in a sandbox whose fixture builds a small card folder "A001".
 * Helpers first make a checksum list beside the card and record ASC MHL history inside it, because
 * the checksums and mhl cases verify against those. Tests then check the response fields and the
 * files written: JSON output is parsed, and PDFs are read with the pdfinfo and pdftotext tools.
 * Refused, failed and cancelled requests must leave no output folder and must leave the inputs
 * unchanged. Where the page and the command line are held to different rules, both are run.
 */
#include "appliance/report_service.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appliance/facade.h"
#include "appliance/test_support.h"
#include "base/testing.h"
#include "mhl/create.h"

namespace tallyvane::appliance {
namespace {

namespace fs = std::filesystem;
using tallyvane::testing::ReadText;
using tallyvane::testing::WriteText;

// The card holds a.mov, notes.txt and sub/b.mov, so a recursive hashes report of it yields three
// results and a non-recursive one two.
class FacadeReports : public ::testing::Test {
 protected:
  FacadeReports() {
    WriteText(card() / "a.mov", "alpha");
    WriteText(card() / "notes.txt", "notes");
    WriteText(card() / "sub" / "b.mov", "bravo");
  }
  fs::path card() const { return box_.tmp() / "A001"; }
  fs::path out() const { return box_.tmp() / "out"; }

  // A checksum list of the card beside it, made through the facade.
  std::string ChecksumList() {
    auto made = facade_.GenerateManifest(
        {card().string(), (box_.tmp() / "A001.txt").string(), {"sha256"}, true});
    EXPECT_TRUE(made) << made.error().Message();
    return made ? made->OutputPath : "";
  }
  // Records ASC MHL history for the card's current files with default options. As a gtest ASSERT
  // in a void helper, a failure returns from this helper only, not from the calling test.
  void RecordHistory() {
    auto made = mhl::Create(base::Context::Background(), card(), {});
    ASSERT_TRUE(made) << made.error().Message();
  }
  // Goes through the facade, which holds the request to the page's rules: the output policy and
  // the hard-link refusal seen in later tests.
  base::Result<ReportResponse> Generate(ReportRequest request) {
    return facade_.GenerateReport(request);
  }

  // tmp() holds the card and the out folder. data() is the folder the error messages call
  // Tallyvane's own settings. elsewhere() lies outside every root the page's output policy allows.
  testing::Sandbox box_;
  ServiceFacade facade_;
};

// "-layout" keeps the page's columns, and "-" sends the text to standard output, which the caller
// searches for words.
std::string PdfText(const std::string &path) {
  return tallyvane::testing::Run({"/usr/bin/pdftotext", "-layout", path, "-"}).out;
}

// OutputPaths follows the order of Formats, so index 0 is the PDF, 1 the text, 2 the JSON and 3
// the CSV. Format is the first of Formats. The JSON "kind" uses longer names than Text(kind).
TEST_F(FacadeReports, EveryKindInEveryFormat) {
  std::string list = ChecksumList();
  RecordHistory();
  struct {
    ReportRequest request;
    std::string kind, json_kind, word;
  } cases[] = {
      {{.Paths = {card().string()}, .Recursive = true}, "hashes", "hash-listing", "LISTED"},
      {{.Kind = "checksums", .ManifestPath = list, .BasePath = card().string()},
       "checksums",
       "checksum-list-verification",
       "PASSED"},
      {{.Kind = "mhl", .Target = card().string()}, "mhl", "ascmhl-verification", "PASSED"},
  };
  // Details is brace-built in the order project, client, operator, note; the JSON's job.project
  // shows the first member is the project.
  for (auto &c : cases) {
    c.request.Formats = {"pdf", "txt", "json", "csv"};
    c.request.OutputFolder = out().string();
    c.request.Details = {"Dune", "Studio", "Ana", ""};
    auto r = Generate(c.request);
    ASSERT_TRUE(r) << c.kind << ": " << r.error().Message();
    EXPECT_EQ(Text(r->Kind), c.kind);
    EXPECT_EQ(r->Formats, (std::vector<std::string>{"pdf", "txt", "json", "csv"}));
    EXPECT_EQ(r->Format, "pdf");
    ASSERT_EQ(r->OutputPaths.size(), 4u);
    EXPECT_EQ(r->OutputPath, r->OutputPaths[0]);
    EXPECT_EQ(r->Verdict.Word, c.word) << c.kind;

    // Index 2 is the json file, by the order of Formats set above.
    nlohmann::json json = nlohmann::json::parse(ReadText(r->OutputPaths[2]));
    EXPECT_EQ(json["kind"], c.json_kind);
    EXPECT_EQ(json["verdict"]["word"], c.word);
    EXPECT_EQ(json["job"]["project"], "Dune");
    // A zero exit status from pdfinfo shows the file parses as a PDF.
    auto info = tallyvane::testing::Run({"/usr/bin/pdfinfo", r->OutputPaths[0]});
    EXPECT_EQ(info.status, 0) << info.err;
    std::string text = PdfText(r->OutputPaths[0]);
    EXPECT_NE(text.find(c.word), std::string::npos) << text;
    EXPECT_NE(text.find("Dune"), std::string::npos) << text;
    EXPECT_NE(ReadText(r->OutputPaths[1]).find(c.word), std::string::npos);
    EXPECT_EQ(fs::path(r->OutputPaths[3]).extension(), ".csv");
  }
}

// The padded path shows paths are trimmed before use. The report of one folder takes the folder's
// base name, A001, as its job name.
TEST_F(FacadeReports, HashesReportOfOneFolderIsNamedAfterIt) {
  auto r = Generate({.Paths = {" " + card().string() + " "},
                     .Recursive = true,
                     .Format = "json",
                     .OutputFolder = out().string()});
  ASSERT_TRUE(r) << r.error().Message();
  nlohmann::json json = nlohmann::json::parse(ReadText(r->OutputPath));
  EXPECT_EQ(json["job"]["name"], "A001");
  ASSERT_EQ(r->Results.size(), 3u);
  // The first result is the card's top-level a.mov.
  EXPECT_EQ(r->Results[0].Source, (card() / "a.mov").string());
  // No folder name is given for the root, for one folder named twice, or for a single file.
  EXPECT_EQ(singleFolderName({.Path = "/"}), "");
  EXPECT_EQ(singleFolderName({.Paths = {card().string(), card().string()}}), "");
  EXPECT_EQ(singleFolderName({.Path = (card() / "a.mov").string()}), "");
}

// A text report has no files to check. With neither Format nor Formats set, the one format is pdf.
TEST_F(FacadeReports, TextReportHasNoInputsAndTheDefaultFormatIsPdf) {
  auto r = Generate({.Text = "abc", .OutputFolder = out().string()});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Formats, std::vector<std::string>{"pdf"});
  ASSERT_EQ(r->OutputPaths.size(), 1u);
  EXPECT_EQ(fs::path(r->OutputPath).extension(), ".pdf");
  EXPECT_EQ(tallyvane::testing::Run({"/usr/bin/pdfinfo", r->OutputPath}).status, 0);
}

// Case, a leading dot and surrounding spaces are all dropped, so the three entries collapse to a
// single "pdf". The folder then holds exactly one file.
TEST_F(FacadeReports, RepeatedFormatsWriteOneFile) {
  auto r =
      Generate({.Text = "abc", .Formats = {"PDF", ".pdf", " pdf"}, .OutputFolder = out().string()});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->OutputPaths.size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(out()), fs::directory_iterator()), 1);
}

// Each request fails on its fields or its destination before anything is hashed or saved. Kind
// names are case-sensitive, sources are exclusive, and the program's data folder and its
// subfolders are refused. A folder under /etc counts as a system folder, a page output path
// outside the policy's roots is refused, and an output equal to the input file is refused. The
// docx case names no destination at all and is refused on its format alone.
TEST_F(FacadeReports, RefusedBeforeAnyWork) {
  std::string in = (card() / "notes.txt").string();
  WriteText(box_.tmp() / "one.pdf", "x");
  struct {
    ReportRequest request;
    std::string want;
  } cases[] = {
      {{.Text = "a", .Formats = {"pdf", "json"}, .OutputPath = (box_.tmp() / "r.pdf").string()},
       "one output file holds one format; choose a folder to save several "
       "formats"},
      {{.Text = "a", .Formats = {"docx"}}, "unsupported report format \"docx\""},
      {{.Kind = "Hashes", .Text = "a", .OutputFolder = out().string()},
       "unknown report kind \"Hashes\""},
      {{.Path = in, .Paths = {card().string()}, .OutputFolder = out().string()},
       "select exactly one report source: text, file, or batch"},
      {{.Path = in, .Text = "a", .OutputFolder = out().string()},
       "select exactly one report source: text or file"},
      {{.Kind = "checksums", .OutputFolder = out().string()}, "choose the checksum list to verify"},
      {{.Kind = "mhl", .OutputFolder = out().string()}, "choose the folder or .mhl file to verify"},
      {{.Text = "a", .OutputFolder = (box_.data() / "archive").string()},
       "reports cannot be saved among Tallyvane's own settings; choose another "
       "folder"},
      {{.Text = "a", .OutputFolder = box_.data().string()},
       "reports cannot be saved among Tallyvane's own settings; choose another "
       "folder"},
      {{.Text = "a", .OutputFolder = "/etc/reports"},
       "reports cannot be saved inside a system folder; choose another folder"},
      {{.Text = "a", .OutputPath = (box_.elsewhere() / "r").string()},
       "output path must be inside a Tallyvane export, user profile, or "
       "temporary directory"},
      {{.Path = in, .Format = "txt", .OutputPath = in},
       "report output cannot overwrite an input file"},
  };
  for (const auto &c : cases) {
    auto r = Generate(c.request);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // No case may create the out folder, and the input it tried to overwrite must keep its text.
  EXPECT_FALSE(fs::exists(out()));
  EXPECT_EQ(ReadText(in), "notes");
}

// The symlink sits at the card's top level, so even a non-recursive batch meets it. The whole
// report then fails with a "report incomplete:" prefix before any file is saved.
TEST_F(FacadeReports, AnUnreadableBatchItemWritesNothing) {
  fs::create_symlink(card() / "a.mov", card() / "link.mov");
  auto r = Generate({.Paths = {card().string()}, .OutputFolder = out().string()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "report incomplete: " + (card() / "link.mov").string() +
                ": source must be a regular file, not a directory or symbolic link");
  EXPECT_FALSE(fs::exists(out()));
}

// These three folder names are the exceptions to the refusal of the program's own state, for page
// requests as well.
TEST_F(FacadeReports, TheDataFoldersReportsFolderIsAccepted) {
  for (const char *name : {"Reports", "reports", "exports"}) {
    auto r = Generate({.Text = "a", .OutputFolder = (box_.data() / name).string()});
    ASSERT_TRUE(r) << name << ": " << r.error().Message();
  }
}

// With no extension typed, ".json" is appended. An extension differing only in case, ".JSON", is
// kept as typed. The command line still checks the folder, so a file in the data folder is
// refused.
TEST_F(FacadeReports, TheCommandLineTrustsTheTypedOutputFile) {
  fs::path typed = box_.elsewhere() / "report";
  auto r = WriteReport(base::Context::Background(), HashService(),
                       {.Text = "a", .Format = "json", .OutputPath = typed.string()});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->OutputPath, typed.string() + ".json");
  EXPECT_TRUE(fs::exists(typed.string() + ".json"));
  auto kept = WriteReport(base::Context::Background(), HashService(),
                          {.Text = "a", .Format = "json", .OutputPath = typed.string() + ".JSON"});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->OutputPath, typed.string() + ".JSON");
  auto state = WriteReport(base::Context::Background(), HashService(),
                           {.Text = "a", .OutputPath = (box_.data() / "r.pdf").string()});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().Message(),
            "reports cannot be saved among Tallyvane's own settings; choose "
            "another folder");
}

// Both the trusted and the page form refuse an output that names the input itself.
TEST_F(FacadeReports, AnOutputThatIsAnInputOrAHardLinkToOne) {
  std::string in = (card() / "notes.txt").string();
  for (bool trusted : {true, false}) {
    auto same = writeReport(base::Context::Background(), HashService(), trusted,
                            {.Path = in, .Format = "txt", .OutputPath = in});
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error().Message(), "report output cannot overwrite an input file");
  }
  // alias.txt becomes a second name for the same file as notes.txt. The command line refuses it as
  // an alias of the input, while the page is refused first by its rule against hard-linked output.
  fs::create_hard_link(in, card() / "alias.txt");
  auto alias =
      WriteReport(base::Context::Background(), HashService(),
                  {.Path = in, .Format = "txt", .OutputPath = (card() / "alias.txt").string()});
  ASSERT_FALSE(alias);
  EXPECT_EQ(alias.error().Message(), "report output aliases an input file");
  auto page =
      Generate({.Path = in, .Format = "txt", .OutputPath = (card() / "alias.txt").string()});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().Message(),
            "hardlinked files are not allowed for Tallyvane output or state");
  EXPECT_EQ(ReadText(in), "notes");
}

// Every file a report checked is off limits as its output, under both forms. For mhl that means
// any file in the target folder, and for checksums the listed files under BasePath. With no
// BasePath the list itself is refused. For a recursive hashes report it means files in subfolders,
// and a path spelled with "." and a trailing separator still resolves to the card.
TEST_F(FacadeReports, NoReportReplacesAFileItHasJustChecked) {
  fs::path notes = card() / "notes.txt";
  fs::path sub = card() / "sub" / "c.txt";
  WriteText(sub, "charlie");
  std::string list = ChecksumList();
  RecordHistory();
  struct {
    ReportRequest request;
    fs::path output;
  } refused[] = {
      {{.Kind = "mhl", .Target = card().string()}, notes},
      {{.Kind = "mhl", .Target = card().string()}, card() / "ascmhl" / "x.txt"},
      {{.Kind = "checksums", .ManifestPath = list, .BasePath = card().string()}, notes},
      {{.Kind = "checksums", .ManifestPath = list, .BasePath = card().string()}, sub},
      {{.Kind = "checksums", .ManifestPath = list}, list},
      {{.Paths = {card().string()}, .Recursive = true}, sub},
      {{.Paths = {(box_.tmp() / "." / "A001" / "").string()}, .Recursive = true}, notes},
  };
  // x.txt is written after the history was recorded, so it is not among the recorded files. An
  // output onto it is refused all the same.
  WriteText(card() / "ascmhl" / "x.txt", "x");
  for (auto &c : refused) {
    c.request.Format = "txt";
    c.request.OutputPath = c.output.string();
    for (bool trusted : {true, false}) {
      auto r = writeReport(base::Context::Background(), HashService(), trusted, c.request);
      ASSERT_FALSE(r) << c.output << " " << c.request.Kind << " " << trusted;
      EXPECT_EQ(r.error().Message(), "report output cannot overwrite an input file") << c.output;
    }
  }
  EXPECT_EQ(ReadText(notes), "notes");
  EXPECT_EQ(ReadText(sub), "charlie");

  // Files the report did not check may be written, also inside the folder.
  WriteText(card() / "sub" / "old.txt", "old");
  struct {
    ReportRequest request;
    fs::path output;
  } accepted[] = {
      {{.Kind = "mhl", .Target = card().string()}, card() / "report.txt"},
      {{.Kind = "checksums", .ManifestPath = list, .BasePath = card().string()},
       card() / "sub" / "old.txt"},
      {{.Paths = {card().string()}, .Recursive = false}, sub},
  };
  for (auto &c : accepted) {
    c.request.Format = "txt";
    c.request.OutputPath = c.output.string();
    // The command-line form saves these reports into the card, so later assertions must not expect
    // the card unchanged.
    auto r = WriteReport(base::Context::Background(), HashService(), c.request);
    ASSERT_TRUE(r) << c.output << ": " << r.error().Message();
  }
}

// a.mov is changed after both the list and the history were made. Both verifications must still
// save a report, with the outcome "failed" in the response and in the JSON.
TEST_F(FacadeReports, AFailedVerificationIsStillReported) {
  std::string list = ChecksumList();
  RecordHistory();
  WriteText(card() / "a.mov", "ALPHA");
  auto checksums = Generate({.Kind = "checksums",
                             .ManifestPath = list,
                             .Format = "json",
                             .OutputFolder = out().string()});
  ASSERT_TRUE(checksums) << checksums.error().Message();
  EXPECT_EQ(checksums->Verdict.Outcome, "failed");
  // The spaces around " mhl " are trimmed before the kind is matched.
  auto history = Generate({.Kind = " mhl ",
                           .Target = card().string(),
                           .Format = "json",
                           .OutputFolder = out().string()});
  ASSERT_TRUE(history) << history.error().Message();
  EXPECT_EQ(history->Kind, ReportKind::MHL);
  EXPECT_EQ(history->Verdict.Outcome, "failed");
  nlohmann::json json = nlohmann::json::parse(ReadText(history->OutputPath));
  EXPECT_EQ(json["verdict"]["outcome"], "failed");
}

// The fourth argument of the progress callback marks progress of the whole job. The test needs at
// least one such call during an mhl verification, handed on through mhlProgress.
TEST_F(FacadeReports, ProgressOfAnMHLVerificationCoversTheWholeJob) {
  RecordHistory();
  bool whole = false;
  base::Context ctx = withOperationProgress(
      base::Context::Background(),
      [&](const std::string &, int64_t, int64_t, bool w) { whole = whole || w; });
  auto r = facade_.GenerateReportContext(
      ctx, {.Kind = "mhl", .Target = card().string(), .OutputFolder = out().string()});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(whole);
}

// The 200000-byte file keeps hashing going long enough for a progress callback. That first
// callback cancels, and the cancelled report must save nothing, so the out folder is never
// created.
TEST_F(FacadeReports, CancelledWhileHashingSavesNothing) {
  WriteText(card() / "big.mov", tallyvane::testing::RandomText(200000, 5));
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  base::Context with = withOperationProgress(
      ctx, [cancel = cancel](const std::string &, int64_t, int64_t, bool) { cancel(); });
  auto r = facade_.GenerateReportContext(
      with, {.Paths = {card().string()}, .Recursive = true, .OutputFolder = out().string()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  EXPECT_FALSE(fs::exists(out()));
}

// Each kind's text parses back to the kind, with or without surrounding whitespace. Blank text
// means hashes, while any change of case or spelling gives none.
TEST(ReportKinds, OneTextPerKind) {
  const std::pair<ReportKind, const char *> kinds[] = {{ReportKind::Hashes, "hashes"},
                                                       {ReportKind::Checksums, "checksums"},
                                                       {ReportKind::MHL, "mhl"}};
  for (const auto &[kind, text] : kinds) {
    EXPECT_EQ(Text(kind), text);
    EXPECT_EQ(ParseReportKind(text), kind);
    EXPECT_EQ(ParseReportKind(std::string(" ") + text + "\t"), kind);
  }
  EXPECT_EQ(ParseReportKind(""), ReportKind::Hashes);
  EXPECT_EQ(ParseReportKind("  "), ReportKind::Hashes);
  for (const char *other : {"Hashes", "MHL", "checksum", "pdf"})
    EXPECT_EQ(ParseReportKind(other), std::nullopt) << other;
}

// A default GeneratedAt prints as the Unix epoch, and empty Results still writes an empty list.
// The verdict's fourth, empty member adds no key to the output.
TEST(ReportResponseJson, KeysInOrder) {
  ReportResponse r;
  r.Kind = ReportKind::Hashes;
  r.OutputPath = "/r.pdf";
  r.OutputPaths = {"/r.pdf"};
  r.Format = "pdf";
  r.Formats = {"pdf"};
  r.Verdict = {"listed", "LISTED", "Checksums listed", {}};
  base::JsonWriter w;
  WriteJson(w, r);
  EXPECT_EQ(w.str(),
            "{\"kind\":\"hashes\",\"outputPath\":\"/r.pdf\",\"outputPaths\":[\"/"
            "r.pdf\"],"
            "\"format\":\"pdf\",\"formats\":[\"pdf\"],\"verdict\":{\"outcome\":"
            "\"listed\","
            "\"word\":\"LISTED\",\"headline\":\"Checksums listed\"},\"results\":[],"
            "\"generatedAt\":\"1970-01-01T00:00:00Z\"}");
}

}  // namespace
}  // namespace tallyvane::appliance
