// Standard output that cannot take what a command prints: a device that is
// always full, a file system that fills up, and a reader that has gone away.
// The first two must end the run with status 1 and say so on standard
// error, never pass a cut listing off as complete; the third ends quietly
// with the status a closed pipe gives.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing.h"

extern char** environ;

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

enum class Sink {
  kFile,               // a regular file with room: the run as it should be
  kDeviceFull,         // /dev/full
  kFullFileSystem,     // a file on a small tmpfs that has no room left
  kClosedPipe,         // a pipe nobody reads, SIGPIPE as a shell leaves it
  kClosedPipeIgnored,  // the same with SIGPIPE ignored, so writes fail with EPIPE
  kClosed,             // no standard output at all (`>&-`)
};

std::string SinkName(Sink s) {
  switch (s) {
    case Sink::kFile:
      return "File";
    case Sink::kDeviceFull:
      return "DeviceFull";
    case Sink::kFullFileSystem:
      return "FullFileSystem";
    case Sink::kClosedPipe:
      return "ClosedPipe";
    case Sink::kClosedPipeIgnored:
      return "ClosedPipeIgnored";
    case Sink::kClosed:
      return "Closed";
  }
  return "";
}

struct Ended {
  int status = -1;  // exit status, or 128+signal
  std::string out;  // what reached the file, for the sinks that are files
  std::string err;
};

// The shell script that mounts a tmpfs of `$1` bytes at `$0`, fills it with
// `$2` bytes, runs the rest with its output there and then copies that
// output out, since the mount goes away with the namespace.
constexpr const char* kOnTmpfs =
    "mount -t tmpfs -o size=$1 tallyvane \"$0\" || exit 99\n"
    "head -c \"$2\" /dev/zero > \"$0/fill\" || exit 99\n"
    "shift 2\n"
    "\"$@\" > \"$0/out\"; s=$?\n"
    "cat \"$0/out\"; exit $s\n";

class Runner {
 public:
  explicit Runner(fs::path appdata) : appdata_(std::move(appdata)) {}

  // Runs `argv` with its standard output going to `sink`.
  Ended Run(Sink sink, std::vector<std::string> argv) {
    fs::path out_file = dir_ / "out";
    fs::path err_file = dir_ / "err";
    std::error_code ec;
    fs::remove(out_file, ec);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int pipe_fds[2] = {-1, -1};
    switch (sink) {
      case Sink::kFile:
        posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        break;
      case Sink::kFullFileSystem: {
        fs::create_directories(dir_ / "mnt");
        std::vector<std::string> wrapped = {"unshare",
                                            "-rm",
                                            "/bin/sh",
                                            "-c",
                                            kOnTmpfs,
                                            (dir_ / "mnt").string(),
                                            std::to_string(tmpfs_size_),
                                            std::to_string(tmpfs_fill_)};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        argv = std::move(wrapped);
        posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        break;
      }
      case Sink::kDeviceFull:
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
        break;
      case Sink::kClosedPipe:
      case Sink::kClosedPipeIgnored:
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
        // The reader is gone before the program writes its first byte.
        close(pipe_fds[0]);
        posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
        break;
      case Sink::kClosed:
        posix_spawn_file_actions_addclose(&fa, 1);
        break;
    }
    // The test process ignores SIGPIPE; a child inherits that unless told.
    signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (sink != Sink::kClosedPipeIgnored) {
      sigset_t defaults;
      sigemptyset(&defaults);
      sigaddset(&defaults, SIGPIPE);
      posix_spawnattr_setsigdefault(&attr, &defaults);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    }
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    envs.push_back("APPDATA=" + appdata_.string());
    std::vector<char*> cargs, cenv;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, cargs[0], &fa, &attr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    Ended r;
    if (rc != 0) return r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (fs::exists(out_file)) r.out = testing::ReadText(out_file);
    r.err = testing::ReadText(err_file);
    return r;
  }

  // The tmpfs of kFullFileSystem: its size and how much of it is taken
  // before the program starts.
  void SetTmpfs(size_t size, size_t fill) {
    tmpfs_size_ = size;
    tmpfs_fill_ = fill;
  }

  // Whether this system lets an unprivileged namespace mount a tmpfs.
  bool CanMountTmpfs() {
    SetTmpfs(4096, 0);
    return Run(Sink::kFullFileSystem, {"true"}).status == 0;
  }

 private:
  fs::path appdata_;
  testing::TempDir dir_;
  size_t tmpfs_size_ = 4096;
  size_t tmpfs_fill_ = 4096;
};

std::string Program() { return testing::BuiltProgram("tallyvane-cli").string(); }

class OutputFailureTest : public ::testing::TestWithParam<Sink> {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i)
      testing::WriteText(files_ / "card" / ClipName(i), "clip " + ClipName(i));
    testing::WriteText(files_ / "card" / "sub" / "b.wav", "sound");
    testing::WriteText(files_ / "delivery" / "c.mov", "picture");
    Prepare({"-r", "-p=false", "-a", "sha256", "-m", (files_ / "list").string(), Card()});
    Prepare({"mhl", "create", (files_ / "delivery").string()});
    Prepare({"archive", "add", "--name", "vault", "--root", Card()});
  }

  static std::string ClipName(int i) { return "clip" + std::to_string(i) + ".mov"; }
  std::string Card() const { return (files_ / "card").string(); }

  void Prepare(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    Ended r = runner_.Run(Sink::kFile, argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  testing::TempDir appdata_;
  testing::TempDir files_;
  Runner runner_{appdata_.path()};
};

TEST_P(OutputFailureTest, EveryPrintingCommandReportsLostOutput) {
  const Sink sink = GetParam();
  if (sink == Sink::kFullFileSystem) {
    if (!runner_.CanMountTmpfs()) GTEST_SKIP() << "no tmpfs can be mounted here";
    runner_.SetTmpfs(4096, 4096);
  }
  const std::string list = (files_ / "list.txt").string();
  const std::string file = (files_ / "card" / "clip0.mov").string();
  struct Command {
    const char* name;
    std::function<std::vector<std::string>()> args;
  };
  int copies = 0;
  const std::vector<Command> commands = {
      {"plain hash", [&] { return std::vector<std::string>{file}; }},
      {"listing",
       [&] {
         return std::vector<std::string>{"-r", "-a", "sha256", Card()};
       }},
      {"json",
       [&] {
         return std::vector<std::string>{"-r", "-f", "json", Card()};
       }},
      {"csv",
       [&] {
         return std::vector<std::string>{"-r", "-f", "csv", Card()};
       }},
      {"batch",
       [&] {
         return std::vector<std::string>{"--batch", Card()};
       }},
      {"verify",
       [&] {
         return std::vector<std::string>{"--verify", list, "--base-path", Card()};
       }},
      {"validate",
       [&] {
         return std::vector<std::string>{"--validate", list};
       }},
      {"mhl verify",
       [&] {
         return std::vector<std::string>{"mhl", "verify", (files_ / "delivery").string()};
       }},
      {"copy",
       [&] {
         fs::path to = files_ / ("copy" + std::to_string(++copies));
         fs::create_directories(to);
         return std::vector<std::string>{"copy", "--to", to.string(), Card()};
       }},
      {"archive list",
       [&] {
         return std::vector<std::string>{"archive", "list", "--json"};
       }},
      {"archive status",
       [&] {
         return std::vector<std::string>{"archive", "status"};
       }},
      {"archive findings",
       [&] {
         return std::vector<std::string>{"archive", "findings", "-f", "vault", "--json"};
       }},
      {"appliance status",
       [&] {
         return std::vector<std::string>{"appliance", "status"};
       }},
      {"config show",
       [&] {
         return std::vector<std::string>{"config", "show"};
       }},
      {"drives", [&] { return std::vector<std::string>{"drives"}; }},
      {"version", [&] { return std::vector<std::string>{"version"}; }},
      {"--version", [&] { return std::vector<std::string>{"--version"}; }},
      {"help", [&] { return std::vector<std::string>{"help"}; }},
      {"archive --help",
       [&] {
         return std::vector<std::string>{"archive", "--help"};
       }},
  };
  const std::string lost = "Error: could not write the output: no space left on device\n";
  for (const Command& c : commands) {
    std::vector<std::string> argv = {Program()};
    for (std::string& a : c.args()) argv.push_back(std::move(a));
    Ended r = runner_.Run(sink, argv);
    switch (sink) {
      case Sink::kFile:
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_NE(r.out, "") << c.name;
        EXPECT_EQ(r.err.find("could not write"), std::string::npos) << c.name << "\n" << r.err;
        break;
      case Sink::kDeviceFull:
      case Sink::kFullFileSystem:
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_TRUE(r.err.ends_with(lost)) << c.name << "\n" << r.err;
        break;
      case Sink::kClosedPipe:
      case Sink::kClosedPipeIgnored:
        EXPECT_EQ(r.status, 128 + SIGPIPE) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("could not write"), std::string::npos) << c.name << "\n" << r.err;
        break;
      case Sink::kClosed:
        // Started without it, the output went nowhere: not into a file the
        // run opened (a log, a list) under the free descriptor number.
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_TRUE(r.err.ends_with("Error: could not write the output: bad file descriptor\n"))
            << c.name << "\n" << r.err;
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sinks, OutputFailureTest,
                         ::testing::Values(Sink::kFile, Sink::kDeviceFull, Sink::kFullFileSystem,
                                           Sink::kClosedPipe, Sink::kClosedPipeIgnored,
                                           Sink::kClosed),
                         [](const auto& info) { return SinkName(info.param); });

// A listing longer than the room left is cut where the disk filled up; what
// did reach the disk is the start of the full listing, and the run says it
// is not all of it.
TEST(OutputFailure, ListingCutByAFullFileSystemFails) {
  testing::TempDir appdata;
  testing::TempDir files;
  for (int i = 0; i < 400; ++i) {
    testing::WriteText(files / "card" / ("clip" + std::to_string(1000 + i) + ".mov"),
                       std::to_string(i));
  }
  Runner runner(appdata.path());
  if (!runner.CanMountTmpfs()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::vector<std::string> argv = {Program(), "-r",     "-p=false",
                                         "-a",      "sha256", (files / "card").string()};
  Ended whole = runner.Run(Sink::kFile, argv);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(whole.out.size(), 3 * 4096U);
  runner.SetTmpfs(3 * 4096, 0);
  Ended cut = runner.Run(Sink::kFullFileSystem, argv);
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_TRUE(cut.err.ends_with("Error: could not write the output: no space left on device\n"))
      << cut.err;
  EXPECT_LT(cut.out.size(), whole.out.size());
  EXPECT_TRUE(whole.out.starts_with(cut.out));
}

}  // namespace
}  // namespace tallyvane::cli
