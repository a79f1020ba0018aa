/*
 * Checks the shell's pure helpers (page addresses, data folders, content types, navigation rules,
 * dropped URI lists, chooser start folders, toolkit log routing), then runs the real program
 * through the Program fixture. That fixture starts the binary in an emptied environment whose
 * home, XDG folders and data folder all sit in a fresh temporary folder, and reads back its
 * console output, its log and the files the self-test writes. The tests needing a virtual display
 * are skipped when xvfb-run is absent.
 */
#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "logger/logger.h"
#include "shell/data_folders.h"
#include "shell/dialogs.h"
#include "shell/drop.h"
#include "shell/glib_log.h"
#include "shell/page_server.h"
#include "shell/window.h"

namespace tallyvane::shell {
namespace {

namespace fs = std::filesystem;

// Root and index.html both map to index.html, and a query or fragment is dropped; any "..",
// doubled slash, encoded slash, backslash, other host or other scheme yields no resource at all.
TEST(PageScheme, AddressesMapToThePagesResourcesOnly) {
  struct Case {
    std::string uri;
    std::optional<std::string> resource;
  };
  const Case cases[] = {
      {"app://tallyvane/", "/app/tallyvane/page/index.html"},
      {"app://tallyvane/index.html", "/app/tallyvane/page/index.html"},
      {"app://tallyvane/assets/app.js?v=2#top", "/app/tallyvane/page/assets/app.js"},
      {"app://tallyvane/../etc/passwd", std::nullopt},
      {"app://tallyvane/assets/../../x", std::nullopt},
      {"app://tallyvane/a//b", std::nullopt},
      {"app://tallyvane/a%2f..%2fb", std::nullopt},
      {"app://tallyvane/a\\b", std::nullopt},
      {"app://other/index.html", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  // Comparing optionals means a refused address fails the case if it returns any path, not just a
  // wrong one.
  for (const auto& c : cases) EXPECT_EQ(PageResourceFor(c.uri), c.resource) << c.uri;
}

TEST(DataFolders, TheSystemsFoldersAreAddedWhereMissing) {
  struct Case {
    std::string dirs, want;
  };
  // Read from the cases: each of /usr/local/share and /usr/share is appended, in that order, only
  // when no entry matches it whole; a trailing slash still matches, /usr/share/gnome and
  // /usr/sharex do not, and empty entries are kept as given.
  const Case cases[] = {
      {"", "/usr/local/share:/usr/share"},
      {"/usr/local/share", "/usr/local/share:/usr/share"},
      {"/opt/x/share", "/opt/x/share:/usr/local/share:/usr/share"},
      {"/usr/share/:/usr/local/share/", "/usr/share/:/usr/local/share/"},
      {"/usr/share", "/usr/share:/usr/local/share"},
      {"/usr/share/gnome:/usr/sharex", "/usr/share/gnome:/usr/sharex:/usr/local/share:/usr/share"},
      {"/a::/b", "/a::/b:/usr/local/share:/usr/share"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithStandardDataFolders(c.dirs), c.want) << c.dirs;
}

TEST(PageScheme, ContentTypes) {
  EXPECT_EQ(ContentTypeFor("/a/index.html"), "text/html");
  EXPECT_EQ(ContentTypeFor("/a/app.js"), "text/javascript");
  EXPECT_EQ(ContentTypeFor("/a/app.css"), "text/css");
  EXPECT_EQ(ContentTypeFor("/a/font.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("/a/unknown.bin"), "application/octet-stream");
}

TEST(Navigation, OnlyThePageLoadsInTheView) {
  EXPECT_EQ(NavigationFor("app://tallyvane/index.html"), Navigation::Allow);
  EXPECT_EQ(NavigationFor("https://example.org/"), Navigation::OpenOutside);
  EXPECT_EQ(NavigationFor("http://example.org/"), Navigation::OpenOutside);
  for (const char* refused : {"file:///etc/passwd", "data:text/html,<b>x</b>", "javascript:alert(1)",
                              "app://evil/index.html", "ftp://example.org/", "blob:app://tallyvane/x"}) {
    EXPECT_EQ(NavigationFor(refused), Navigation::Refuse) << refused;
  }
  // A dropped file is refused as a page without a warning; the rest warn.
  EXPECT_FALSE(WarnOfRefusal("file:///media/card/CLIP.MOV"));
  for (const char* odd :
       {"data:text/html,<b>x</b>", "javascript:alert(1)", "app://evil/index.html"}) {
    EXPECT_TRUE(WarnOfRefusal(odd)) << odd;
  }
}

TEST(FileDrop, UriListsBecomeLocalPaths) {
  // Lines end in CRLF or LF; comment lines, non-file schemes and files on another host are
  // dropped, localhost is accepted, and percent escapes are decoded, so %0A becomes a real newline
  // in the path.
  auto paths = PathsFromUriList(
      "# a comment\r\nfile:///m/CLIP.MOV\r\nfile:///m/clip%20two.mov\r\nhttps://example.org/x\r\n"
      "file://otherhost/share/a.mov\r\nfile://localhost/m/b%0Ac.mov\n\n");
  EXPECT_EQ(paths, (std::vector<std::string>{"/m/CLIP.MOV", "/m/clip two.mov", "/m/b\nc.mov"}));
  EXPECT_TRUE(PathsFromUriList("").empty());
  EXPECT_TRUE(PathsFromUriList("not a uri\n").empty());
}

// A chooser opens in a folder, never on the empty recent list where a typed
// path cannot be opened: where the last choice for the same purpose was
// made, for a backup folder where drives are mounted, else home.
TEST(Dialogs, OpenInAUsefulFolder) {
  // The folder is named by process id so concurrent runs do not share it; removing it first clears
  // what a crashed run left. "gone" and "media" are never created, so they stand for folders that
  // do not exist.
  fs::path root = fs::temp_directory_path() / ("tallyvane-dialogs-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* folder : {"home", "last", "run-media"}) fs::create_directories(root / folder);
  const std::string home = (root / "home").string(), last = (root / "last").string(),
                    gone = (root / "gone").string(), media = (root / "media").string(),
                    runMedia = (root / "run-media").string();
  const desktop::DialogRequest backup{"folder", "Select a backup folder", "", {}};
  const desktop::DialogRequest source{"folder", "Select a card or folder to copy", "", {}};
  const desktop::DialogRequest files{"files", "Backup folder notes", "", {}};
  struct Case {
    const char* what;
    const desktop::DialogRequest& request;
    std::string lastChosen;
    std::vector<std::string> media;
    std::string opens;
  };
  // Example, third case: the last choice is gone, so the drive folders are tried in order; "media"
  // does not exist and "run-media" does, so the chooser opens in "run-media".
  const Case cases[] = {
      {"the last choice", backup, last, {media, runMedia}, last},
      {"the last choice, for any purpose", source, last, {}, last},
      {"a last choice that is gone: the drives", backup, gone, {media, runMedia}, runMedia},
      {"the first drives folder that exists", backup, "", {runMedia, home}, runMedia},
      {"no drives folder: home", backup, "", {media}, home},
      {"not a backup folder: home", source, "", {runMedia}, home},
      {"files are not a backup folder", files, "", {runMedia}, home},
      {"a gone last choice: home", source, gone, {runMedia}, home},
  };
  for (const auto& c : cases) {
    // Arguments are the request, the last chosen folder, the drive folders in the order to try,
    // and the fallback home.
    EXPECT_EQ(StartFolder(c.request, c.lastChosen, c.media, home), c.opens) << c.what;
  }
  fs::remove_all(root);
}

// A toolkit assertion is the toolkit's complaint, not an error of ours, and
// a burst of one must not fill the log (or a support file made from it).
TEST(ToolkitMessages, ABurstOfOneMessageIsOneWarnLineWithItsCount) {
  fs::path dir = fs::temp_directory_path() / ("tallyvane-glib-log-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto file = logger::New(logger::LogLevel::DEBUG, true, dir / "t.log", 0, true);
  ASSERT_TRUE(file);
  // The previous global logger is restored before the file is read and deleted, so later tests do
  // not write into this test's log.
  auto previous = logger::GlobalLogger();
  logger::SetGlobalLogger(*file);
  // Routing must be in place before the g_log calls below, and the flush writes out the burst
  // still being counted, without which its count line would be missing.
  RouteToolkitMessages();
  for (int i = 0; i < 20; ++i) {
    g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_tree_model_get_iter_first: assertion '%s' failed",
          "GTK_IS_TREE_MODEL (tree_model)");
  }
  g_log("GLib-GIO", G_LOG_LEVEL_WARNING, "one warning\nwith a second line");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "dropped");
  FlushToolkitMessages();
  logger::SetGlobalLogger(previous);
  std::ifstream in(dir / "t.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove_all(dir);
  // Two lines: twenty identical criticals collapse into one WARN line with its count, the two-line
  // warning stays one log line, and the debug message is not logged.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(" WARN "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("window: Gtk: gtk_tree_model_get_iter_first: assertion "
                          "'GTK_IS_TREE_MODEL (tree_model)' failed (20 times within a second)"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(" WARN "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("window: GLib-GIO: one warning"), std::string::npos) << lines[1];
}

// The real program, run as a person would start it: under a virtual display
// it loads the page, answers a call through the page's bridge, delivers an
// event to the page and writes a picture of its first screen.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own home, named by process id and test name, so tests never see each
    // other's settings or logs.
    home_ = fs::temp_directory_path() / ("tallyvane-shell-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  int run(const std::string& command) {
    // env -i clears the environment, so the program sees only these variables (no DISPLAY, no user
    // settings); both output streams go to out.txt.
    std::string line = "env -i PATH=/usr/bin:/bin HOME=" + home_.string() + " XDG_CONFIG_HOME=" +
                       (home_ / "config").string() + " XDG_DATA_HOME=" + (home_ / "data").string() +
                       " XDG_CACHE_HOME=" + (home_ / "cache").string() +
                       " TALLYVANE_APPLIANCE_DATA_DIR=" + (home_ / "appdata").string() + " NO_AT_BRIDGE=1 " +
                       command + " >" + (home_ / "out.txt").string() + " 2>&1";
    int status = std::system(line.c_str());
    // A run that did not exit normally, such as one ended by a signal, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log lies under the XDG_CONFIG_HOME that run sets.
  std::string log() { return read(home_ / "config" / "Tallyvane" / "logs" / "tallyvane.log"); }

  fs::path home_;
};

TEST_F(Program, WithoutADisplayItFailsWithTheStartUpError) {
  // With DISPLAY cleared by run, the program cannot open a window and must exit with 1 and the
  // start-up message.
  EXPECT_EQ(run(std::string(TALLYVANE_DESKTOP_PROGRAM)), 1);
  std::string out = read(home_ / "out.txt");
  EXPECT_NE(out.find("Tallyvane could not start.\n\n"), std::string::npos) << out;
  std::string lines = log();
  EXPECT_NE(lines.find("INFO"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Tallyvane 1.0.0 started (linux/"), std::string::npos) << lines;
  EXPECT_NE(lines.find("ERROR"), std::string::npos) << lines;
  EXPECT_NE(lines.find("start-up: "), std::string::npos) << lines;
}

TEST_F(Program, UnderAVirtualDisplayThePageTalksToTheNativeSide) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  fs::path result = home_ / "self-test";
  fs::create_directories(result);
  // timeout bounds a hung run at 120 seconds, and xvfb-run -a picks a free display number for the
  // virtual screen.
  int status = run("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 TALLYVANE_SELF_TEST=" + result.string() +
                   " timeout 120 xvfb-run -a -s '-screen 0 1400x900x24' " + TALLYVANE_DESKTOP_PROGRAM);
  EXPECT_EQ(status, 0) << read(home_ / "out.txt");
  std::string answer = read(result / "result.json");
  // The counts come from the lengths of the Capabilities lists the page got, and the title from
  // document.title, as kCallCapabilities sends them.
  EXPECT_NE(answer.find(R"("hashAlgorithms":14)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("reportFormats":4)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("title":"Copy & Verify · Tallyvane")"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("event":{"ok":true})"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("error":"")"), std::string::npos) << answer;
  // Neither a local file nor another scheme replaced the page.
  EXPECT_NE(answer.find(R"("stayedAt":"app://tallyvane/index.html")"), std::string::npos) << answer;

  // The log holds the start and the close line and, between them, only the
  // refusal of the navigations the page tried.
  std::istringstream lines(log());
  std::vector<std::string> kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("window: navigation refused: data:text/html,left") == std::string::npos) kept.push_back(line);
  }
  ASSERT_EQ(kept.size(), 2u) << log();
  EXPECT_NE(kept[0].find("Tallyvane 1.0.0 started (linux/"), std::string::npos);
  EXPECT_NE(kept[1].find("Tallyvane closed"), std::string::npos);

  // The first screen is kept for people to look at.
  ASSERT_TRUE(fs::exists(result / "window.png"));
  // The picture goes under the working directory, overwriting the one from any earlier run.
  fs::path artefacts = fs::current_path() / "artefacts";
  fs::create_directories(artefacts);
  fs::copy_file(result / "window.png", artefacts / "desktop-first-screen.png",
                fs::copy_options::overwrite_existing);
}

// A folder chooser opens in the home folder, not on the empty recent list
// where a typed path cannot be opened; asked for the same purpose again it
// opens where the last choice was made.
TEST_F(Program, AFolderChooserOpensWhereItIsUseful) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  // The chosen folder's name holds a space, which is why run quotes the variable that names it.
  fs::path result = home_ / "self-test", chosen = home_ / "Shuttle 1";
  fs::create_directories(result);
  fs::create_directories(chosen);
  int status =
      run("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 TALLYVANE_SELF_TEST=" + result.string() +
          " 'TALLYVANE_SELF_TEST_DIALOG=" + chosen.string() +
          "' timeout 120 xvfb-run -a -s '-screen 0 1400x900x24' " + TALLYVANE_DESKTOP_PROGRAM);
  EXPECT_EQ(status, 0) << read(home_ / "out.txt");
  // Where removable drives are mounted comes first for a backup folder.
  std::string first = home_.string();
  const std::string user = g_get_user_name();
  for (const std::string media : {"/media/", "/run/media/"}) {
    if (fs::is_directory(media + user)) {
      first = media + user;
      break;
    }
  }
  std::string answer = read(result / "result.json");
  EXPECT_NE(
      answer.find(R"("dialogs":{"openedIn":[")" + first + R"(",")" + chosen.string() + R"("],)"),
      std::string::npos)
      << answer;
  // The second chooser is cancelled, so the page's second answer is an empty string.
  EXPECT_NE(answer.find(R"("answers":{"first":")" + chosen.string() + R"(","second":""})"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"("error":"")"), std::string::npos) << answer;
}

}  // namespace
}  // namespace tallyvane::shell
