/*
 * Tests the settings readers and savers inside a Sandbox, whose environment variables put the
 * data, home, configuration and temporary folders all under one temporary folder. Each case makes
 * its own Sandbox, so files written by one case are not seen by the next. The tests cover where
 * the data folder lies, copy settings that are missing or damaged, studio-name cleaning, reading
 * the app preferences, report details, and SaveReportFiles. The SaveReportFiles tests check folder
 * choice, formats, links and errors.
 */
#include "appliance/settings.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "appliance/data_folder.h"
#include "appliance/logo.h"
#include "appliance/test_support.h"
#include "base/testing.h"
#include "reports/verification_report.h"

namespace tallyvane::appliance {
namespace {

namespace fs = std::filesystem;
using tallyvane::testing::ScopedEnv;
using tallyvane::testing::WriteText;

// The variable's surrounding blanks and tab are trimmed, and what is left names the data folder
// itself. The archive folder, the copy settings and the settings file all lie directly inside it.
TEST(DataFolder, VariableNamesTheFolderItself) {
  testing::Sandbox box;
  ScopedEnv env(kDataDirVariable, ("  " + (box.root() / "state").string() + " \t").c_str());
  EXPECT_EQ(defaultApplianceDataDir(), box.root() / "state");
  EXPECT_EQ(DefaultArchiveDataDir(), box.root() / "state" / "archive");
  EXPECT_EQ(copySettingsPath(), box.root() / "state" / "copy-settings.json");
  EXPECT_EQ(appConfigPath(), box.root() / "state" / "config.yaml");
}

// A variable of only blanks counts as unset. The data folder then becomes "Tallyvane" inside the
// configuration folder, which the Sandbox points at config/.
TEST(DataFolder, WithoutTheVariableTallyvaneInTheConfigurationFolder) {
  testing::Sandbox box;
  ScopedEnv env(kDataDirVariable, "   ");
  EXPECT_EQ(defaultApplianceDataDir(), box.root() / "config" / "Tallyvane");
}

// With the Sandbox, the documents folder is home/Documents. A documents function that fails, or
// that answers a blank path, sends the report folder to "Reports" in the data folder.
TEST(DataFolder, DefaultReportFolderFallsBackToTheDataFolder) {
  testing::Sandbox box;
  EXPECT_EQ(defaultReportFolder(), box.documents() / "Tallyvane Reports");
  EXPECT_EQ(
      defaultReportFolder([]() -> base::Result<fs::path> { return base::Fail("no documents"); }),
      box.data() / "Reports");
  EXPECT_EQ(defaultReportFolder([]() -> base::Result<fs::path> { return fs::path("  "); }),
            box.data() / "Reports");
}

// One file content and the fields loadCopySettings is expected to answer for it.
struct CopySettingsCase {
  const char *name;
  const char *content;  // nullptr: no file
  std::string naming;
  std::vector<std::string> algorithms;
  bool write_mhl;
  std::string project;
  std::string report_folder;
};

TEST(CopySettings, ReaderNeverFails) {
  const std::vector<std::string> xxh64 = {"xxh64"};
  // Every damaged shape gives the full defaults with WriteMHL true. "details only" is a valid
  // partial record, so the absent flag reads false and the project stays untrimmed. "blank naming,
  // no algorithms" gets both defaults back after a valid parse. "full" shows that unknown keys are
  // ignored and that algorithm names are not checked, since "bogus" is kept.
  CopySettingsCase cases[] = {
      {"missing", nullptr, "label", xxh64, true, "", ""},
      {"empty", "", "label", xxh64, true, "", ""},
      {"broken", "{\"namingTemplate\": ", "label", xxh64, true, "", ""},
      {"not an object", "[1, 2]", "label", xxh64, true, "", ""},
      {"wrong type", "{\"algorithms\": \"sha256\", \"namingTemplate\": \"x\"}", "label", xxh64,
       true, "", ""},
      {"wrong flag type", "{\"writeMhl\": \"yes\"}", "label", xxh64, true, "", ""},
      {"wrong details type", "{\"details\": {\"project\": 7}}", "label", xxh64, true, "", ""},
      {"details only", "{\"details\": {\"project\": \" Dune \"}}", "label", xxh64, false, " Dune ",
       ""},
      {"blank naming, no algorithms",
       "{\"namingTemplate\": \"  \", \"algorithms\": [], \"writeMhl\": true}", "label", xxh64, true,
       "", ""},
      {"full",
       "{\"details\": {\"project\": \"P\", \"extra\": 1}, \"reportFolder\": "
       "\"/r\", "
       "\"namingTemplate\": \"date_label\", \"algorithms\": [\"md5\", "
       "\"bogus\"], "
       "\"writeMhl\": false, \"unknown\": {\"a\": [1]}}",
       "date_label",
       {"md5", "bogus"},
       false,
       "P",
       "/r"},
  };
  for (const CopySettingsCase &c : cases) {
    testing::Sandbox box;
    if (c.content != nullptr) WriteText(copySettingsPath(), c.content);
    CopySettings s = loadCopySettings();
    EXPECT_EQ(s.NamingTemplate, c.naming) << c.name;
    EXPECT_EQ(s.Algorithms, c.algorithms) << c.name;
    EXPECT_EQ(s.WriteMHL, c.write_mhl) << c.name;
    EXPECT_EQ(s.Details.Project, c.project) << c.name;
    EXPECT_EQ(s.ReportFolder, c.report_folder) << c.name;
    // Whatever the file holds, this is always the current default folder.
    EXPECT_EQ(s.DefaultReportFolder, (box.documents() / "Tallyvane Reports").string()) << c.name;
  }
}

TEST(CopySettings, DefaultReportFolderIsNeverTakenFromTheFile) {
  testing::Sandbox box;
  // This key appears only in the page's form; in the file it is ignored.
  WriteText(copySettingsPath(), "{\"defaultReportFolder\": \"/elsewhere\"}");
  EXPECT_EQ(loadCopySettings().DefaultReportFolder,
            (box.documents() / "Tallyvane Reports").string());
}

TEST(CopySettings, ReportFolderIsTheSavedOneOrTheDefault) {
  testing::Sandbox box;
  EXPECT_EQ(ReportFolder(), box.documents() / "Tallyvane Reports");
  WriteText(copySettingsPath(), "{\"reportFolder\": \"/media/disk/reports \"}");
  // The loader does not trim, so the trailing blank survives.
  EXPECT_EQ(ReportFolder(), fs::path("/media/disk/reports "));
}

TEST(StudioName, LineBreaksAndTabsBecomeBlanks) {
  struct {
    const char *in;
    const char *want;
  } cases[] = {
      {"North\r\nLight\tStudio ", "North Light Studio"},
      {"A\rB\nC", "A B C"},
      {"A\r\n\r\nB", "A  B"},
      {"  \t\r\n", ""},
      {"Plain", "Plain"},
  };
  for (const auto &c : cases) EXPECT_EQ(cleanStudioName(c.in), c.want) << c.in;
}

TEST(AppPreferences, DefaultsWhenTheFileIsMissingOrBroken) {
  // Each content, including a value that is not a boolean and a top-level list, is expected to
  // give the defaults, with the sound on.
  const char *contents[] = {nullptr, "", "gui: [unclosed", "gui:\n  play_completion_sound: maybe\n",
                            "- a list\n"};
  for (const char *content : contents) {
    testing::Sandbox box;
    if (content != nullptr) WriteText(appConfigPath(), content);
    AppPreferences prefs = loadAppPreferences();
    EXPECT_TRUE(prefs.PlayCompletionSound) << (content ? content : "missing");
    EXPECT_EQ(prefs.StudioName, "");
    EXPECT_EQ(prefs.StudioLogoPath, "");
    EXPECT_EQ(prefs.StudioLogoPreview, "");
  }
  testing::Sandbox box;
  loadAppPreferences();
  EXPECT_FALSE(fs::exists(appConfigPath())) << "the reader never creates the file";
}

TEST(AppPreferences, ReadsTheGuiSection) {
  testing::Sandbox box;
  fs::path logo = box.root() / "logo.png";
  testing::WriteBytes(logo, testing::MakePNG(2, 2));
  // The YAML double-quoted escapes become a real CR LF, which cleanStudioName turns into one
  // blank. The blanks around the logo path are trimmed.
  WriteText(appConfigPath(),
            "gui:\n  play_completion_sound: false\n  "
            "studio_name: \"North\\r\\nLight \"\n"
            "  studio_logo_path: \"  " +
                logo.string() + " \"\n");
  AppPreferences prefs = loadAppPreferences();
  EXPECT_FALSE(prefs.PlayCompletionSound);
  EXPECT_EQ(prefs.StudioName, "North Light");
  EXPECT_EQ(prefs.StudioLogoPath, logo.string());
  EXPECT_EQ(prefs.StudioLogoPreview, logoPreview(testing::MakePNG(2, 2)));

  // After the logo is deleted, the reader keeps the path but leaves the preview empty.
  fs::remove(logo);
  prefs = loadAppPreferences();
  EXPECT_EQ(prefs.StudioLogoPath, logo.string()) << "a deleted logo keeps its path";
  EXPECT_EQ(prefs.StudioLogoPreview, "");
}

TEST(ReportDetails, TrimmedDetailsWithStudioAndLogo) {
  testing::Sandbox box;
  fs::path logo = box.root() / "logo.png";
  std::vector<uint8_t> png = testing::MakePNG(2, 2);
  testing::WriteBytes(logo, png);
  WriteText(appConfigPath(),
            "gui:\n  studio_name: Studio\n  studio_logo_path: " + logo.string() + "\n");
  // Each field is trimmed of blanks, tabs and newlines. ToolVersion comes from base::kToolVersion,
  // and JobName is never set by reportDetails.
  reports::Details d = ReportDetails({" P ", "C\t", "\nO", " N "});
  EXPECT_EQ(d.ToolVersion, "1.0.0");
  EXPECT_EQ(d.Project, "P");
  EXPECT_EQ(d.Client, "C");
  EXPECT_EQ(d.Operator, "O");
  EXPECT_EQ(d.Note, "N");
  EXPECT_EQ(d.StudioName, "Studio");
  EXPECT_EQ(d.StudioLogoPNG, png);
  EXPECT_EQ(d.JobName, "");

  // Overwriting the logo with text makes its check fail, so the PNG is left out and no error is
  // raised.
  WriteText(logo, "damaged");
  EXPECT_TRUE(ReportDetails({}).StudioLogoPNG.empty()) << "a bad logo is left out silently";
}

// A report built from one hash entry with empty details, enough for SaveAll to write every format.
reports::Report AnyReport() {
  return *reports::FromHashList({{"text", "sha256", "abcd", 3}}, reports::Details{});
}

TEST(SaveReportFiles, CreatesTheFolderAndSavesEachFormat) {
  testing::Sandbox box;
  fs::path folder = box.root() / "out" / "deeper";
  // The blanks around the folder are trimmed, and both missing levels are made. The paths come
  // back in the order the formats were asked for.
  auto saved = SaveReportFiles("  " + folder.string() + " ", AnyReport(), {"json", "txt"});
  ASSERT_TRUE(saved.Status) << saved.Status.error().Message();
  ASSERT_EQ(saved.Paths.size(), 2u);
  EXPECT_EQ(saved.Paths[0].parent_path(), folder);
  EXPECT_EQ(saved.Paths[0].extension(), ".json");
  EXPECT_EQ(saved.Paths[1].extension(), ".txt");
  // The new folder is expected to have mode 0755: all rights for the owner, and read and search
  // for everyone else.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
}

TEST(SaveReportFiles, BlankFolderMeansTheReportFolderAndNoFormatsMeansAllFour) {
  testing::Sandbox box;
  // " " trims to empty. The Sandbox has no saved settings, so the default report folder is used,
  // and an empty format list writes all four formats.
  auto saved = SaveReportFiles(" ", AnyReport(), {});
  ASSERT_TRUE(saved.Status) << saved.Status.error().Message();
  ASSERT_EQ(saved.Paths.size(), 4u);
  EXPECT_EQ(saved.Paths[0].parent_path(), box.documents() / "Tallyvane Reports");
}

TEST(SaveReportFiles, LinksTheUserNamedAreFollowedAndLinksBeneathAreRefused) {
  testing::Sandbox box;
  // A typed folder reached through a link, with folders still to be made.
  fs::create_directories(box.root() / "real");
  // A link in a folder the user typed is followed, and the missing folders beneath it are made
  // inside the real target.
  fs::create_directory_symlink(box.root() / "real", box.root() / "typed");
  auto typed = SaveReportFiles((box.root() / "typed/new/reports").string(), AnyReport(), {"json"});
  ASSERT_TRUE(typed.Status) << typed.Status.error().Message();
  ASSERT_EQ(typed.Paths.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(box.root() / "real/new/reports" / typed.Paths[0].filename()));

  // A home folder that is itself reached through a link (/home linked to
  // /var/home): the default report folder beneath it works.
  fs::create_directory_symlink(box.home(), box.root() / "homelink");
  tallyvane::testing::ScopedEnv home("HOME", (box.root() / "homelink").c_str());
  auto byDefault = SaveReportFiles("", AnyReport(), {"json"});
  ASSERT_TRUE(byDefault.Status) << byDefault.Status.error().Message();
  EXPECT_TRUE(
      fs::is_regular_file(box.documents() / "Tallyvane Reports" / byDefault.Paths[0].filename()));

  // A link met beneath the home folder is refused before anything is made.
  fs::rename(box.documents(), box.home() / "Moved");
  fs::create_directory_symlink(box.elsewhere(), box.documents());
  auto refused = SaveReportFiles("", AnyReport(), {"json"});
  ASSERT_FALSE(refused.Status);
  EXPECT_TRUE(refused.Paths.empty());
  EXPECT_TRUE(fs::is_empty(box.elsewhere()));
}

TEST(SaveReportFiles, AFileInsteadOfAFolderWritesNothing) {
  testing::Sandbox box;
  fs::path file = box.root() / "file";
  WriteText(file, "x");
  // An existing regular file at the folder's path is refused with the exact message, and nothing
  // is written.
  auto saved = SaveReportFiles(file.string(), AnyReport(), {});
  ASSERT_FALSE(saved.Status);
  EXPECT_EQ(saved.Status.error().Message(), file.string() + " is a file, not a folder");
  EXPECT_TRUE(saved.Paths.empty());
}

TEST(SaveReportFiles, AFolderThatCannotBeCreated) {
  testing::Sandbox box;
  // A folder below a regular file can never be made. The test accepts either of the two error
  // prefixes.
  WriteText(box.root() / "file", "x");
  fs::path folder = box.root() / "file" / "sub";
  auto saved = SaveReportFiles(folder.string(), AnyReport(), {});
  ASSERT_FALSE(saved.Status);
  EXPECT_TRUE(saved.Status.error().Message().starts_with("the report could not be saved in " +
                                                         folder.string() + ": ") ||
              saved.Status.error().Message().starts_with("the report folder " + folder.string() +
                                                         " could not be created: "))
      << saved.Status.error().Message();
}

}  // namespace
}  // namespace tallyvane::appliance
