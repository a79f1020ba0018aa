/*
 * Tests the text, CSV and JSON writers byte for byte on a copy report built by `FromCopy` and on
 * small reports from `newReport`. Each helper writes into a string sink and marks the test failed
 * if the write fails. Several tests hand the output to Python so an independent reader confirms
 * the lines, columns, cells or JSON. Others pin how names that could forge lines, run as
 * spreadsheet formulas or are not UTF-8 get quoted or escaped, and that a failing sink stops a
 * writer after its one buffered write.
 */
#include "reports/writers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json_read.h"
#include "base/testing.h"
#include "reports/copy_report.h"
#include "reports/test_support.h"

namespace tallyvane::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::utc;
using testing::utcDetails;
using Strings = std::vector<std::string>;

// The times are 2 min 5 s apart, which the text report shows as "2 min 05 s".
const Details kWrittenDetails = utcDetails(utc(2024, 3, 1, 9, 0, 0), utc(2024, 3, 1, 9, 2, 5));

// The written text is returned even when the write failed; only the expectation records the
// failure.
std::string text(const Report& r) {
  std::string out;
  auto st = WriteText(StringSink(out), r);
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}
std::string csv(const Report& r) {
  std::string out;
  auto st = WriteCSV(StringSink(out), r);
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}
std::string json(const Report& r) {
  std::string out;
  auto st = WriteJSON(StringSink(out), r);
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}

// A copy of two files to two destinations, one file failed on the second.
Report copyReport() {
  transfer::Result r;
  r.Sources = {"/card/A001"};
  r.Algorithms = {"xxh128"};
  // The folder entry lists /d2 as holding an earlier copy, which the text shows as "Continued an
  // earlier copy on: /d2".
  r.Folders = {{"/card/A001", "A001", 0, {"/d2"}}};
  // 1,536,000 bytes is shown as 1.54 MB, so sizes use decimal megabytes rounded to two places.
  r.Records = {{"A001/a.mov", 1536000, {{"xxh128", "00ff"}}}, {"A001/b.mov", 1, {{"xxh128", "11"}}}};
  r.Bytes = 1536001;
  r.Files = r.PlannedFiles = 2;
  r.Destinations = {{.Root = "/d1", .Copied = 2, .Verified = 2,
                     .MHLGeneration = {"A001/ascmhl/0001_A001.mhl"}},
                    {.Root = "/d2", .Copied = 1, .Verified = 1, .Failed = 1,
                     .MHLNotWritten = {"A001: ASC MHL was not written because 1 file(s) failed."}}};
  r.Issues = {{"A001/b.mov", "/d2", "read-back differs"}};
  r.Skipped = {"A001/.DS_Store"};
  Details d = kWrittenDetails;
  d.StudioName = "North Post";
  return FromCopy(&r, std::nullopt, d);
}

// Errors quote the input as given, untrimmed and in its own case, so "..pdf" and a name holding a
// line feed are shown through Quote.
TEST(ParseFormat, NamesAndErrors) {
  EXPECT_EQ(*ParseFormat(".PDF"), "pdf");
  EXPECT_EQ(*ParseFormat(" json "), "json");
  EXPECT_EQ(*ParseFormat("Text"), "txt");
  EXPECT_EQ(*ParseFormat("csv"), "csv");
  EXPECT_EQ(*ParseFormat(".txt"), "txt");
  for (const char* bad : {"xlsx", "", "..pdf", "p\ndf"}) {
    auto f = ParseFormat(bad);
    ASSERT_FALSE(f) << bad;
    EXPECT_EQ(f.error().Message(), "unsupported report format " + base::Quote(bad));
  }
  EXPECT_EQ(ParseFormat("xlsx").error().Message(), "unsupported report format \"xlsx\"");
}

// Sections come in a fixed order, each heading underlined by a rule its own length, labels padded
// so a section's values share one column, and every line ends in CRLF.
TEST(WriteText, WholeCopyReport) {
  Report r = copyReport();
  EXPECT_EQ(text(r),
            "Tallyvane verified copy report\r\n"
            "==============================\r\n"
            "Studio: North Post\r\n"
            "\r\n"
            "FAILED: 1 of 2 files FAILED on destination /d2\r\n"
            "  - /d2: 1 file FAILED.\r\n"
            "  - ASC MHL was NOT written for A001 on /d2 because 1 file(s) failed.\r\n"
            "  - Every copy was read back from the drive with the operating system's file cache "
            "bypassed.\r\n"
            "\r\n"
            "Job\r\n"
            "---\r\n"
            "  Job:       A001\r\n"
            "  Started:   2024-03-01 09:00:00 UTC+00:00\r\n"
            "  Completed: 2024-03-01 09:02:05 UTC+00:00\r\n"
            "  Tool:      Tallyvane 1.0.0\r\n"
            "  Report ID: " + r.Job.ID + "\r\n"
            "\r\n"
            "Totals\r\n"
            "------\r\n"
            "  Files:                         2\r\n"
            "  Verified on every destination: 1\r\n"
            "  Failed:                        1\r\n"
            "  Total size:                    1.54 MB (1,536,001 bytes)\r\n"
            "  Destinations:                  2\r\n"
            "  Hash types:                    XXH128\r\n"
            "  Duration:                      2 min 05 s\r\n"
            "  Problems:                      1 failure, 0 warnings\r\n"
            "\r\n"
            "Sources\r\n"
            "-------\r\n"
            "  /card/A001\r\n"
            "    Copied as: A001\r\n"
            "    Continued an earlier copy on: /d2\r\n"
            "\r\n"
            "Destinations\r\n"
            "------------\r\n"
            "  /d1  [PASSED]\r\n"
            "    Copied 2, already there 0, verified 2, failed 0\r\n"
            "    ASC MHL: written\r\n"
            "      written: A001/ascmhl/0001_A001.mhl\r\n"
            "    Read-back: Read back from the drive with the operating system's file cache "
            "bypassed\r\n"
            "  /d2  [FAILED]\r\n"
            "    Copied 1, already there 0, verified 1, failed 1\r\n"
            "    ASC MHL: NOT WRITTEN\r\n"
            "      A001: not written because 1 file(s) failed.\r\n"
            "    Read-back: Read back from the drive with the operating system's file cache "
            "bypassed\r\n"
            "\r\n"
            "Problems (1 failure, 0 warnings)\r\n"
            "--------------------------------\r\n"
            "  1. FAILED: A001/b.mov\r\n"
            "     Destination: /d2\r\n"
            "     read-back differs\r\n"
            "\r\n"
            "Notes\r\n"
            "-----\r\n"
            "  - Skipped in the source: A001/.DS_Store\r\n"
            "\r\n"
            "Files (2)\r\n"
            "---------\r\n"
            "  1. A001/a.mov\r\n"
            "     OK  1.54 MB (1,536,000 bytes)\r\n"
            "     XXH128: 00ff\r\n"
            "  2. A001/b.mov\r\n"
            "     FAILED  1 byte\r\n"
            "     XXH128: 11\r\n"
            "\r\n"
            "Scope\r\n"
            "-----\r\n"
            "  " + r.Scope + "\r\n");
}

TEST(WriteText, EmptyListsAndExtraFields) {
  // An empty report still prints its Problems and Files sections with their "none" sentences, and
  // a Details section appears once fields are set.
  Report r = newReport(kMHLVerification, "ASC MHL verification report", {}, kWrittenDetails, {});
  // Padding counts characters, not bytes: "Größe" is five characters, so it gets eleven spaces to
  // line up with "Verified folder:".
  r.Fields = {{"Verified folder", "/a"}, {"Größe", "1"}};
  r.Scope = "scope";
  r.finish("x");
  std::string out = text(r);
  EXPECT_NE(out.find("\r\nDetails\r\n-------\r\n  Verified folder: /a\r\n  Größe:           1\r\n"),
            std::string::npos);
  // The rule is 33 dashes, the length of "Problems (0 failures, 0 warnings)".
  EXPECT_NE(out.find("Problems (0 failures, 0 warnings)\r\n" + std::string(33, '-') + "\r\n"
                     "  No problems were found.\r\n"),
            std::string::npos);
  EXPECT_TRUE(out.ends_with("Files (0)\r\n---------\r\n  No files.\r\n\r\nScope\r\n-----\r\n"
                            "  scope\r\n"));
  EXPECT_TRUE(out.starts_with("Tallyvane ASC MHL verification report\r\n====="));
}

// Names holding CR, LF or bytes that are not UTF-8 are written quoted with escapes, so none can
// start a forged line and no bare CR or LF reaches the output.
TEST(WriteText, EveryLineEndsInCRLFAndNamesCannotStartLines) {
  Report r = copyReport();
  r.Files[0].Path = "A001/evil\r\nFAILED: forged.mov";
  r.Problems[0].Problem = "bad\nname";
  r.Notes.push_back(std::string("bytes \xff\xfe"));
  std::string out = text(r);
  EXPECT_FALSE(out.starts_with("\xEF\xBB\xBF"));
  size_t lines = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      ++lines;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(out[i - 1], '\r') << "at byte " << i;
    }
    if (out[i] == '\r') {
      EXPECT_EQ(out[i + 1], '\n') << "at byte " << i;
    }
  }
  EXPECT_GT(lines, 40u);
  EXPECT_TRUE(out.ends_with("\r\n"));
  EXPECT_EQ(out.find("\r\nFAILED: forged.mov"), std::string::npos);
  // The quoted form shows CR and LF as \r and \n inside double quotes.
  EXPECT_NE(out.find(R"(  1. "A001/evil\r\nFAILED: forged.mov")"), std::string::npos);
  EXPECT_NE(out.find(R"(     "bad\nname")"), std::string::npos);
  // Invalid bytes in a note appear as \x escapes inside quotes.
  EXPECT_NE(out.find(R"(  - "bytes \xff\xfe")"), std::string::npos);
}

// Line and paragraph separators, next line, and direction overrides and isolates force a name into
// its quoted form with lower-case hex escapes; other non-ASCII text, such as Japanese, is written
// as it is.
TEST(WriteText, SeparatorsAndDirectionOverridesAreEscaped) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"a\u2028FAILED: b.mov", R"("a\u2028FAILED: b.mov")"},
      {"a\u2029b", R"("a\u2029b")"},
      {"a\u0085b", R"("a\u0085b")"},
      {"invoice\u202Evom.exe", R"("invoice\u202evom.exe")"},
      {"x\u202Ay", R"("x\u202ay")"},
      {"x\u2066y\u2069", R"("x\u2066y\u2069")"},
      {"東京 撮影.mov", "東京 撮影.mov"},
  };
  for (const auto& c : cases) {
    Report r = copyReport();
    r.Files[0].Path = c.name;
    std::string out = text(r);
    EXPECT_NE(out.find("  1. " + c.shown + "\r\n"), std::string::npos) << c.shown;
    EXPECT_EQ(out.find("\u2028"), std::string::npos);
    EXPECT_EQ(out.find("\u202E"), std::string::npos);
  }
}

// The tool name goes first unless the title already starts with it; titles are trimmed, and after
// a tool name a capitalised first word is lower-cased, even beyond ASCII ("Émile" to "émile"),
// while "ASC" and a lone "X" stay.
TEST(TextTitle, ToolAndTitle) {
  const struct {
    const char* tool;
    const char* title;
    const char* want;
  } cases[] = {
      {"Tallyvane", "Verified copy report", "Tallyvane verified copy report"},
      {"Tallyvane", "ASC MHL verification report", "Tallyvane ASC MHL verification report"},
      {"Tallyvane", "Tallyvane report", "Tallyvane report"},
      {"", " Checksum report ", "Checksum report"},
      {"Tool", "", "Tool"},
      {"Tool", "X", "Tool X"},
      {"Tool", "Émile report", "Tool émile report"},
  };
  for (const auto& c : cases) EXPECT_EQ(textTitle(c.tool, c.title), c.want) << c.title;
}

// The "=" rule counts characters, not bytes: six katakana, a space and "prüfsummen" make 17.
TEST(WriteText, RulesAsLongAsHeadingsInCharacters) {
  Details d = kWrittenDetails;
  d.ToolName = "タリーベイン";
  Report r = newReport(kHashListing, "Prüfsummen", {}, d, {});
  r.finish("x");
  std::string out = text(r);
  EXPECT_TRUE(out.starts_with("タリーベイン prüfsummen\r\n" + std::string(17, '=') + "\r\n"))
      << out.substr(0, 80);
}

// Every label row of a section starts its value at the same character.
TEST(WriteText, ColumnsStayAlignedWithJapaneseAndCombiningMarks) {
  Details d = kWrittenDetails;
  d.JobName = "撮影日 東京";
  d.Operator = "Zoë with combining e\xCC\x88";  // e + U+0308
  Report r = newReport(kChecksumListVerification, "Checksum list verification report", {}, d, {});
  // A decomposed accent in a label and Japanese in a value must not move the value column.
  r.Fields = {{"Checksum list", "/lists/東京.md5"}, {"Ve\xCC\x81rified folder", "/a"}};
  r.Scope = "s";
  r.finish("x");
  tallyvane::testing::TempDir tmp;
  fs::path file = tmp / "report.txt";
  tallyvane::testing::WriteText(file, text(r));
  // The script groups consecutive label rows and prints how many distinct value columns each group
  // has, measuring label, colon and padding in Python code points, so the writer's padding must
  // count the same way.
  auto run = tallyvane::testing::Run(
      {"/usr/bin/python3", "-c",
       "import sys\n"
       "text = open(sys.argv[1], encoding='utf-8', newline='').read()\n"
       "assert '\\n' not in text.replace('\\r\\n', '')\n"
       "groups, cols = [], None\n"
       "for line in text.split('\\r\\n'):\n"
       "    if line.startswith('  ') and ': ' in line and not line.startswith('   '):\n"
       "        label, rest = line.split(':', 1)\n"
       "        col = len(label) + 1 + len(rest) - len(rest.lstrip(' '))\n"
       "        if cols is None: cols = set(); groups.append(cols)\n"
       "        cols.add(col)\n"
       "    else:\n"
       "        cols = None\n"
       "print(' '.join(str(len(g)) for g in groups))\n",
       file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1 1 1\n") << "job, totals and details each have one value column";
}

// The CSV opens with the UTF-8 byte-order mark and two-cell key rows; further down, each table
// follows an empty row and starts with its header row.
TEST(WriteCSV, ByteLevelStartAndRows) {
  Report r = copyReport();
  std::string out = csv(r);
  EXPECT_TRUE(out.starts_with("\xEF\xBB\xBF\"Report\",\"Verified copy report\"\r\n"
                              "\"Studio\",\"North Post\"\r\n\"Verdict\",\"FAILED\"\r\n"));
  EXPECT_NE(out.find("\r\n\"Source\",\"/card/A001\",\"A001\"\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\n\r\n\"Destination\",\"Result\",\"Copied\",\"Already there\","
                     "\"Verified\",\"Failed\",\"ASC MHL\",\"Read-back\"\r\n"
                     "\"/d1\",\"PASSED\",\"2\",\"0\",\"2\",\"0\",\"written; written: "
                     "A001/ascmhl/0001_A001.mhl\",\"Read back from the drive with the operating "
                     "system's file cache bypassed\"\r\n"
                     "\"/d2\",\"FAILED\",\"1\",\"0\",\"1\",\"1\",\"NOT WRITTEN; A001: not written "
                     "because 1 file(s) failed.\","),
            std::string::npos);
  EXPECT_NE(out.find("\r\n\r\n\"Problem\",\"Path\",\"Destination\",\"Description\"\r\n"
                     "\"FAILED\",\"A001/b.mov\",\"/d2\",\"read-back differs\"\r\n"),
            std::string::npos);
  EXPECT_TRUE(out.ends_with("\r\n\r\n\"Path\",\"Size (bytes)\",\"Status\",\"XXH128\"\r\n"
                            "\"A001/a.mov\",\"1536000\",\"OK\",\"00ff\"\r\n"
                            "\"A001/b.mov\",\"1\",\"FAILED\",\"11\"\r\n"));
}

// A leading =, +, -, @, tab or CR, in ASCII or full-width form, gets an apostrophe inside the
// quotes; a leading apostrophe and an "=" later in the cell are left alone, and inner quotes are
// doubled.
TEST(WriteCSV, FormulaGuardAndQuotes) {
  const struct {
    const char* path;
    const char* cell;
  } cases[] = {
      {"=cmd", "\"'=cmd\""},          {"+1", "\"'+1\""},
      {"-2", "\"'-2\""},              {"@sum", "\"'@sum\""},
      {"\tx", "\"'\tx\""},            {"\rx", "\"'\rx\""},
      {"＝cmd", "\"'＝cmd\""},        {"＋1", "\"'＋1\""},
      {"－1", "\"'－1\""},            {"＠x", "\"'＠x\""},
      {"'quoted", "\"'quoted\""},     {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
  };
  for (const auto& c : cases) {
    Report r = newReport(kHashListing, "Checksum report", {}, kWrittenDetails, {});
    r.Files = {{c.path, 1, "listed", {}}};
    r.finish("x");
    std::string out = csv(r);
    EXPECT_NE(out.find("\r\n" + std::string(c.cell) + ",\"1\",\"listed\"\r\n"), std::string::npos)
        << c.path;
  }
}

// Hash columns follow the totals' algorithm order; a hash under any other algorithm goes into an
// extra cell as "name: digest", and a missing size or hash is an empty cell. With no problems the
// problem header still appears, but with no destinations the destination table is left out.
TEST(WriteCSV, NoProblemsNoDestinationsAndExtraHashCells) {
  Report r = newReport(kHashListing, "Checksum report", {}, kWrittenDetails, {});
  r.Totals.Algorithms = Strings{"SHA-256", "MD5"};
  r.Files = {{"a", 1, "listed", {{"MD5", "m"}, {"C4", "c"}, {"SHA-256", "s"}}},
             {"b", std::nullopt, "warning", {}}};
  r.finish("x");
  std::string out = csv(r);
  EXPECT_EQ(out.find("\"Destination\",\"Result\""), std::string::npos);
  EXPECT_NE(out.find("run them; the JSON and text reports hold the exact names.\"\r\n\r\n"
                     "\"Problem\",\"Path\",\"Destination\",\"Description\"\r\n\r\n"
                     "\"Path\",\"Size (bytes)\",\"Status\",\"SHA-256\",\"MD5\"\r\n"
                     "\"a\",\"1\",\"listed\",\"s\",\"m\",\"C4: c\"\r\n"
                     "\"b\",\"\",\"WARNING\",\"\",\"\"\r\n"),
            std::string::npos);
}

// Python's csv module must read the path with quotes, a comma and CRLF back as one cell, unguarded
// since it starts with a letter, and the note starting with "@" must come back with its
// apostrophe.
TEST(WriteCSV, PythonReadsTheSameCells) {
  Report r = copyReport();
  r.Files[0].Path = "A001/=HYPERLINK(\"x\"),\r\nline.mov";
  r.Notes.push_back("@note, with \"quotes\"");
  tallyvane::testing::TempDir tmp;
  fs::path file = tmp / "report.csv";
  tallyvane::testing::WriteText(file, csv(r));
  auto run = tallyvane::testing::Run(
      {"/usr/bin/python3", "-c",
       "import csv, json, sys\n"
       "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
       "    print(json.dumps(list(csv.reader(f))))\n",
       file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  auto rows = base::ParseJson(run.out);
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ((*rows)[0], (Strings{"Report", "Verified copy report"}));
  int fileRows = 0, noteRows = 0;
  for (const auto& row : *rows) {
    if (row.empty()) continue;
    if (row[0] == "A001/=HYPERLINK(\"x\"),\r\nline.mov") {
      ++fileRows;
      EXPECT_EQ(row, (Strings{"A001/=HYPERLINK(\"x\"),\r\nline.mov", "1536000", "OK", "00ff"}));
    }
    if (row == Strings{"Note", "'@note, with \"quotes\""}) ++noteRows;
  }
  EXPECT_EQ(fileRows, 1) << "a path starting with a letter is kept as it is";
  EXPECT_EQ(noteRows, 1) << "a note starting with @ is guarded";
}

// HTML characters stay raw in the JSON, the schema name and version come first, and Python's
// json.tool must accept the whole file.
TEST(WriteJSON, StartAndIndependentReader) {
  Report r = copyReport();
  r.Job.Name = "<A&B>";
  std::string out = json(r);
  EXPECT_TRUE(out.starts_with("{\n  \"schema\": \"tallyvane-report\",\n  \"schemaVersion\": 2,\n"));
  EXPECT_TRUE(out.ends_with("}\n"));
  EXPECT_NE(out.find("\"name\": \"<A&B>\""), std::string::npos);
  tallyvane::testing::TempDir tmp;
  fs::path file = tmp / "report.json";
  tallyvane::testing::WriteText(file, out);
  auto run = tallyvane::testing::Run({"/usr/bin/python3", "-m", "json.tool", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"headline\": \"1 of 2 files FAILED on destination /d2\""),
            std::string::npos);
}

// finish adds one warning per name that is not valid UTF-8; every writer still emits valid UTF-8
// with no replacement characters, showing such names quoted with \x escapes so the two names stay
// distinct.
TEST(Writers, NamesThatAreNotUTF8StayDistinctAndCarryAProblem) {
  Report r = newReport(kHashListing, "Checksum report", {}, kWrittenDetails, {});
  r.Totals.Algorithms = Strings{"SHA-256"};
  r.Files = {{std::string("card/a\xff.mov"), 1, "listed", {{"SHA-256", "s1"}}},
             {std::string("card/a\xfe.mov"), 1, "listed", {{"SHA-256", "s2"}}},
             {"card/b.mov", 1, "listed", {{"SHA-256", "s3"}}}};
  r.finish("x");
  ASSERT_EQ(r.Problems.size(), 2u);
  EXPECT_EQ(r.Problems[0].Problem, "file name is not valid UTF-8");
  EXPECT_EQ(r.Problems[0].Severity, "warning");
  EXPECT_EQ(r.Totals.Warnings, 2);

  std::string j = json(r);
  EXPECT_TRUE(base::ValidUTF8(j));
  EXPECT_EQ(j.find("\\ufffd"), std::string::npos);
  auto parsed = base::ParseJson(j);
  ASSERT_TRUE(parsed) << parsed.error().Message();
  // In JSON the backslash of the escape is itself escaped.
  EXPECT_EQ((*parsed)["files"][0]["path"], "\"card/a\\xff.mov\"");
  EXPECT_EQ((*parsed)["files"][1]["path"], "\"card/a\\xfe.mov\"");
  EXPECT_EQ((*parsed)["files"][2]["path"], "card/b.mov");
  EXPECT_EQ((*parsed)["problems"][1]["path"], "\"card/a\\xfe.mov\"");

  std::string c = csv(r);
  EXPECT_TRUE(base::ValidUTF8(c));
  EXPECT_EQ(c.find("\uFFFD"), std::string::npos);
  // In CSV the quotes of the escaped form are doubled inside the quoted cell.
  EXPECT_NE(c.find(R"("""card/a\xff.mov""","1","listed","s1")"), std::string::npos) << c;
  EXPECT_NE(c.find(R"("""card/a\xfe.mov""","1","listed","s2")"), std::string::npos) << c;
  // The problem row's destination cell is empty for a listing.
  EXPECT_NE(c.find(R"("WARNING","""card/a\xff.mov""","","file name is not valid UTF-8")"),
            std::string::npos);

  std::string t = text(r);
  EXPECT_TRUE(base::ValidUTF8(t));
  EXPECT_NE(t.find(R"(  1. WARNING: "card/a\xff.mov")"), std::string::npos) << t;
}

// Each writer hands its buffered output to the sink once and returns the sink's error unchanged.
TEST(Writers, AFailedWriteSurfacesAtTheEnd) {
  Report r = copyReport();
  int calls = 0;
  Sink failing = [&calls](std::string_view) -> base::Status {
    ++calls;
    return base::Fail("write report.txt: no space left on device");
  };
  for (auto writer : {reports::WriteText, reports::WriteCSV, reports::WriteJSON}) {
    calls = 0;
    auto st = writer(failing, r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "write report.txt: no space left on device");
    EXPECT_EQ(calls, 1) << "one buffered write, nothing after the failure";
  }
}

// With an 8-byte buffer, "abc" and "defgh" fill it and go out as one call, the 10-byte write goes
// out in a call of its own, and Flush sends "xy": three calls in all, with the bytes in order.
TEST(BufferedSink, PassesLargeWritesInOrder) {
  std::string out;
  Sink sink = StringSink(out);
  int calls = 0;
  Sink counting = [&](std::string_view b) {
    ++calls;
    return sink(b);
  };
  bufferedSink b(counting, 8);
  b.Write("abc");
  b.Write("defgh");
  b.Write("0123456789");
  b.Write("xy");
  ASSERT_TRUE(b.Flush());
  EXPECT_EQ(out, "abcdefgh0123456789xy");
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace tallyvane::reports
