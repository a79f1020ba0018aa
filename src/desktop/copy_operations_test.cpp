// The copy, mhlCreate and mhlVerify operations run through the dispatcher on
// real folders, and the About screen's AppInfo.
#include "desktop/copy_operations.h"

#include <filesystem>

#include "base/testing.h"
#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Desk;

// Builds a card A001 with a 200000-byte clip in CLIPS and a small notes file, plus an empty
// destination, all under the sandbox's "elsewhere". The reports folder is only named, not created,
// so tests can tell whether saving a report made it.
struct Folders {
  fs::path card, dst, reports;
  explicit Folders(const fs::path& root)
      : card(root / "elsewhere" / "A001"), dst(root / "elsewhere" / "dst"),
        reports(root / "elsewhere" / "reports") {
    fs::create_directories(card / "CLIPS");
    fs::create_directories(dst);
    tallyvane::testing::WriteText(card / "CLIPS" / "C001.MOV", std::string(200000, 'a'));
    tallyvane::testing::WriteText(card / "notes.txt", "take 1\n");
  }
};

// The StartOperation argument: the kind, then the request under that same key, with MHL writing on
// and reports sent to f.reports.
json copyRequest(const Folders& f, json algorithms) {
  return {{"kind", "copy"},
          {"copy",
           {{"sources", {f.card.string()}},
            {"destinations", {f.dst.string()}},
            {"algorithms", algorithms},
            {"writeMhl", true},
            {"details", {{"project", "Feature"}, {"operator", "Ana"}}},
            {"reportFolder", f.reports.string()}}}};
}

class CopyOperation : public ::testing::Test {};

TEST_F(CopyOperation, CompletesWithPdfAndJsonReports) {
  Desk desk;
  Folders f(desk.sandbox().root());
  json s = desk.waitEnded(desk.start(copyRequest(f, {"XXH64", "sha256"}))["id"]);
  ASSERT_EQ(s["state"], "completed") << s.dump();
  json copy = s["result"]["copy"];
  // Algorithms given as "XXH64" come back lower-cased with their order kept, and the two files are
  // C001.MOV and notes.txt.
  EXPECT_EQ(copy["algorithms"], json({"xxh64", "sha256"}));
  EXPECT_EQ(copy["valid"], true);
  EXPECT_EQ(copy["files"], 2);
  // Two saved paths, PDF first and then JSON, and reportPath repeats the first.
  ASSERT_EQ(copy["reportPaths"].size(), 2u) << copy.dump();
  EXPECT_EQ(copy["reportPath"], copy["reportPaths"][0]);
  EXPECT_FALSE(copy.contains("reportError"));
  fs::path pdf = copy["reportPaths"][0].get<std::string>();
  fs::path js = copy["reportPaths"][1].get<std::string>();
  EXPECT_EQ(pdf.extension(), ".pdf");
  EXPECT_EQ(js.extension(), ".json");
  EXPECT_EQ(pdf.parent_path(), f.reports);
  // A zero exit from pdfinfo means the PDF could be read; the test needs /usr/bin/pdfinfo
  // installed.
  auto info = tallyvane::testing::Run({"/usr/bin/pdfinfo", pdf.string()});
  EXPECT_EQ(info.status, 0) << info.err;
  auto report = json::parse(tallyvane::testing::ReadText(js));
  EXPECT_TRUE(report.is_object());
  // The copy lands under the card folder's own name, A001, inside the destination.
  EXPECT_TRUE(fs::exists(f.dst / "A001" / "CLIPS" / "C001.MOV"));
  // The generation the copy recorded verifies with the command line.
  auto cli = tallyvane::testing::Run(
      {tallyvane::testing::BuiltProgram("tallyvane-cli").string(), "mhl", "verify",
       (f.dst / "A001").string()});
  EXPECT_EQ(cli.status, 0) << cli.out << cli.err;
}

TEST_F(CopyOperation, UnknownAlgorithmCopiesNothingAndWritesNoReport) {
  Desk desk;
  Folders f(desk.sandbox().root());
  // "xxh64" parses but "nope" does not, so the operation fails at work time. The empty destination
  // and the missing reports folder show that the failure came before both the copy and the report.
  json s = desk.waitEnded(desk.start(copyRequest(f, {"xxh64", "nope"}))["id"]);
  EXPECT_EQ(s["state"], "failed");
  EXPECT_EQ(s["error"], "unsupported hash algorithm \"nope\"");
  EXPECT_TRUE(fs::is_empty(f.dst));
  EXPECT_FALSE(fs::exists(f.reports));
}

TEST_F(CopyOperation, CancelledCopyPointsAtItsReport) {
  std::atomic<bool> entered{false};
  Engines engines;
  // The fake engine signals that it has started, loops until the context is done, then returns a
  // partial cancelled result with the context's error. This lets the test cancel only while the
  // copy is really running.
  engines.copy = [&entered](const base::Context& ctx, transfer::Request r) {
    entered = true;
    while (!ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto partial = std::make_shared<transfer::Result>();
    partial->Sources = r.Sources;
    partial->Cancelled = true;
    return transfer::CopyOutcome{partial, *ctx.Err()};
  };
  Desk desk(true, {}, std::move(engines));
  Folders f(desk.sandbox().root());
  std::string id = desk.start(copyRequest(f, {"xxh64"}))["id"];
  while (!entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  desk.ok("CancelOperation", {id});
  json s = desk.waitEnded(id);
  EXPECT_EQ(s["state"], "cancelled");
  // A cancelled copy carries no result; its error message ends with the report's path after the
  // fixed marker.
  EXPECT_FALSE(s.contains("result"));
  std::string err = s["error"];
  size_t at = err.find(". The report is at ");
  ASSERT_NE(at, std::string::npos) << s.dump();
  fs::path report = err.substr(at + std::string(". The report is at ").size());
  EXPECT_EQ(report.extension(), ".pdf");
  EXPECT_TRUE(fs::is_regular_file(report)) << report;
}

TEST_F(CopyOperation, ReportFolderThatIsAFile) {
  Desk desk;
  Folders f(desk.sandbox().root());
  // Writing a file where the reports folder should be makes the check refuse it. The copy still
  // completes, with an empty reportPath, no paths, and an error saying the path is a file.
  tallyvane::testing::WriteText(f.reports, "not a folder");
  json s = desk.waitEnded(desk.start(copyRequest(f, {"xxh64"}))["id"]);
  ASSERT_EQ(s["state"], "completed") << s.dump();
  json copy = s["result"]["copy"];
  EXPECT_EQ(copy["valid"], true);
  EXPECT_EQ(copy["reportPath"], "");
  EXPECT_EQ(copy["reportPaths"], json::array());
  EXPECT_NE(copy.value("reportError", "").find("is a file"), std::string::npos) << copy.dump();
}

TEST_F(CopyOperation, ReportFolderAmongTheProgramsStateIsRefused) {
  Desk desk;
  Folders f(desk.sandbox().root());
  json req = copyRequest(f, {"xxh64"});
  // "data" under the sandbox root is among the program's own state, so the report folder is
  // refused while the copy itself completes.
  req["copy"]["reportFolder"] = (desk.sandbox().root() / "data").string();
  json s = desk.waitEnded(desk.start(req)["id"]);
  ASSERT_EQ(s["state"], "completed") << s.dump();
  json copy = s["result"]["copy"];
  EXPECT_EQ(copy["reportPaths"], json::array());
  EXPECT_FALSE(copy.value("reportError", "").empty()) << copy.dump();
}

TEST(MHLOperations, CreateThenVerifyAgreesWithTheCommandLine) {
  Desk desk;
  fs::path folder = desk.sandbox().root() / "elsewhere" / "B002";
  fs::create_directories(folder / "sub");
  tallyvane::testing::WriteText(folder / "a.mov", std::string(5000, 'x'));
  tallyvane::testing::WriteText(folder / "sub" / "b.wav", "audio");
  json s = desk.waitEnded(desk.start({{"kind", "mhlCreate"},
                                      {"mhlCreate",
                                       {{"folder", folder.string()},
                                        {"formats", {"xxh64", "md5"}},
                                        {"author", "  Ana Lima  "},
                                        {"location", " Set 4 "},
                                        {"comment", ""}}}})["id"]);
  ASSERT_EQ(s["state"], "completed") << s.dump();
  // MHL creation reports progress for the whole job, not per file.
  EXPECT_TRUE(s["wholeJob"].get<bool>());
  json created = s["result"];
  ASSERT_TRUE(created.contains("mhl")) << created.dump();
  // The author is recorded without the blanks around it.
  std::string history;
  for (const auto& e : fs::directory_iterator(folder / "ascmhl")) {
    if (e.path().extension() == ".mhl") history = tallyvane::testing::ReadText(e.path());
  }
  // The recorded history holds the author trimmed, between element tags.
  EXPECT_NE(history.find(">Ana Lima<"), std::string::npos) << history;

  json v = desk.waitEnded(
      desk.start({{"kind", "mhlVerify"}, {"mhlVerify", {{"target", folder.string()}}}})["id"]);
  ASSERT_EQ(v["state"], "completed") << v.dump();
  json verified = v["result"]["mhlVerification"];
  auto cli = tallyvane::testing::Run({tallyvane::testing::BuiltProgram("tallyvane-cli").string(),
                                      "mhl", "verify", folder.string()});
  EXPECT_EQ(cli.status, 0) << cli.out << cli.err;

  // A changed file: both the operation and the command line find it.
  tallyvane::testing::WriteText(folder / "a.mov", std::string(5000, 'y'));
  json bad = desk.waitEnded(
      desk.start({{"kind", "mhlVerify"}, {"mhlVerify", {{"target", folder.string()}}}})["id"]);
  auto cliBad = tallyvane::testing::Run({tallyvane::testing::BuiltProgram("tallyvane-cli").string(),
                                         "mhl", "verify", folder.string()});
  EXPECT_NE(cliBad.status, 0);
  std::string badText = bad.dump();
  EXPECT_NE(badText.find("a.mov"), std::string::npos) << badText;
  // The changed file makes the second verification's result differ from the first.
  EXPECT_NE(verified.dump(), bad.value("result", json()).dump());
}

// A name that is not UTF-8 cannot go into the history; the answer names it
// with its bytes escaped, as every other answer to the page does, and
// verifying the folder afterwards names it the same way.
TEST(MHLOperations, ANameThatIsNotUTF8KeepsItsBytesEscaped) {
  Desk desk;
  fs::path folder = desk.sandbox().root() / "elsewhere" / "B003";
  fs::create_directories(folder);
  tallyvane::testing::WriteText(folder / "a.mov", "clip");
  // The \xff\xfe bytes make this name invalid UTF-8.
  tallyvane::testing::WriteText(folder / "bad\xff\xfename.mov", "clip");
  json s = desk.waitEnded(desk.start(
      {{"kind", "mhlCreate"}, {"mhlCreate", {{"folder", folder.string()}, {"formats", {"xxh64"}}}}})["id"]);
  ASSERT_EQ(s["state"], "completed") << s.dump();
  json created = s["result"]["mhl"];
  const std::string text = created.dump();
  // The dumped answer must not contain the Unicode replacement character's bytes, so nothing was
  // silently replaced.
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
  ASSERT_TRUE(created["failed"].is_array()) << text;
  ASSERT_EQ(created["failed"].size(), 1u) << text;
  // The one failed entry names the file as a quoted string with its bytes escaped.
  EXPECT_EQ(created["failed"][0]["path"], R"("bad\xff\xfename.mov")") << text;

  json v = desk.waitEnded(
      desk.start({{"kind", "mhlVerify"}, {"mhlVerify", {{"target", folder.string()}}}})["id"]);
  const std::string verified = v.dump();
  EXPECT_EQ(verified.find("\xEF\xBF\xBD"), std::string::npos) << verified;
  // Inside the dumped JSON each escaping backslash is doubled by JSON's own escaping.
  EXPECT_NE(verified.find(R"(bad\\xff\\xfename.mov)"), std::string::npos) << verified;
}

TEST(MHLOperations, UnknownFormatFails) {
  Desk desk;
  json s = desk.waitEnded(desk.start({{"kind", "mhlCreate"},
                                      {"mhlCreate",
                                       {{"folder", desk.sandbox().root().string()},
                                        {"formats", {"crc99"}}}}})["id"]);
  EXPECT_EQ(s["state"], "failed");
  // The error names the unknown format so the user can see which one was refused.
  EXPECT_NE(s["error"].get<std::string>().find("crc99"), std::string::npos);
}

TEST(AppInfoCall, NameVersionAndProductPage) {
  Desk desk;
  json info = desk.ok("AppInfo");
  EXPECT_EQ(info["productName"], "Tallyvane");
  EXPECT_EQ(info["version"], "1.0.0");
  EXPECT_EQ(info["productUrl"].get<std::string>().rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace tallyvane::desktop
