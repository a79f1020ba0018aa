// Ctrl+C (SIGINT) and SIGTERM while a command runs, and --wait on a console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cli/cli_process_test_support.h"
#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

class InterruptTest : public CliTest {
 protected:
  // A file far larger than can be hashed in the test's time, without using
  // the disk: a sparse file of holes.
  std::string HugeSparseFile() {
    std::string path = Path("huge.bin");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    // 1 << 40 bytes is 1 TiB. ftruncate extends the new empty file to that length as holes, so no
    // blocks are written, yet hashing it would take far longer than the test runs.
    EXPECT_EQ(ftruncate(fd, int64_t{1} << 40), 0);
    close(fd);
    return path;
  }
  // Extra temporary folder handed to each BackgroundCli alongside appdata_.
  testing::TempDir run_;
};

TEST_F(InterruptTest, InterruptDuringAHashCancelsItAndASecondOneIsAbsorbed) {
  std::string huge = HugeSparseFile();
  // Both signals must take the same cancellation path, so the whole run is repeated for each.
  for (int sig : {SIGINT, SIGTERM}) {
    BackgroundCli cli({"-a", "sha256", huge}, run_.path(), appdata_.path(), false);
    // Waiting for the progress text makes sure the hash is under way, so the signal arrives while
    // the command runs rather than during start-up.
    ASSERT_TRUE(cli.WaitFor([&] { return cli.Err().find("Progress:") != std::string::npos; }));
    cli.Signal(sig);
    // A second SIGINT right after the first must not change the outcome: the process still exits
    // with status 1 and the same message.
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 1);
    std::string err = cli.Err();
    // The progress line is not cleared; the error follows it.
    EXPECT_EQ(err.rfind("\rProgress: ", 0), 0u) << err;
    // Everything from the first "Error: " to the end must be exactly this line, so nothing is
    // printed after the cancellation.
    EXPECT_EQ(err.substr(err.find("Error: ")), "Error: context canceled\n") << err;
    EXPECT_EQ(cli.Out(), "");
  }
}

TEST_F(InterruptTest, InterruptDuringAChecksumListLeavesNoFileBehind) {
  std::string huge = HugeSparseFile();
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(files_.path())) {
      if (e.path().filename().string().rfind(".tallyvane-", 0) == 0) ++n;
    }
    return n;
  };
  BackgroundCli cli({"-m", Path("list"), "-a", "sha256", files_.path().string()}, run_.path(),
                    appdata_.path(), false);
  // Waiting until a temporary file exists proves the list was being written when the interrupt
  // came, so the count of zero at the end shows it was removed rather than never made.
  ASSERT_TRUE(cli.WaitFor([&] { return temporaries() > 0; }));
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(), 1);
  // The cancellation arrives wrapped with the prefix that handleManifestGenerate adds.
  EXPECT_EQ(cli.Err(), "Error: failed to generate manifest: context canceled\n");
  EXPECT_FALSE(std::filesystem::exists(Path("list.txt")));
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(InterruptTest, WaitOnAConsoleShowsTheFailureThenWaitsForEnter) {
  BackgroundCli cli({"shell-hash", "--wait", Path("missing.txt")}, run_.path(), appdata_.path(),
                    true);
  ASSERT_TRUE(cli.WaitFor([&] { return cli.Out().find("Press Enter") != std::string::npos; }));
  // Unlike the default hash command, which shows the coded sentence, shell-hash prints the error's
  // own text before the prompt; it is checked again after exit so nothing more is added once Enter
  // is typed.
  EXPECT_EQ(cli.Err(), "Error: file not found\n");
  cli.Type("\n");
  EXPECT_EQ(cli.Wait(), 1);
  EXPECT_EQ(cli.Out(), "Press Enter to close this window.\n");
  EXPECT_EQ(cli.Err(), "Error: file not found\n");
}

TEST_F(InterruptTest, InterruptWhileWaitingForEnterAfterSuccess) {
  Write("f.txt", "x");
  BackgroundCli cli({"explorer-hash", "--wait", Path("f.txt")}, run_.path(), appdata_.path(), true);
  ASSERT_TRUE(cli.WaitFor([&] { return cli.Out().find("Press Enter") != std::string::npos; }));
  // An interrupt while waiting for Enter ends the run with status 1 and a cancellation error even
  // though the hash itself succeeded.
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(), 1);
  EXPECT_EQ(cli.Err(), "Error: context canceled\n");
  // Run through Cli with no typed input, the same --wait command still ends with status 0.
  auto quiet = Cli({"shell-hash", "--wait", Path("f.txt")});
  EXPECT_EQ(quiet.status, 0);
}

TEST_F(InterruptTest, EnterAfterSuccessEndsWithSuccess) {
  Write("f.txt", "x");
  BackgroundCli cli({"shell-hash", "--wait", Path("f.txt")}, run_.path(), appdata_.path(), true);
  ASSERT_TRUE(cli.WaitFor([&] { return cli.Out().find("Press Enter") != std::string::npos; }));
  cli.Type("\n");
  EXPECT_EQ(cli.Wait(), 0);
  EXPECT_EQ(cli.Err(), "");
}

}  // namespace
}  // namespace tallyvane::cli
