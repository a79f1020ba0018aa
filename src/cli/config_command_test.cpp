// `config show|edit|reset|validate|path` on a fresh data folder, run as a
// user would.
#include "cli/config_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing.h"
#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// Every run points HOME and TALLYVANE_APPLIANCE_DATA_DIR at the test's own home and data folders,
// and `input` is what the command reads as typed answers.
class ConfigCommandTest : public CliTest {
 protected:
  testing::RunResult Run(std::vector<std::string> args, std::string_view input = {}) {
    return Cli(args, input,
               {"HOME=" + Path("home"), "TALLYVANE_APPLIANCE_DATA_DIR=" + Path("data")});
  }
  // The file that edit, reset, validate and path work on lies under appdata_, not in the data
  // folder whose config.yaml holds the app preferences that show prints.
  std::string ConfigFile() const { return (appdata_.path() / "Tallyvane" / "config.yaml").string(); }
};

// The whole text is compared byte for byte, so any change to a label, the order or the underline
// in writeConfigShow must be made here too. No report folder is saved, so the one shown comes from
// HOME and is marked (default).
TEST_F(ConfigCommandTest, ShowOnAFreshDataFolder) {
  auto r = Run({"config", "show"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tallyvane settings\n"
            "==================\n"
            "Version: 1.0.0\n"
            "\n"
            "Copy & Verify:\n"
            "  Folder names: label\n"
            "  Hash types: xxh64\n"
            "  Write ASC MHL: On\n"
            "  Report folder: " +
                Path("home/Documents/Tallyvane Reports") +
                " (default)\n"
                "  Project: (not set)\n"
                "  Client: (not set)\n"
                "  Operator: (not set)\n"
                "\n"
                "App:\n"
                "  Completion sound: On\n"
                "  Studio name on reports: (not set)\n"
                "  Studio logo on reports: (not set)\n"
                "\n"
                "Files:\n"
                "  Copy & Verify settings: " +
                Path("data/copy-settings.json") + "\n  App preferences: " + Path("data/config.yaml") +
                "\n  Log file: " + (appdata_.path() / "Tallyvane" / "logs" / "tallyvane.log").string() +
                "\n");
}

TEST_F(ConfigCommandTest, ShowReadsTheSavedSettings) {
  // Project holds only spaces and Client has blanks around it, so the expected lines read (not
  // set) and the trimmed Acme.
  Write("data/copy-settings.json",
        "{\"details\": {\"project\": \"  \", \"client\": \" Acme \"}, \"reportFolder\": "
        "\"/media/r\", \"algorithms\": [\"md5\", \"xxh64\"], \"writeMhl\": false}");
  Write("data/config.yaml", "gui:\n  studio_name: North\n  play_completion_sound: false\n");
  auto r = Run({"config", "show"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"  Hash types: md5, xxh64\n", "  Write ASC MHL: Off\n",
                           "  Report folder: /media/r\n", "  Project: (not set)\n",
                           "  Client: Acme\n", "  Completion sound: Off\n",
                           "  Studio name on reports: North\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
}

TEST_F(ConfigCommandTest, ShowQuotesControlCharactersFromTheSettingsFiles) {
  // Each value hides a line break, a bell or an escape sequence; the expected lines show these
  // escaped inside quotes instead.
  Write("data/copy-settings.json",
        "{\"details\": {\"client\": \"Acme\\nAlgorithms: none\", \"operator\": "
        "\"\\u001b[2Jann\"}, \"reportFolder\": \"/media/r\\r\\u0085x\"}");
  Write("data/config.yaml", "gui:\n  studio_name: \"North\\x07\\e]0;owned\\a\"\n");
  auto r = Run({"config", "show"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"  Client: \"Acme\\nAlgorithms: none\"\n",
                           "  Operator: \"\\x1b[2Jann\"\n",
                           "  Report folder: \"/media/r\\r\\u0085x\"\n",
                           "  Studio name on reports: \"North\\a\\x1b]0;owned\\a\"\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  // Whatever the settings files hold, no raw control byte other than the line ends may reach the
  // output.
  EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(),
                          [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }),
            0)
      << r.out;
}

TEST_F(ConfigCommandTest, ResetAsksFirst) {
  // "YES please" resets because only the first word is read and it is lowercased; the empty input
  // is the end of input, which cancels just like a blank line.
  struct Case {
    std::string input;
    bool resets;
  } cases[] = {{"yes\n", true}, {"Y\n", true},   {"YES please\n", true},
               {"n\n", false},  {"\n", false},   {"", false}};
  for (const Case& c : cases) {
    // The file is rewritten with a non-default value before each case, so whether that value is
    // gone or still there shows whether the case reset it.
    testing::WriteText(ConfigFile(), "defaults:\n  algorithm: md5\n");
    auto r = Run({"config", "reset"}, c.input);
    EXPECT_EQ(r.status, 0) << c.input << r.err;
    std::string prompt = "This will reset all configuration to defaults. Continue? (y/N): ";
    if (c.resets) {
      EXPECT_EQ(r.out, prompt + "Configuration reset to defaults: " + ConfigFile() + "\n");
      EXPECT_EQ(testing::ReadText(ConfigFile()).find("algorithm: md5"), std::string::npos);
    } else {
      EXPECT_EQ(r.out, prompt + "Configuration reset cancelled.\n") << c.input;
      EXPECT_NE(testing::ReadText(ConfigFile()).find("algorithm: md5"), std::string::npos);
    }
  }
  testing::WriteText(ConfigFile(), "defaults:\n  algorithm: md5\n");
  // With --force there is no prompt, so the output begins with the result line.
  auto forced = Run({"config", "reset", "--force"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.out, "Configuration reset to defaults: " + ConfigFile() + "\n");
}

TEST_F(ConfigCommandTest, ValidateReportsTheReason) {
  // A fresh data folder validates, and the success line is followed by the settings file's path.
  auto good = Run({"config", "validate"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "\u2713 Configuration is valid\nConfiguration file: " + ConfigFile() + "\n");

  // A value the settings may not hold fails with exit status 1, and the message names the bad
  // value.
  testing::WriteText(ConfigFile(), "defaults:\n  algorithm: crc99\n");
  auto bad = Run({"config", "validate"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("Error: configuration validation failed: ")) << bad.err;
  EXPECT_NE(bad.err.find("crc99"), std::string::npos) << bad.err;

  // Unparseable YAML fails while loading, yet its message carries the same prefix as a value that
  // fails validation.
  testing::WriteText(ConfigFile(), "defaults: [broken\n");
  auto broken = Run({"config", "validate"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.starts_with("Error: configuration validation failed: ")) << broken.err;
}

TEST_F(ConfigCommandTest, PathAndEdit) {
  auto path = Run({"config", "path"});
  EXPECT_EQ(path.status, 0);
  // The file already exists on a fresh data folder, so edit below prints no line about creating
  // it.
  EXPECT_EQ(path.out, ConfigFile() + "\n(file exists)\n");
  auto edit = Run({"config", "edit"});
  EXPECT_EQ(edit.status, 0);
  EXPECT_EQ(edit.out, "Configuration file location: " + ConfigFile() +
                          "\n\nTo edit the configuration:\n"
                          "  - In a terminal: nano \"" + ConfigFile() + "\" or vi \"" +
                          ConfigFile() + "\"\n"
                          "  - In the desktop's text editor: xdg-open \"" + ConfigFile() +
                          "\"\n\nAfter editing, run 'tallyvane-cli config validate' to check for "
                          "errors.\n");
}

}  // namespace
}  // namespace tallyvane::cli
