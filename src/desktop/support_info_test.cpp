/*
 * Checks the support record end to end. The log tests trace the two-generation merge and the exact
 * byte window with files written by hand; the sanitizer tests feed single lines with personal
 * values, secrets and multi-byte text. Gathering and export go through a Desk's bound calls with a
 * log path of the test's own, so settings saved first show up in the record, and the expected text
 * is rebuilt field by field to fix its layout.
 */
#include "desktop/support_info.h"

#include <sys/stat.h>

#include <fstream>

#include "appliance/output_policy.h"
#include "desktop/test_support.h"
#include "platform/user_folders.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;
using testing::Desk;
namespace fs = std::filesystem;

// Engines whose support text reads a log of the test's own.
Engines readingLog(fs::path path) {
  Engines e;
  e.supportLog = std::move(path);
  return e;
}

// Inclusive range: Lines(1, 3, "new ") gives "new 1\nnew 2\nnew 3\n".
std::string Lines(int from, int to, const std::string& prefix) {
  std::string s;
  for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}

TEST(SupportLog, TailRules) {
  tallyvane::testing::TempDir dir;
  fs::path log = dir.path() / "tallyvane.log";
  // Neither generation exists: the older read gives no lines, so the current result and its note
  // come back.
  LogTail none = readSupportLog(log, 200);
  EXPECT_TRUE(none.Lines.empty());
  EXPECT_EQ(none.Note, "no log file");

  // 150 lines now and 120 in the older generation: the older's last 50 first.
  tallyvane::testing::WriteText(log, Lines(1, 150, "new "));
  tallyvane::testing::WriteText(dir.path() / "tallyvane.log.old", Lines(1, 120, "old "));
  // The older generation is asked for 50 lines, giving "old 71" to "old 120", then "new 1" to "new
  // 150".
  LogTail both = readSupportLog(log, 200);
  ASSERT_EQ(both.Lines.size(), 200u);
  EXPECT_EQ(both.Lines.front(), "old 71");
  EXPECT_EQ(both.Lines[50], "new 1");
  EXPECT_EQ(both.Lines.back(), "new 150");
  EXPECT_EQ(both.Note, "");

  // Only the older generation: its lines, no note.
  fs::remove(log);
  // The current log is gone, so its "no log file" note is replaced by the older lines with no
  // note.
  LogTail older = readSupportLog(log, 200);
  EXPECT_EQ(older.Lines.size(), 120u);
  EXPECT_EQ(older.Note, "");

  // Exactly 256 KiB is read whole; one byte more drops the first line read.
  std::string first = "first line\r\n";
  // 12 bytes of first line, 262131 of x and one line feed make exactly kLogTailBytes.
  std::string body = first + std::string(kLogTailBytes - first.size() - 1, 'x') + "\n";
  ASSERT_EQ(body.size(), static_cast<size_t>(kLogTailBytes));
  tallyvane::testing::WriteText(log, body);
  LogTail whole = readLogTail(log, 10);
  // Not windowed, so both lines stay and the carriage return is dropped from the first.
  ASSERT_EQ(whole.Lines.size(), 2u);
  EXPECT_EQ(whole.Lines[0], "first line");
  // One byte more starts the window at byte 1, inside the first line, so that line is dropped and
  // only the 262131-byte line is left.
  tallyvane::testing::WriteText(log, "!" + body);
  LogTail cut = readLogTail(log, 10);
  ASSERT_EQ(cut.Lines.size(), 1u);
  EXPECT_EQ(cut.Lines[0].size(), static_cast<size_t>(kLogTailBytes) - first.size() - 1);

  // A folder where the log should be cannot be read.
  fs::remove(log);
  // A folder at the log's path fails in a way other than ENOENT, so the generic note appears.
  fs::create_directory(log);
  LogTail unreadable = readLogTail(log, 10);
  EXPECT_EQ(unreadable.Note, "the log file could not be read");
}

TEST(SupportSanitizer, MasksSecretsAndPersonalValues) {
  tallyvane::testing::TempDir dir;
  // HOME is set before newSanitizer reads it, and the path holds spaces to show they are matched
  // too.
  tallyvane::testing::ScopedEnv home("HOME", (dir.path() / "Home Of Someone").c_str());
  Sanitizer s = newSanitizer();
  std::string h = (dir.path() / "Home Of Someone").string();
  std::string upper = h;
  // The upper-cased path is expected to be masked as well, so home matching ignores case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string in, want;
  } cases[] = {
      {"open " + h + "/clip.mov", "open $HOME/clip.mov"},
      {"open " + upper + "/CLIP.MOV", "open $HOME/CLIP.MOV"},
      {"mail ann.lee@example.org now", "mail <email> now"},
      {"password=hunter2 more", "password=<redacted> more"},
      {R"(password = "two words" tail)", R"(password = <redacted> tail)"},
      {"Token: abc", "Token: <redacted>"},
      {"license key 1234", "license key <redacted>"},
      {"serial ABCD-EFGH-1234 ok", "serial <redacted> ok"},
      {"t " + std::string(40, 'a') + " end", "t <redacted> end"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.line(c.in), c.want) << c.in;

  std::string user = platform::UserName(), host = platform::HostName();
  // Guarded, because a name shorter than three characters is left as is, as the two-letter case
  // below shows.
  if (user.size() >= 3) {
    std::string line = s.line("/srv/" + user + "/x");
    EXPECT_EQ(line.find(user), std::string::npos) << line;
    EXPECT_NE(line.find("<user>"), std::string::npos) << line;
  }
  if (host.size() >= 3) {
    std::string line = s.line("on " + host + ": started");
    EXPECT_EQ(line, "on <computer>: started");
  }

  // A two-character user name is not replaced.
  logger::PersonalReplacer r;
  r.Add("ab", "<user>");
  // An explicit replacer with only a two-character value changes nothing.
  EXPECT_EQ(Sanitizer(r).line("ab cd"), "ab cd");

  // 600 characters: the first 500 and "…"; counted in characters.
  std::string multi;
  for (int i = 0; i < 600; ++i) multi += (i % 2 ? "é " : "ö ");
  std::string cut = Sanitizer(logger::PersonalReplacer()).line(multi);
  EXPECT_TRUE(cut.ends_with("…"));
  // Each "ö " or "é " is two code points in three bytes, so 500 code points are 750 bytes.
  EXPECT_EQ(cut, multi.substr(0, 750) + "…");
}

TEST(SupportInfo, GathersMasksAndLaysOutTheText) {
  tallyvane::testing::TempDir dir;
  fs::path log = dir.path() / "tallyvane.log";
  // The Desk's engines point the support log at this test's file.
  Desk desk(true, {}, readingLog(log));
  std::string home = desk.sandbox().home().string();
  std::string user = platform::UserName(), host = platform::HostName();
  {
    std::ofstream out(log, std::ios::binary);
    out << "2026/01/01 start\n";
    // Puts more than 256 KiB before the later lines, so the window starts inside this line.
    out << std::string(1 << 20, 'q') << "\n";  // 1 MiB in one line
    out << "key: sk_live_1\n";
    out << "Authorization: Bearer abc.def\n";
    out << "opened " << home << "/Card/" << user << "@" << host << ".txt\n";
    out << "secret=\"a b c\" signature 'x y'\n";
  }
  desk.ok("SaveCopySettings", {json{{"algorithms", {"sha256", "md5"}},
                                    {"writeMhl", true},
                                    {"namingTemplate", "{label}"},
                                    {"reportFolder", home}}});
  desk.ok("SaveAppPreferences", {json{{"playCompletionSound", false}, {"studioName", "Studio"}}});

  json info = desk.ok("SupportInfo");
  EXPECT_EQ(info["product"], "Tallyvane");
  EXPECT_EQ(info["version"], "1.0.0");
  EXPECT_EQ(info["os"], "linux");
  // The architecture text is only checked against the two expected names.
  EXPECT_TRUE(info["arch"] == "amd64" || info["arch"] == "arm64");
  EXPECT_FALSE(info["osVersion"].get<std::string>().empty());
  // Expects a gcc build; a clang build reports "clang ".
  EXPECT_TRUE(info["toolchainVersion"].get<std::string>().starts_with("gcc "));
  EXPECT_TRUE(testing::IsTimeText(info["generatedAt"]));
  // Keys appear in byte order, so every "app." key comes before the "copy." keys; the report
  // folder is "custom" because one was saved, and branding is on from the studio name alone.
  EXPECT_EQ(info["settings"], json({{"app.completionSound", "false"},
                                    {"app.studioBranding", "true"},
                                    {"copy.algorithms", "sha256, md5"},
                                    {"copy.namingTemplate", "{label}"},
                                    {"copy.reportFolder", "custom"},
                                    {"copy.writeMhl", "true"}}));
  EXPECT_EQ(info["activeJobs"], json::array());
  // A readable log leaves no note, so the key is absent.
  EXPECT_FALSE(info.contains("logNote"));

  // The 1 MiB line lies before the last 256 KiB, so its cut tail is dropped.
  std::vector<std::string> lines = info["logLines"];
  // The start line and the cut part of the long line are both dropped, leaving the four lines
  // after it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "key: <redacted>");
  EXPECT_EQ(lines[1], "Authorization: <redacted>");
  EXPECT_EQ(lines[3], "secret=<redacted> signature <redacted>");
  EXPECT_TRUE(lines[2].starts_with("opened $HOME/Card/")) << lines[2];
  if (user.size() >= 3) {
    EXPECT_EQ(lines[2].find(user), std::string::npos) << lines[2];
  }
  if (host.size() >= 3) {
    EXPECT_EQ(lines[2].find(host), std::string::npos) << lines[2];
  }
  // 500 ASCII bytes plus the three UTF-8 bytes of "…".
  for (const std::string& l : lines) EXPECT_LE(l.size(), 503u);

  std::string text = info["text"];
  std::string want =
      "Tallyvane support information\nGenerated: " + info["generatedAt"].get<std::string>() +
      "\n\nVersion: 1.0.0\nSystem: linux " + info["osVersion"].get<std::string>() + " (" +
      info["arch"].get<std::string>() + "), " + info["toolchainVersion"].get<std::string>() +
      "\n\nSettings:\n  app.completionSound: false\n  app.studioBranding: true\n"
      "  copy.algorithms: sha256, md5\n  copy.namingTemplate: {label}\n"
      "  copy.reportFolder: custom\n  copy.writeMhl: true\n\nRunning now: none\n\n"
      "Recent log lines:\n";
  for (const std::string& l : lines) want += "  " + l + "\n";
  EXPECT_EQ(text, want);
  // The saved report folder was the home path, yet it appears nowhere in the text.
  EXPECT_EQ(text.find(home), std::string::npos);
}

TEST(SupportInfo, ALongLineIsCutAndNoLogGivesANote) {
  tallyvane::testing::TempDir dir;
  fs::path log = dir.path() / "tallyvane.log";
  Desk desk(true, {}, readingLog(log));
  json info = desk.ok("SupportInfo");
  EXPECT_EQ(info["logLines"], json::array());
  EXPECT_EQ(info["logNote"], "no log file");
  // The note is printed in parentheses under the log heading.
  EXPECT_NE(info["text"].get<std::string>().find("Recent log lines:\n  (no log file)\n"),
            std::string::npos);
  EXPECT_EQ(info["settings"]["copy.reportFolder"], "default");
  // Nothing saved in this Desk, so the report folder is default and branding is off.
  EXPECT_EQ(info["settings"]["app.studioBranding"], "false");

  std::string words;
  for (int i = 0; i < 200; ++i) words += "ab. ";
  tallyvane::testing::WriteText(log, words + "\n");
  info = desk.ok("SupportInfo");
  ASSERT_EQ(info["logLines"].size(), 1u);
  // 200 copies of "ab. " are 800 characters, cut to the first 500 and "…".
  EXPECT_EQ(info["logLines"][0], words.substr(0, 500) + "…");
}

TEST(ExportSupportInfo, WritesNumberedPrivateFiles) {
  tallyvane::testing::TempDir dir;
  // A fixed clock makes both exports share one time, so their names differ only by the numbering.
  Desk desk(true,
            appliance::Hooks{.clock = appliance::testing::FixedClock(base::SysTime(
                                 std::chrono::sys_days{std::chrono::year{2026} / 11 / 21}))},
            readingLog(dir.path() / "none.log"));
  json first = desk.ok("ExportSupportInfo");
  json second = desk.ok("ExportSupportInfo");
  fs::path folder = desk.sandbox().data() / "exports" / "support";
  std::string a = first["path"], b = second["path"];
  EXPECT_EQ(fs::path(a).parent_path(), folder);
  EXPECT_TRUE(fs::path(a).filename().string().ends_with(" Tallyvane support.txt")) << a;
  // The second export at the same time gets " (2)" before the extension.
  EXPECT_TRUE(fs::path(b).filename().string().ends_with(" Tallyvane support (2).txt")) << b;
  EXPECT_TRUE(fs::path(a).filename().string().starts_with("2026-11-"));
  EXPECT_EQ(tallyvane::testing::ReadText(a), first["info"]["text"]);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // Only the owner may read or write the exported file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tallyvane::desktop
