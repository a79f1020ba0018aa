/*
 * Tests how the page's remembered settings are saved and read back through the Desk harness. The
 * copy-settings tests check the exact bytes and file mode of the stored file, and which members
 * are cleaned, kept as sent, or left to the reader's defaults. The app-preference tests check how
 * the studio name is cleaned, and that a logo is checked and previewed, with refused or broken
 * saves leaving config.yaml byte for byte as it was. The last test runs two saves on two threads
 * at once.
 */
#include "desktop/preferences.h"

#include <sys/stat.h>

#include <thread>

#include "appliance/logo.h"
#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;
using testing::Desk;
namespace fs = std::filesystem;


// A grey 2x2 PNG.
const std::vector<uint8_t> kLogo = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57,
    0xdd, 0x52, 0xf8, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x68,
    0x68, 0x60, 0x68, 0x68, 0x00, 0x00, 0x06, 0x06, 0x02, 0x01, 0x2c, 0xc1, 0x50, 0xd7, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Keys are sent out of order. The stored file follows the record's order with two-space indent.
// Details are trimmed and reportFolder is normalised ("/a/./b/" becomes root/a/b). The template
// and algorithms, "bogus" included, are stored as sent, and the sent defaultReportFolder is
// ignored.
TEST(SaveCopySettings, WritesTheExactBytesInKeyOrder) {
  Desk desk;
  json in = {
      {"writeMhl", false},
      {"algorithms", {"SHA256 ", "bogus"}},
      {"namingTemplate", " {label} "},
      {"reportFolder", desk.sandbox().root().string() + "/a/./b/"},
      {"defaultReportFolder", "/ignored"},
      {"details", {{"project", " P "}, {"client", "\tC"}, {"operator", "O\n"}, {"note", ""}}}};
  json out = desk.ok("SaveCopySettings", {in});
  std::string folder = (desk.sandbox().root() / "a" / "b").string();
  fs::path file = desk.sandbox().data() / "copy-settings.json";
  EXPECT_EQ(tallyvane::testing::ReadText(file),
            "{\n  \"details\": {\n    \"project\": \"P\",\n    \"client\": \"C\",\n    "
            "\"operator\": \"O\",\n    \"note\": \"\"\n  },\n  \"reportFolder\": \"" +
                folder +
                "\",\n  \"namingTemplate\": \" {label} \",\n  \"algorithms\": [\n    "
                "\"SHA256 \",\n    \"bogus\"\n  ],\n  \"writeMhl\": false\n}");
  // The stored settings file is created readable and writable by its owner only (0600).
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(out["reportFolder"], folder);
  // The answer's default folder is the program's, Documents/Tallyvane Reports, not the "/ignored"
  // that was sent.
  EXPECT_EQ(out["defaultReportFolder"],
            (desk.sandbox().documents() / "Tallyvane Reports").string());
  // The answer carries the default folder between the two folders' keys.
  std::string raw = desk.d().Call("SaveCopySettings", json::array({in}).dump()).value();
  // Each key must be found at or after the previous key's position.
  size_t at = 0;
  for (const char* key : {"\"details\"", "\"reportFolder\"", "\"defaultReportFolder\"",
                          "\"namingTemplate\"", "\"algorithms\"", "\"writeMhl\""}) {
    size_t next = raw.find(key);
    ASSERT_NE(next, std::string::npos) << key;
    EXPECT_GE(next, at) << key;
    at = next;
  }
}

// "   " trims to an empty folder, and an empty list stays empty on disk. On read-back,
// CopySettings supplies xxh64 and the "label" template, but the folder stays empty.
TEST(SaveCopySettings, BlankFolderAndEmptyAlgorithmsReadBackWithDefaults) {
  Desk desk;
  json out =
      desk.ok("SaveCopySettings", {json{{"reportFolder", "   "}, {"algorithms", json::array()}}});
  EXPECT_EQ(out["reportFolder"], "");
  EXPECT_EQ(out["defaultReportFolder"],
            (desk.sandbox().documents() / "Tallyvane Reports").string());
  EXPECT_EQ(out["algorithms"], json::array());
  json stored = json::parse(tallyvane::testing::ReadText(desk.sandbox().data() / "copy-settings.json"));
  EXPECT_EQ(stored["algorithms"], json::array());
  // The default folder is answered, never stored.
  EXPECT_FALSE(stored.contains("defaultReportFolder"));
  json back = desk.ok("CopySettings");
  EXPECT_EQ(back["algorithms"], json::array({"xxh64"}));
  EXPECT_EQ(back["namingTemplate"], "label");
  EXPECT_EQ(back["reportFolder"], "");
}

// The name's ends are trimmed and its inner newline becomes a space: " A\nB\t" becomes "A B". The
// sent preview is dropped because there is no logo path, and the empty path is not written to the
// YAML.
TEST(SaveAppPreferences, CreatesAMissingFileAndCleansTheName) {
  Desk desk;
  fs::path config = desk.sandbox().data() / "config.yaml";
  ASSERT_FALSE(fs::exists(config));
  json out = desk.ok("SaveAppPreferences", {json{{"playCompletionSound", false},
                                                 {"studioName", " A\nB\t"},
                                                 {"studioLogoPath", ""},
                                                 {"studioLogoPreview", "data:forged"}}});
  EXPECT_EQ(out,
            json({{"playCompletionSound", false}, {"studioName", "A B"}, {"studioLogoPath", ""}}));
  ASSERT_TRUE(fs::exists(config));
  std::string text = tallyvane::testing::ReadText(config);
  EXPECT_NE(text.find("studio_name: A B"), std::string::npos) << text;
  EXPECT_NE(text.find("play_completion_sound: false"), std::string::npos) << text;
  EXPECT_EQ(text.find("studio_logo_path"), std::string::npos) << text;
  EXPECT_EQ(desk.ok("AppPreferences"), out);
}

// The path is trimmed, and the preview is built from the file's own bytes.
TEST(SaveAppPreferences, TheLogoIsCheckedAndPreviewed) {
  Desk desk;
  fs::path logo = desk.sandbox().root() / "logo.png";
  appliance::testing::WriteBytes(logo, kLogo);
  json out = desk.ok("SaveAppPreferences", {json{{"playCompletionSound", true},
                                                 {"studioName", "S"},
                                                 {"studioLogoPath", " " + logo.string() + " "}}});
  EXPECT_EQ(out["studioLogoPath"], logo.string());
  EXPECT_EQ(out["studioLogoPreview"], appliance::logoPreview(kLogo));
  EXPECT_EQ(desk.ok("AppPreferences"), out);

  // The logo goes away: changing only the sound still saves, keeping the
  // path; changing the name as well is refused with the logo's message.
  fs::remove(logo);
  std::string before = tallyvane::testing::ReadText(desk.sandbox().data() / "config.yaml");
  // With the logo gone, a save that also changes the name to "T" is refused, and config.yaml keeps
  // its bytes.
  std::string err = desk.fails("SaveAppPreferences", {json{{"playCompletionSound", false},
                                                           {"studioName", "T"},
                                                           {"studioLogoPath", logo.string()}}});
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(tallyvane::testing::ReadText(desk.sandbox().data() / "config.yaml"), before);
  // Keeping the name "S" and the path, with only the sound changed, saves; the answer has no
  // preview, since the file is gone.
  out = desk.ok("SaveAppPreferences", {json{{"playCompletionSound", false},
                                            {"studioName", "S"},
                                            {"studioLogoPath", logo.string()}}});
  EXPECT_EQ(out, json({{"playCompletionSound", false},
                       {"studioName", "S"},
                       {"studioLogoPath", logo.string()}}));

  // Not a PNG: refused, nothing written.
  tallyvane::testing::WriteText(logo, "not a png");
  before = tallyvane::testing::ReadText(desk.sandbox().data() / "config.yaml");
  EXPECT_FALSE(desk.fails("SaveAppPreferences",
                          {json{{"playCompletionSound", true}, {"studioLogoPath", logo.string()}}})
                   .empty());
  EXPECT_EQ(tallyvane::testing::ReadText(desk.sandbox().data() / "config.yaml"), before);
}

TEST(SaveAppPreferences, ABrokenSettingsFileIsNotOverwritten) {
  Desk desk;
  fs::path config = desk.sandbox().data() / "config.yaml";
  // Unclosed YAML: the save fails with the read error's prefix instead of replacing the file.
  tallyvane::testing::WriteText(config, "gui: [unclosed\n");
  std::string err = desk.fails("SaveAppPreferences", {json{{"playCompletionSound", true}}});
  EXPECT_TRUE(err.starts_with("the existing settings file could not be read: ")) << err;
  EXPECT_EQ(tallyvane::testing::ReadText(config), "gui: [unclosed\n");
}

TEST(SaveAppPreferences, TwoSavesAtOnceLeaveOneOfThem) {
  Desk desk;
  // Both results are ignored. Afterwards the file must still read back and hold exactly one of the
  // two names.
  std::thread a([&] { (void)desk.d().Call("SaveAppPreferences", R"([{"studioName":"One"}])"); });
  std::thread b([&] { (void)desk.d().Call("SaveAppPreferences", R"([{"studioName":"Two"}])"); });
  a.join();
  b.join();
  std::string name = desk.ok("AppPreferences")["studioName"];
  EXPECT_TRUE(name == "One" || name == "Two") << name;
}

}  // namespace
}  // namespace tallyvane::desktop
