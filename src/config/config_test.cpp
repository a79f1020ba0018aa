/*
 * Tests the settings file end to end through LoadConfigFromPath and SaveConfigToPath in temporary
 * folders. The cases cover defaults, creation of a missing file, partial and broken files,
 * validation, YAML and JSON round trips, and refusal of oversized or deeply nested input. Load
 * results are checked both for the settings they carry and for the exact error text, which
 * ErrorText turns into a comparable string. One test reads written files with Python's yaml and
 * json modules, and one drops privileges. The last ones check portable mode and the default file
 * location.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/testing.h"

namespace tallyvane::config {
namespace {

namespace fs = std::filesystem;

std::string ErrorText(const LoadResult& r) { return r.error ? r.error->Message() : "<none>"; }

// Every field changed from its default, with texts a careless writer would
// turn into other types or lose.
Config Unusual() {
  Config c;
  c.Version = "2.1.1";
  // In field order: Algorithm "XXH128", OutputFormat "csv", ShowProgress false, then
  // CopyToClipboard, VerboseLogging and RecursiveMode true, so each value differs from its
  // default.
  c.Defaults = {"XXH128", "csv", false, true, true, true};
  c.GUI.Theme = "yes";
  // A negative height checks that signed numbers survive.
  c.GUI.Window = {1920, -1};
  c.GUI.AutoHashOnDrop = false;
  c.GUI.PlayCompletionSound = false;
  // Quotes, angle brackets, an ampersand, a non-ASCII UTF-8 character, a " #" and a ": " each need
  // quoting or escaping in YAML or JSON.
  c.GUI.StudioName = "Null & <Sons> \"Film\" \xc3\xa9 # not a comment: really";
  // Backslashes must come back unchanged.
  c.GUI.StudioLogoPath = "C:\\logos\\a.png";
  c.GUI.RecentFilesLimit = 0;
  c.Notifications.Enabled = false;
  // Texts that look like a number ("123"), a bool ("yes"), a null ("~") or that start with blanks
  // ("  1TB") must be written so they read back as texts.
  c.Notifications.DefaultLevel = "123";
  c.Notifications.Channels.Desktop.Enabled = false;
  c.Notifications.Channels.Email.Enabled = true;
  c.Notifications.Channels.Sound.Enabled = true;
  c.Notifications.History.Enabled = false;
  c.Security.MaxFileSize = "  1TB";
  // The largest int64 value, 9223372036854775807, must not lose precision.
  c.Security.MaxPathLength = 9223372036854775807;
  // An empty list must read back empty rather than as the default list.
  c.Security.BlockedPaths = {};
  c.Logging.Level = "~";
  c.Logging.Console = false;
  c.Logging.File.Enabled = true;
  // Names with blanks and capitals pass validation and must round-trip exactly as written.
  c.Algorithms.PreferredOrder = {"md5", " SHA-256 ", "blake3"};
  return c;
}

TEST(Config, DefaultsAreTheDocumentedOnes) {
  const Config c = GetDefaultConfig();
  // The default version is the build's version text, expected here to be "1.0.0".
  EXPECT_EQ(c.Version, "1.0.0");
  EXPECT_EQ(c.Defaults.Algorithm, "sha256");
  EXPECT_EQ(c.Defaults.OutputFormat, "text");
  EXPECT_TRUE(c.Defaults.ShowProgress);
  EXPECT_FALSE(c.Defaults.CopyToClipboard);
  EXPECT_EQ(c.GUI.Theme, "system");
  EXPECT_EQ(c.GUI.Window.Width, 1000);
  EXPECT_EQ(c.GUI.Window.Height, 700);
  EXPECT_TRUE(c.GUI.PlayCompletionSound);
  EXPECT_EQ(c.GUI.RecentFilesLimit, 10);
  EXPECT_EQ(c.Notifications.DefaultLevel, "warning");
  EXPECT_TRUE(c.Notifications.Channels.Desktop.Enabled);
  EXPECT_FALSE(c.Notifications.Channels.Email.Enabled);
  EXPECT_FALSE(c.Notifications.Channels.Sound.Enabled);
  EXPECT_TRUE(c.Notifications.History.Enabled);
  EXPECT_EQ(c.Security.MaxFileSize, "100GB");
  EXPECT_EQ(c.Security.MaxPathLength, 4096);
  EXPECT_EQ(c.Logging.Level, "info");
  EXPECT_TRUE(c.Logging.Console);
  EXPECT_FALSE(c.Logging.File.Enabled);
  EXPECT_EQ(c.Algorithms.PreferredOrder,
            (std::vector<std::string>{"sha256", "blake3", "sha512", "sha1", "md5"}));
  EXPECT_TRUE(ValidateConfig(&c));
}

TEST(Config, MissingFileIsCreatedWithDefaults) {
  testing::TempDir dir;
  // The "sub" folder does not exist yet, so loading must create it as well.
  auto path = dir / "sub" / "config.yaml";
  auto r = LoadConfigFromPath(path);
  ASSERT_FALSE(r.error) << ErrorText(r);
  ASSERT_TRUE(r.config);
  EXPECT_EQ(*r.config, GetDefaultConfig());
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));
  const std::string text = testing::ReadText(path);
  // YAML uses four blanks per level and keys in field order, and an empty studio_name is left out.
  EXPECT_TRUE(text.starts_with("version: 1.0.0\ndefaults:\n    algorithm: sha256\n")) << text;
  EXPECT_NE(text.find("gui:\n    theme: system\n    window:\n        width: 1000\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("studio_name"), std::string::npos);
  // The created file must load back to the same defaults, with no error.
  auto again = LoadConfigFromPath(path);
  ASSERT_TRUE(again.config);
  EXPECT_EQ(*again.config, GetDefaultConfig());
}

TEST(Config, PartialFilesKeepEveryOtherDefault) {
  struct Case {
    const char* name;
    const char* content;
    std::function<void(Config&)> change;
  };
  const Case cases[] = {
      {"config.yaml", "gui:\n  play_completion_sound: false\nunknown_key: [1, 2]\n",
       [](Config& c) { c.GUI.PlayCompletionSound = false; }},
      {"config.json", R"({"gui": {"play_completion_sound": false}, "unknown": {"a": 1}})",
       [](Config& c) { c.GUI.PlayCompletionSound = false; }},
      // Null keeps a section's or a value's default, and empties a list.
      {"config.yml", "gui:\nsecurity:\n  blocked_paths: ~\n  max_file_size:\n",
       [](Config& c) { c.Security.BlockedPaths.clear(); }},
      {"config.json",
       R"({"gui": null, "security": {"blocked_paths": null, "max_file_size": null}})",
       [](Config& c) { c.Security.BlockedPaths.clear(); }},
      {"config.yaml", "", [](Config&) {}},
      {"config.yaml", "# only a comment\n", [](Config&) {}},
  };
  // Each case gets a fresh folder, so files from earlier cases never interfere.
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::WriteText(dir / c.name, c.content);
    auto r = LoadConfigFromPath(dir / c.name);
    ASSERT_FALSE(r.error) << ErrorText(r) << " for " << c.content;
    Config want = GetDefaultConfig();
    c.change(want);
    EXPECT_EQ(*r.config, want) << c.content;
  }
}

TEST(Config, VersionIsFilledInOnlyWhenEmptyOrLegacy) {
  struct Case {
    const char* version;
    const char* want;
  };
  // Blanks around the version are trimmed only for the comparison: " 2.1.1-legacy " becomes the
  // default, while other versions are kept.
  for (const Case& c : {Case{"", "1.0.0"}, Case{"   ", "1.0.0"}, Case{"2.1.1-legacy", "1.0.0"},
                        Case{" 2.1.1-legacy ", "1.0.0"}, Case{"2.1.1", "2.1.1"},
                        Case{"3.0.0-beta", "3.0.0-beta"}}) {
    Config in;
    in.Version = c.version;
    EXPECT_EQ(MergeWithDefaults(in).Version, c.want) << c.version;
  }
  testing::TempDir dir;
  // An explicitly empty string in the file is filled in on load as well.
  testing::WriteText(dir / "config.yaml", "version: \"\"\n");
  auto r = LoadConfigFromPath(dir / "config.yaml");
  ASSERT_TRUE(r.config) << ErrorText(r);
  EXPECT_EQ(r.config->Version, "1.0.0");
}

TEST(Config, BrokenFilesGiveDefaultsWithTheReason) {
  struct Case {
    const char* name;
    const char* content;
    const char* want;
  };
  // YAML messages carry the line (plus the column for syntax errors) and the dotted key path,
  // while JSON messages carry only the path.
  const Case cases[] = {
      {"config.yaml", "gui:\n  theme: [unclosed\n",
       "failed to parse config file: line 3, column 1: end of sequence flow not found"},
      {"config.yaml", "gui:\n  window:\n    width: wide\n",
       "failed to parse config file: line 3: gui.window.width must be an integer, not \"wide\""},
      {"config.yaml", "defaults:\n  show_progress: maybe\n",
       "failed to parse config file: line 2: defaults.show_progress must be true or false, not "
       "\"maybe\""},
      {"config.yaml", "gui: 5\n",
       "failed to parse config file: line 1: gui must be a mapping, not \"5\""},
      {"config.yaml", "security:\n  blocked_paths: /etc\n",
       "failed to parse config file: line 2: security.blocked_paths must be a list of texts, not "
       "\"/etc\""},
      {"config.yaml", "just text\n",
       "failed to parse config file: line 1: the settings must be a mapping, not \"just text\""},
      {"config.json", R"({"gui": {"window": {"height": "700"}}})",
       "failed to parse config file: gui.window.height must be an integer, not \"700\""},
      {"config.json", R"({"gui": {"window": {"height": 7.5}}})",
       "failed to parse config file: gui.window.height must be an integer, not 7.5"},
      {"config.json", R"({"defaults": {"algorithm": 5}})",
       "failed to parse config file: defaults.algorithm must be a text, not 5"},
      {"config.json", "[]", "failed to parse config file: the settings must be an object, not []"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::WriteText(dir / c.name, c.content);
    auto r = LoadConfigFromPath(dir / c.name);
    // A broken file still loads the defaults, alongside the reason.
    ASSERT_TRUE(r.config) << c.content;
    EXPECT_EQ(*r.config, GetDefaultConfig()) << c.content;
    EXPECT_EQ(ErrorText(r), c.want) << c.content;
  }
}

TEST(Config, JsonSyntaxErrorGivesDefaults) {
  testing::TempDir dir;
  // A truncated object is a syntax error; only the prefix of the message is checked.
  testing::WriteText(dir / "config.json", "{\"gui\": ");
  auto r = LoadConfigFromPath(dir / "config.json");
  ASSERT_TRUE(r.config);
  EXPECT_EQ(*r.config, GetDefaultConfig());
  EXPECT_TRUE(ErrorText(r).starts_with("failed to parse config file: ")) << ErrorText(r);
}

TEST(Config, UnreadableFileGivesDefaults) {
  testing::TempDir dir;
  // A folder standing where the file should be makes the read fail, with a message starting "open"
  // and the path.
  fs::create_directories(dir / "config.yaml");
  auto r = LoadConfigFromPath(dir / "config.yaml");
  ASSERT_TRUE(r.config);
  EXPECT_EQ(*r.config, GetDefaultConfig());
  EXPECT_TRUE(ErrorText(r).starts_with("failed to read config file: open " +
                                       (dir / "config.yaml").string()))
      << ErrorText(r);
}

// Values that decode but fail ValidateConfig leave the config empty, and the message begins
// "invalid configuration: ".
TEST(Config, InvalidContentGivesNoSettings) {
  struct Case {
    const char* content;
    const char* want;
  };
  const Case cases[] = {
      {"defaults:\n  output_format: Text\n", "invalid configuration: invalid output format: Text"},
      {"defaults:\n  output_format: \" csv\"\n",
       "invalid configuration: invalid output format:  csv"},
      {"defaults:\n  algorithm: sha999\n",
       "invalid configuration: invalid default algorithm: sha999"},
      {"algorithms:\n  preferred_order: [sha256, whirlpool, nope]\n",
       "invalid configuration: unsupported hash algorithm \"whirlpool\""},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::WriteText(dir / "config.yaml", c.content);
    auto r = LoadConfigFromPath(dir / "config.yaml");
    EXPECT_FALSE(r.config) << c.content;
    EXPECT_EQ(ErrorText(r), c.want);
  }
}

TEST(Config, AlgorithmIsCheckedLikeUserInputButKeptAsWritten) {
  testing::TempDir dir;
  // The quoted " SHA-256 " passes the strict parser but stays stored with its blanks and capitals.
  testing::WriteText(dir / "config.yaml", "defaults:\n  algorithm: \" SHA-256 \"\n");
  auto r = LoadConfigFromPath(dir / "config.yaml");
  ASSERT_TRUE(r.config) << ErrorText(r);
  EXPECT_EQ(r.config->Defaults.Algorithm, " SHA-256 ");
}

TEST(Config, ValidationOrderAndMissingConfig) {
  EXPECT_EQ(ValidateConfig(nullptr).error().Message(), "configuration is required");
  Config c;
  c.Defaults.OutputFormat = "xml";
  // Both fields are invalid, but only the format, checked first, is reported.
  c.Defaults.Algorithm = "nope";
  EXPECT_EQ(ValidateConfig(&c).error().Message(), "invalid output format: xml");
}

class ConfigRoundTrip : public ::testing::TestWithParam<const char*> {};

// Each file name is saved and loaded with both the default and the Unusual settings. Permissions
// must be 0600 after every save, including when the file is replaced.
TEST_P(ConfigRoundTrip, WrittenAndReadBackIsEqual) {
  testing::TempDir dir;
  auto path = dir / GetParam();
  for (const Config& c : {GetDefaultConfig(), Unusual()}) {
    ASSERT_TRUE(SaveConfigToPath(c, path));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));
    auto r = LoadConfigFromPath(path);
    ASSERT_TRUE(r.config) << ErrorText(r) << "\n" << testing::ReadText(path);
    EXPECT_EQ(*r.config, c) << testing::ReadText(path);
  }
}

// ".yml" checks the second YAML ending, and ".json" the JSON writer.
INSTANTIATE_TEST_SUITE_P(Formats, ConfigRoundTrip,
                         ::testing::Values("config.yaml", "config.yml", "config.json"));

// Python's YAML and JSON readers must read our files to the same values.
TEST(Config, WrittenFilesReadTheSameInAnotherParser) {
  testing::TempDir dir;
  // The script prints, as one JSON array, the values a parser most easily misreads.
  // ensure_ascii=False keeps the UTF-8 text unescaped so it compares with the bytes in Unusual. It
  // needs /usr/bin/python3 with the yaml module.
  const std::string script =
      "import sys, json, yaml\n"
      "p = sys.argv[1]\n"
      "d = json.load(open(p)) if p.endswith('.json') else yaml.safe_load(open(p))\n"
      "print(json.dumps([d['gui']['studio_name'], d['gui']['theme'], d['logging']['level'],\n"
      "  d['notifications']['default_level'], d['security']['max_file_size'],\n"
      "  d['security']['blocked_paths'], d['gui']['window']['height'], d['version']],\n"
      "  ensure_ascii=False))\n";
  testing::WriteText(dir / "read.py", script);
  for (const char* name : {"c.yaml", "c.json"}) {
    ASSERT_TRUE(SaveConfigToPath(Unusual(), dir / name));
    auto r = testing::Run({"/usr/bin/python3", (dir / "read.py").string(), (dir / name).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // "yes", "~" and "123" read as texts, "  1TB" keeps its blanks, the blocked paths form an
    // empty list and the height is the number -1.
    EXPECT_EQ(r.out,
              "[\"Null & <Sons> \\\"Film\\\" \xc3\xa9 # not a comment: really\", \"yes\", \"~\", "
              "\"123\", \"  1TB\", [], -1, \"2.1.1\"]\n")
        << name;
  }
}

TEST(Config, JsonIsIndentedByTwoBlanks) {
  testing::TempDir dir;
  ASSERT_TRUE(SaveConfigToPath(GetDefaultConfig(), dir / "config.json"));
  // JSON uses two blanks per level, with the version first.
  const std::string text = testing::ReadText(dir / "config.json");
  EXPECT_TRUE(
      text.starts_with("{\n  \"version\": \"1.0.0\",\n  \"defaults\": {\n    \"algorithm\""))
      << text;
}

// The ".conf" file is written as YAML but read as JSON. Reading it fails to parse and gives the
// defaults, losing the "dark" theme.
TEST(Config, OtherEndingsAreWrittenAsYamlButReadAsJson) {
  testing::TempDir dir;
  auto path = dir / "settings.conf";
  Config c;
  c.GUI.Theme = "dark";
  ASSERT_TRUE(SaveConfigToPath(c, path));
  EXPECT_TRUE(testing::ReadText(path).starts_with("version: 1.0.0\n"));
  auto r = LoadConfigFromPath(path);
  ASSERT_TRUE(r.config);
  EXPECT_EQ(*r.config, GetDefaultConfig());
  EXPECT_TRUE(ErrorText(r).starts_with("failed to parse config file: ")) << ErrorText(r);
}

// A failed save leaves the existing file byte for byte and creates no new one.
TEST(Config, InvalidSettingsAreNotWritten) {
  testing::TempDir dir;
  auto path = dir / "config.yaml";
  ASSERT_TRUE(SaveConfigToPath(GetDefaultConfig(), path));
  const std::string before = testing::ReadText(path);
  Config c;
  c.Defaults.OutputFormat = "Text";
  auto st = SaveConfigToPath(c, path);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid output format: Text");
  EXPECT_EQ(testing::ReadText(path), before);
  auto none = SaveConfigToPath(c, dir / "new.yaml");
  EXPECT_FALSE(none);
  EXPECT_FALSE(fs::exists(dir / "new.yaml"));
}

TEST(Config, OversizedOrAliasMultipliedFilesGiveDefaults) {
  // A 400 KiB scalar stays under the 1 MiB file limit, but referencing it 2000 times would expand
  // to about 819 MB.
  std::string big_scalar(400 * 1024, 'x');
  std::string aliases = "gui:\n  theme: &big " + big_scalar + "\nsecurity:\n  blocked_paths:\n";
  for (int i = 0; i < 2000; ++i) aliases += "    - *big\n";
  // Ten levels, each repeating the one before ten times: "a" holds 10 scalars, "b" 100 and "j"
  // 10^10, while the file itself stays small.
  std::string nested = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    nested += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) nested += std::string(i ? ", " : "") + "*" + char(c - 1);
    nested += "]\n";
  }
  struct Case {
    std::string content;
    std::string want;
  };
  // One MiB of blanks in a comment pushes the file over the read limit, so it is refused before
  // parsing. The 100000 nested brackets exceed the 64-level limit, and the unclosed "{" case must
  // report depth as well, not a syntax error.
  const Case cases[] = {
      {"gui:\n  theme: dark\n#" + std::string(1 << 20, ' ') + "\n",
       "failed to read config file: it is larger than 1 MiB"},
      {aliases, "failed to parse config file: the settings expand to more than 1 MiB (through aliases)"},
      {nested, "failed to parse config file: the settings expand to more than 1 MiB (through aliases)"},
      {"gui: " + std::string(100000, '[') + std::string(100000, ']') + "\n",
       "failed to parse config file: the settings are nested deeper than 64 levels"},
      {"gui: {a: " + std::string(1000, '{') + "\n",
       "failed to parse config file: the settings are nested deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::WriteText(dir / "config.yaml", c.content);
    auto r = LoadConfigFromPath(dir / "config.yaml");
    ASSERT_TRUE(r.config);
    EXPECT_EQ(*r.config, GetDefaultConfig());
    EXPECT_EQ(ErrorText(r), c.want);
  }
}

TEST(Config, FoldersAreCreated0755WhateverTheUmask) {
  testing::TempDir dir;
  // A umask of 0 would allow looser bits and 077 would strip group and other bits, yet in both
  // cases the created folders must be exactly 0755.
  for (mode_t mask : {mode_t{0}, mode_t{077}}) {
    std::string sub = "u" + std::to_string(mask);
    mode_t old = umask(mask);
    auto st = SaveConfigToPath(GetDefaultConfig(), dir / sub / "Tallyvane" / "config.yaml");
    // The umask is restored right after the save, before any assertion can return.
    umask(old);
    ASSERT_TRUE(st) << st.error().Message();
    for (const fs::path& folder : {dir / sub, dir / sub / "Tallyvane"}) {
      struct stat info {};
      ASSERT_EQ(stat(folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0755u) << folder << " umask " << mask;
    }
  }
}

TEST(Config, SavedBeneathASearchOnlyFolder) {
  testing::TempDir dir;
  fs::path home = dir / "locked" / "home";
  fs::create_directories(home);
  chmod(dir.path().c_str(), 0755);
  // 0711 lets others pass through "locked" without listing it, so the save must work beneath a
  // folder it cannot read.
  chmod((dir / "locked").c_str(), 0711);
  if (geteuid() == 0) {
    // When running as root, "home" is handed to the unprivileged user so the child can write into
    // it.
    ASSERT_EQ(chown(home.c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  }
  bool saved = testing::RunUnprivileged([&] {
    auto st = SaveConfigToPath(GetDefaultConfig(), home / "Tallyvane" / "config.yaml");
    if (!st) std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return st.has_value();
  });
  // Restored before the checks, so the tree is fully accessible again even when the save failed.
  chmod((dir / "locked").c_str(), 0755);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::is_regular_file(home / "Tallyvane" / "config.yaml"));
}

TEST(Config, SavingIntoAFileInsteadOfAFolderFails) {
  testing::TempDir dir;
  testing::WriteText(dir / "file", "");
  // A regular file in the parent path makes folder creation fail with the mkdir error for that
  // file.
  auto st = SaveConfigToPath(GetDefaultConfig(), dir / "file" / "config.yaml");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "failed to create config directory: mkdir " +
                                      (dir / "file").string() + ": not a directory");
}

TEST(Config, PortableModeFromArgumentsOrMarker) {
  testing::TempDir dir;
  const fs::path program = dir / "bin" / "tallyvane-cli";
  testing::WriteText(program, "");
  // The program name is itself an argument, yet only the exact words "--portable" and "-portable"
  // count.
  EXPECT_FALSE(IsPortableModeFor({program.string()}, program));
  EXPECT_TRUE(IsPortableModeFor({program.string(), "--portable"}, program));
  EXPECT_TRUE(IsPortableModeFor({program.string(), "x", "-portable"}, program));
  EXPECT_FALSE(IsPortableModeFor({program.string(), "--portable=1"}, program));
  // The match is case-sensitive, and with no program path only the arguments decide.
  EXPECT_FALSE(IsPortableModeFor({"-PORTABLE"}, base::Fail("no program")));
  testing::WriteText(dir / "bin" / "tallyvane.portable", "");
  EXPECT_TRUE(IsPortableModeFor({program.string()}, program));
  fs::remove(dir / "bin" / "tallyvane.portable");
  // A folder of that name counts as a marker too.
  fs::create_directories(dir / "bin" / "tallyvane.portable");
  EXPECT_TRUE(IsPortableModeFor({program.string()}, program));
  EXPECT_FALSE(IsPortableModeFor({program.string()}, base::Fail("no program")));
}

TEST(Config, ConfigPathOutsidePortableMode) {
  testing::TempDir dir;
  // With APPDATA pointing at the temporary folder, the file is expected in its "Tallyvane" folder;
  // the test binary itself must not be in portable mode.
  testing::ScopedEnv appdata("APPDATA", dir.path().c_str());
  auto path = GetConfigPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "Tallyvane" / "config.yaml");
}

}  // namespace
}  // namespace tallyvane::config
