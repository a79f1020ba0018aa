
/*
 * Tests the page's direct calls through the Desk harness: hashing, checksum lists (manifests) made
 * and verified, reports and evidence exports, and the native file dialogs. desk.ok yields a call's
 * result and desk.fails its error text. desk.start and desk.waitEnded drive registered operations,
 * and desk.events shows their job events. A Blocker held in a RunnerGuard keeps a hash operation
 * running, so the tests can show which direct calls are refused beside it and which still run.
 * Dialog answers are scripted with answerDialogs and failDialogs, and the requests the hook
 * received are read back with dialogs().
 */
#include <sys/stat.h>

#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

using testing::Blocker;
using testing::Desk;
using testing::RunnerGuard;
namespace fs = std::filesystem;

// The well-known SHA-256 digest of "abc", the text each test file holds.
const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(PageCalls, HashAndBatchHash) {
  Desk desk;
  fs::path dir = desk.sandbox().documents() / "card";
  tallyvane::testing::WriteText(dir / "a.txt", "abc");
  tallyvane::testing::WriteText(dir / "sub/b.txt", "abc");
  // Text with no algorithms gives one result, sha256.
  json h = desk.ok("Hash", {{{"text", "abc"}}});
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["algorithm"], "sha256");
  EXPECT_EQ(h[0]["value"], kAbcSha256);
  EXPECT_EQ(desk.fails("Hash", {{{"text", "abc"}, {"path", (dir / "a.txt").string()}}}),
            "choose text or a file, not both");

  // Recursive, so sub/b.txt is counted beside a.txt: 2 files.
  json b = desk.ok("BatchHash", {{{"paths", {dir.string()}}, {"recursive", true},
                                  {"algorithms", {"md5"}}}});
  EXPECT_EQ(b["files"], 2);
  EXPECT_FALSE(b.contains("errors"));
  EXPECT_TRUE(testing::IsTimeText(b["generatedAt"].get<std::string>()));
  // An unknown algorithm fails the call; only a non-empty message is checked, not its wording.
  EXPECT_EQ(desk.fails("BatchHash", {{{"paths", {dir.string()}}, {"algorithms", {"nope"}}}})
                .empty(),
            false);
}

TEST(PageCalls, ManifestRoundTripAndTheOneAtATimeRule) {
  Desk desk;
  fs::path dir = desk.sandbox().documents() / "card";
  tallyvane::testing::WriteText(dir / "a.txt", "abc");
  tallyvane::testing::WriteText(dir / "b.txt", "def");
  fs::path list = desk.sandbox().documents() / "card.txt";
  json m = desk.ok("GenerateManifest", {{{"basePath", dir.string()},
                                         {"outputPath", list.string()},
                                         {"algorithms", {"sha256"}}}});
  EXPECT_EQ(m["entries"], 2);
  EXPECT_EQ(m["outputPath"], list.string());
  EXPECT_TRUE(testing::IsTimeText(m["generatedAt"].get<std::string>()));
  // It ran as a registered job of kind "manifest".
  auto events = desk.events();
  // The first event is the job's own, carrying the label of the manifest kind.
  ASSERT_GE(events.size(), 2u);
  EXPECT_NE(events[0].second.find(R"("label":"Creating a checksum list")"), std::string::npos)
      << events[0].second;

  json v = desk.ok("VerifyManifest", {{{"manifestPath", list.string()}, {"basePath", dir.string()}}});
  EXPECT_EQ(v["valid"], true);
  EXPECT_EQ(v["matchedFiles"], 2);
  EXPECT_TRUE(testing::IsTimeText(v["verifiedAt"].get<std::string>()));
  // The verify time is written as UTC text ending in 'Z'.
  EXPECT_EQ(v["verifiedAt"].get<std::string>().back(), 'Z');

  // The blocked runner keeps the started hash operation running until it is cancelled.
  Blocker blocker;
  RunnerGuard guard(desk.b(), "hash", blocker.runner());
  json s = desk.start({{"kind", "hash"}});
  // A manifest runs as an operation, so it is refused while the hash operation holds the one slot.
  EXPECT_EQ(desk.fails("GenerateManifest", {{{"basePath", dir.string()}}}),
            "another operation is running; wait for it or cancel it");
  // The other direct calls run beside an operation.
  EXPECT_EQ(desk.ok("VerifyManifest", {{{"manifestPath", list.string()}, {"basePath", dir.string()}}})["valid"], true);
  // Cancelled and waited for, so the test ends with no operation still running.
  desk.ok("CancelOperation", {s["id"]});
  desk.waitEnded(s["id"]);
}

// A list saved with an item it could not read is a failure that still
// names the list, so the page can offer it.
TEST(PageCalls, AListSavedWithUnreadableItemsFailsWithItsPath) {
  Desk desk;
  fs::path dir = desk.sandbox().documents() / "card";
  tallyvane::testing::WriteText(dir / "a.txt", "abc");
  // A named pipe: the manifest skips it as not a regular file.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::path list = desk.sandbox().documents() / "card.txt";
  // Started as an operation, so its ended event carries both the error and the partial result.
  json s = desk.start({{"kind", "manifest"},
                       {"manifest", {{"basePath", dir.string()}, {"outputPath", list.string()}}}});
  json end = desk.waitEnded(s["id"]);
  EXPECT_EQ(end["state"], "failed");
  EXPECT_EQ(end["error"],
            "1 item(s) could not be read and are not in the manifest (pipe: not a regular file)");
  // The list was still written, with the one readable file (a.txt), and its path is in the result.
  EXPECT_EQ(end["result"]["manifest"]["outputPath"], list.string()) << end.dump();
  EXPECT_EQ(end["result"]["manifest"]["entries"], 1);
  EXPECT_TRUE(fs::exists(list));
}

TEST(PageCalls, ReportAndEvidenceThroughTheFacade) {
  Desk desk;
  fs::path file = desk.sandbox().documents() / "a.txt";
  tallyvane::testing::WriteText(file, "abc");
  fs::path out = desk.sandbox().documents() / "report.json";
  json r = desk.ok("GenerateReport", {{{"path", file.string()},
                                       {"format", "json"},
                                       {"outputPath", out.string()}}});
  EXPECT_EQ(r["kind"], "hashes");
  EXPECT_TRUE(fs::exists(out));
  EXPECT_TRUE(testing::IsTimeText(r["generatedAt"].get<std::string>()));
  // Outside every place the page may write.
  EXPECT_FALSE(desk.fails("GenerateReport", {{{"path", file.string()},
                                              {"format", "json"},
                                              {"outputPath", "/etc/x.json"}}})
                   .empty());
  fs::path zip = desk.sandbox().documents() / "evidence.zip";
  // The zip names the report's file as its target.
  json e = desk.ok("ExportEvidence", {{{"outputPath", zip.string()},
                                       {"targetFiles", {file.string()}}}});
  EXPECT_EQ(e["outputPath"], zip.string());
  EXPECT_TRUE(fs::exists(zip));
}

TEST(Dialogs, EmptyBeforeStartupTrimmedAfter) {
  // Not started: every dialog call answers empty, and the hook is never called.
  Desk idle(false);
  idle.answerDialogs({"/chosen"});
  EXPECT_EQ(idle.ok("SelectFile", {"Pick"}), "");
  EXPECT_EQ(idle.ok("SelectFiles", {"Pick"}), json::array());
  EXPECT_EQ(idle.ok("ChooseLogoFile"), "");
  EXPECT_TRUE(idle.dialogs().empty());

  Desk desk;
  desk.answerDialogs({"/chosen"});
  // Leading and trailing spaces and the tab are trimmed from the title.
  EXPECT_EQ(desk.ok("SelectFile", {"  Pick a file \t"}), "/chosen");
  EXPECT_EQ(desk.ok("SelectFolder", {"Folder"}), "/chosen");
  // SaveFile trims the default name as well as the title.
  EXPECT_EQ(desk.ok("SaveFile", {" Save ", "  report.pdf "}), "/chosen");
  EXPECT_EQ(desk.ok("ChooseLogoFile"), "/chosen");
  auto d = desk.dialogs();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].kind, "file");
  EXPECT_EQ(d[0].title, "Pick a file");
  EXPECT_EQ(d[1].kind, "folder");
  EXPECT_EQ(d[2].kind, "save");
  EXPECT_EQ(d[2].title, "Save");
  EXPECT_EQ(d[2].defaultName, "report.pdf");
  EXPECT_EQ(d[3].kind, "logo");
  EXPECT_EQ(d[3].title, "Choose studio logo (PNG)");
  EXPECT_EQ(d[3].filters, std::vector<std::string>{"*.png"});

  // A path that is not UTF-8 comes in the quoted form the page refuses.
  const std::string bad = "/m/clip\xff.mov";
  // Each call returns the path as a quoted string with a \xff escape, quotes included, rather than
  // the raw bytes.
  desk.answerDialogs({bad});
  for (const char* method : {"SelectFile", "SelectFolder"})
    EXPECT_EQ(desk.ok(method, {"x"}), R"("/m/clip\xff.mov")") << method;
  EXPECT_EQ(desk.ok("SaveFile", {"x", "y"}), R"("/m/clip\xff.mov")");
  EXPECT_EQ(desk.ok("ChooseLogoFile"), R"("/m/clip\xff.mov")");
  // Each path is escaped on its own; a UTF-8 path passes unchanged.
  desk.answerDialogs({bad, "/m/ok.mov"});
  EXPECT_EQ(desk.ok("SelectFiles", {"x"}), json::array({R"("/m/clip\xff.mov")", "/m/ok.mov"}));

  // The dialog chose nothing: an empty string, not an error.
  desk.answerDialogs({});
  EXPECT_EQ(desk.ok("SelectFile", {"x"}), "");
  // A failing dialog's message reaches the page unchanged.
  desk.failDialogs("the dialog could not be shown");
  EXPECT_EQ(desk.fails("SelectFolder", {"x"}), "the dialog could not be shown");

  // No dialog supplied by the host: nothing chosen.
  auto bare = std::make_shared<DesktopBindings>();
  bare->Startup();
  EXPECT_EQ(bare->SelectFile("x").value(), "");
}

}  // namespace
}  // namespace tallyvane::desktop
