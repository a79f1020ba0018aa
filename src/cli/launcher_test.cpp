// Start-up, routing, help, usage errors and exit statuses of tallyvane-cli.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

using LauncherTest = CliTest;

TEST_F(LauncherTest, VersionLines) {
  // Run lowercases the first argument, so every spelling of version matches there; --version and
  // -v are not among Run's words, so they reach the command tree, which must print the same line.
  for (const char* arg : {"version", "VERSION", "Version", "--version", "-v"}) {
    auto r = Cli({arg});
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_EQ(r.out, "tallyvane-cli version v1.0.0\n") << arg;
    EXPECT_EQ(r.err, "") << arg;
  }
}

TEST_F(LauncherTest, NoArgumentsAsksForAFile) {
  // Run drops a leading cli, --cli or command after lowercasing, so each case reaches launchCLI
  // with no arguments at all.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"cli"}, {"--CLI"}, {"command"}}) {
    auto r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: please provide a file path to hash\n");
  }
}

TEST_F(LauncherTest, GuiPointerEndsWithSuccessWhateverFollows) {
  const std::string want =
      "Tallyvane desktop app: run Tallyvane\n"
      "The desktop app is a separate program from this command-line tool.\n"
      "Download: https://tallyvane.example/download\n";
  // In the first two cases Run returns before launchCLI, so later arguments, even an unknown flag,
  // are never parsed; with --verbose first, the gui word reaches the command tree instead and must
  // give the same text.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"GUI", "--bogus", "x"}, {"--gui"}, {"--verbose", "gui"}}) {
    auto r = Cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
  }
}

TEST_F(LauncherTest, MissingSettingsFileIsCreatedWithDefaults) {
  auto r = Cli({"version"});
  EXPECT_EQ(r.out, "tallyvane-cli version v1.0.0\n");
  // InitializeConfig runs in Run before any routing, so a version call or a run that fails for
  // lack of a file path still leaves config.yaml behind.
  auto none = Cli({});
  EXPECT_TRUE(std::filesystem::exists(appdata_ / "Tallyvane/config.yaml"));
}

TEST_F(LauncherTest, BrokenSettingsFileWarnsAndTheCommandStillRuns) {
  testing::WriteText(appdata_ / "Tallyvane/config.yaml", "default: [unclosed\n");
  Write("f.txt", "abc");
  auto r = Cli({"-a", "md5", "-p=false", Path("f.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string warning =
      "\u26a0\ufe0f  Failed to load configuration: failed to parse config file: ";
  // The warning and the fallback note go to standard output, ahead of the command's own output.
  EXPECT_EQ(r.out.rfind(warning, 0), 0u) << r.out;
  size_t using_defaults = r.out.find("\nUsing default settings...\n");
  ASSERT_NE(using_defaults, std::string::npos) << r.out;
  // 27 is the length of the newline-framed "Using default settings..." marker (1 + 25 + 1), so the
  // rest of standard output must be only the MD5 line.
  EXPECT_EQ(r.out.substr(using_defaults + 27), "MD5: 900150983cd24fb0d6963f7d28e17f72\n");
  // The unreadable file is left as it was, not replaced with defaults.
  EXPECT_EQ(testing::ReadText(appdata_ / "Tallyvane/config.yaml"), "default: [unclosed\n");
}

TEST_F(LauncherTest, MissingFileShowsTheCodedSentence) {
  auto r = Cli({Path("nosuch.txt")});
  EXPECT_EQ(r.status, 1);
  // Finish turns a tallyvane error into its user-facing sentence, while logger::Error records
  // err.Message() in the log.
  EXPECT_EQ(r.err,
            "Error: The specified file could not be found. Please check the file path and try "
            "again.\n");
  EXPECT_EQ(r.out, "");
  // The log keeps the error's own text, not the sentence for the user.
  std::string log = testing::ReadText(appdata_ / "Tallyvane/logs/tallyvane.log");
  EXPECT_NE(log.find("CLI error: file not found"), std::string::npos) << log;
}

TEST_F(LauncherTest, VerboseCopiesLogLinesToStandardError) {
  // enableVerboseLogging copies log lines to standard error, so the log's ERROR line and the user
  // sentence both appear there.
  auto r = Cli({"--verbose", Path("nosuch.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("CLI error: file not found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error: The specified file could not be found."), std::string::npos);
}

TEST_F(LauncherTest, BadAlgorithmShowsTheAlgorithmSentence) {
  Write("f.txt", "x");
  // A misspelled name and an unsupported one get the same sentence.
  for (const char* alg : {"sha-256", "crc32"}) {
    auto r = Cli({"-a", alg, Path("f.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: Invalid hash algorithm specified. Supported algorithms: MD5, SHA1, SHA256, "
              "SHA512, BLAKE3, SHA3-256, SHA3-512, BLAKE2b, Keccak-256, RIPEMD-160, "
              "KangarooTwelve, XXH64, XXH3, XXH128. Separate several with commas, for example -a "
              "sha256,blake3.\n");
  }
}

TEST_F(LauncherTest, HelpTopics) {
  auto unknown = Cli({"help", "nosuch"});
  // An unknown help topic ends with status 3, apart from the status 1 of usage errors.
  EXPECT_EQ(unknown.status, 3);
  EXPECT_EQ(unknown.err, "No help topic for 'nosuch'\n");

  auto root = Cli({"help"});
  EXPECT_EQ(root.status, 0);
  EXPECT_NE(root.out.find("tallyvane-cli - Tallyvane command-line tool: hash, copy, check and "
                          "verify files on Linux"),
            std::string::npos);
  // Commands and flags are listed in table order.
  size_t shell = root.out.find("shell-hash, explorer-hash");
  // Leading spaces match the command column, not other mentions of archive.
  size_t archive = root.out.find("   archive ");
  size_t algorithm = root.out.find("--algorithm value, -a value");
  size_t batch = root.out.find("--batch, -b");
  EXPECT_LT(shell, archive);
  EXPECT_LT(algorithm, batch);
  // npos is the largest size_t, so the comparison above would also pass if --batch were absent;
  // this line guards that case.
  EXPECT_NE(batch, std::string::npos);

  // h is accepted in place of help.
  auto verify = Cli({"h", "verify"});
  EXPECT_EQ(verify.status, 0);
  EXPECT_NE(verify.out.find("tallyvane-cli verify - Verify files against checksum file"),
            std::string::npos);
  auto nested = Cli({"help", "mhl", "verify"});
  EXPECT_NE(nested.out.find("FOLDER|FILE.mhl"), std::string::npos);
  auto via_flag = Cli({"copy", "-h"});
  EXPECT_EQ(via_flag.status, 0);
  EXPECT_NE(via_flag.out.find("SOURCE [SOURCE...]"), std::string::npos);
}

TEST_F(LauncherTest, GroupWithoutSubcommandShowsItsHelp) {
  // A command group run without a subcommand prints its help and succeeds.
  auto r = Cli({"config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("tallyvane-cli config - Configuration management"), std::string::npos);
  EXPECT_NE(r.out.find("   validate  Validate configuration file"), std::string::npos);
}

TEST_F(LauncherTest, UsageErrorsPrintHelpAndFail) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--bogus", "f"}, "Error: flag provided but not defined: --bogus\n"},
      {{"verify", "--all"}, "Error: flag provided but not defined: --all\n"},
      {{"copy", "src"}, "Error: Required flag \"to\" not set\n"},
      {{"archive", "unwatch", "--folder", "x"}, "Error: Required flag \"path\" not set\n"},
  };
  for (const Case& c : cases) {
    auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // Usage errors print "Incorrect Usage" and the help text on standard output; only the Error
    // line goes to standard error.
    EXPECT_EQ(r.out.rfind("Incorrect Usage: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("USAGE:"), std::string::npos);
  }
  // A non-number for --limit fails; only the Error prefix is fixed here.
  auto wrong_kind = Cli({"archive", "findings", "--folder", "x", "--limit", "many"});
  EXPECT_EQ(wrong_kind.status, 1);
  EXPECT_EQ(wrong_kind.err.rfind("Error: ", 0), 0u);
}

TEST_F(LauncherTest, FlagsStopAtTheFirstArgument) {
  // "-a" after the file name is an ordinary argument, so the default applies.
  auto r = Cli({Path("nosuch"), "-a", "bogus"});
  // Status 1 with the not-found sentence shows that bogus was never read as an algorithm.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("could not be found"), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::cli
