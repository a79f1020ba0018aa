#include "logger/rotating_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "base/testing.h"

extern char** environ;

namespace tallyvane::logger {
namespace {

namespace fs = std::filesystem;

int64_t SizeOf(const fs::path& p) { return static_cast<int64_t>(fs::file_size(p)); }

TEST(RotatingFile, CreatesMissingFoldersAndAppends) {
  testing::TempDir dir;
  auto path = dir / "a" / "b" / "tallyvane.log";
  testing::WriteText(path.parent_path() / "x", "");
  testing::WriteText(path, "earlier\n");
  auto f = RotatingFile::Open(path, 0);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE((*f)->Write("later\n"));
  EXPECT_EQ(testing::ReadText(path), "earlier\nlater\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
}

TEST(RotatingFile, FileAtTheLimitIsMovedAsideAtOpen) {
  testing::TempDir dir;
  auto path = dir / "tallyvane.log";
  testing::WriteText(OldPath(path), "oldest\n");
  testing::WriteText(path, std::string(1024, 'x'));
  auto f = RotatingFile::Open(path, 1024);
  ASSERT_TRUE(f);
  EXPECT_EQ(SizeOf(path), 0);
  EXPECT_EQ(SizeOf(OldPath(path)), 1024);
}

TEST(RotatingFile, FileBelowTheLimitIsKeptAtOpen) {
  testing::TempDir dir;
  auto path = dir / "tallyvane.log";
  testing::WriteText(path, std::string(1023, 'x'));
  auto f = RotatingFile::Open(path, 1024);
  ASSERT_TRUE(f);
  EXPECT_EQ(SizeOf(path), 1023);
  EXPECT_FALSE(fs::exists(OldPath(path)));
}

TEST(RotatingFile, ReachesTheLimitExactlyAndRotatesOnTheNextLine) {
  testing::TempDir dir;
  auto path = dir / "tallyvane.log";
  auto f = RotatingFile::Open(path, 20);
  ASSERT_TRUE(f);
  ASSERT_TRUE((*f)->Write("0123456789\n"));
  ASSERT_TRUE((*f)->Write("abcdefgh\n"));  // 20 bytes: exactly the limit
  EXPECT_EQ(SizeOf(path), 20);
  EXPECT_FALSE(fs::exists(OldPath(path)));
  ASSERT_TRUE((*f)->Write("z\n"));
  EXPECT_EQ(testing::ReadText(path), "z\n");
  EXPECT_EQ(testing::ReadText(OldPath(path)), "0123456789\nabcdefgh\n");
}

TEST(RotatingFile, LimitIsComparedWithTheRedactedLength) {
  testing::TempDir dir;
  auto path = dir / "tallyvane.log";
  auto f = RotatingFile::Open(path, 40);
  ASSERT_TRUE(f);
  ASSERT_TRUE((*f)->Write("first line here\n"));  // 16 bytes
  // 65 bytes before redaction, "x <redacted>\n" (13 bytes) after: still fits.
  ASSERT_TRUE((*f)->Write("x " + std::string(62, 'a') + "\n"));
  EXPECT_FALSE(fs::exists(OldPath(path)));
  EXPECT_EQ(testing::ReadText(path), "first line here\nx <redacted>\n");
}

TEST(RotatingFile, FollowsTheFileWhenAnotherWriterRotatedIt) {
  testing::TempDir dir;
  auto path = dir / "tallyvane.log";
  auto a = RotatingFile::Open(path, 30);
  auto b = RotatingFile::Open(path, 30);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->Write("a1 0123456789\n"));
  ASSERT_TRUE((*b)->Write("b1 0123456789\n"));
  ASSERT_TRUE((*a)->Write("a2 0123456789\n"));  // a rotates the shared file
  ASSERT_TRUE((*b)->Write("b2 0123456789\n"));  // b must follow, not write to .old
  EXPECT_EQ(testing::ReadText(OldPath(path)), "a1 0123456789\nb1 0123456789\n");
  EXPECT_EQ(testing::ReadText(path), "a2 0123456789\nb2 0123456789\n");
}

TEST(RotatingFile, FailedReopenDropsLinesSilently) {
  testing::TempDir dir;
  auto folder = dir / "logs";
  auto path = folder / "tallyvane.log";
  auto f = RotatingFile::Open(path, 10);
  ASSERT_TRUE(f);
  ASSERT_TRUE((*f)->Write("0123456789\n"));
  // The folder turns into a file: the file can be neither renamed nor reopened.
  fs::remove_all(folder);
  testing::WriteText(folder, "not a folder");
  EXPECT_TRUE((*f)->Write("dropped\n"));
  EXPECT_TRUE((*f)->Write("dropped too\n"));
  EXPECT_EQ(testing::ReadText(folder), "not a folder");
}

TEST(RotatingFile, OpenErrorsSayWhatFailed) {
  testing::TempDir dir;
  testing::WriteText(dir / "file", "");
  auto f = RotatingFile::Open(dir / "file" / "logs" / "tallyvane.log", 0);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "failed to create log directory: mkdir " +
                                     (dir / "file" / "logs").string() + ": not a directory");
  fs::create_directories(dir / "taken.log");
  auto g = RotatingFile::Open(dir / "taken.log", 0);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().Message(),
            "failed to open log file: open " + (dir / "taken.log").string() + ": is a directory");
}

TEST(RotatingFile, OversizedFileThatCannotBeMovedFailsToOpen) {
  testing::TempDir dir;
  auto path = dir / "tallyvane.log";
  testing::WriteText(path, std::string(100, 'x'));
  fs::create_directories(OldPath(path) / "occupied");  // rename cannot replace it
  auto f = RotatingFile::Open(path, 50);
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Message().starts_with("failed to rotate log: rename " + path.string()))
      << f.error().Message();
}

// Runs the helper program in the background.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Waits at most `limit` for the process; kills it when it takes longer.
int WaitBounded(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Line numbers per writer tag found in the log and its older generation.
std::map<std::string, std::vector<long>> LinesByTag(const fs::path& path) {
  std::map<std::string, std::vector<long>> found;
  for (const auto& p : {OldPath(path), path}) {
    if (!fs::exists(p)) continue;
    std::istringstream in(testing::ReadText(p));
    std::string tag;
    long n = 0;
    std::string rest;
    while (in >> tag >> n && std::getline(in, rest)) found[tag].push_back(n);
  }
  for (auto& [tag, numbers] : found) std::sort(numbers.begin(), numbers.end());
  return found;
}

struct ProcessCase {
  int64_t limit;
  long lines;
};

class RotatingFileProcesses : public ::testing::TestWithParam<ProcessCase> {};

// Every process's lines that are still kept must be one unbroken run ending
// with its last line: a gap means a line went into a file that was already
// moved aside and then thrown away. With a limit that allows one rotation,
// every line of both processes must be there.
TEST_P(RotatingFileProcesses, TwoProcessesLoseNoLine) {
  const auto [limit, lines] = GetParam();
  testing::TempDir dir;
  auto path = dir / "logs" / "tallyvane.log";
  const std::string helper = testing::BuiltProgram("src/logger/log_append_helper").string();
  pid_t a = Spawn({helper, path.string(), std::to_string(limit), std::to_string(lines), "procA"});
  pid_t b = Spawn({helper, path.string(), std::to_string(limit), std::to_string(lines), "procB"});
  ASSERT_EQ(WaitBounded(a, std::chrono::seconds(40)), 0);
  ASSERT_EQ(WaitBounded(b, std::chrono::seconds(40)), 0);

  auto found = LinesByTag(path);
  const int64_t line_size = 50;  // "procA 000123 some ordinary words to fill the line\n"
  const bool all_kept = 2 * lines * line_size < 2 * limit;
  ASSERT_FALSE(found.empty());
  for (const char* tag : {"procA", "procB"}) {
    const auto& numbers = found[tag];
    // With many rotations, one writer may have finished so early that the
    // other's lines filled both kept files.
    if (numbers.empty() && !all_kept) continue;
    ASSERT_FALSE(numbers.empty()) << tag;
    EXPECT_EQ(numbers.back(), lines - 1) << tag;
    for (size_t i = 1; i < numbers.size(); ++i) {
      ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << tag << " lost a line after " << numbers[i - 1];
    }
    if (all_kept) {
      EXPECT_EQ(numbers.front(), 0) << tag;
    }
  }
  // Appenders share the lock, so the other writer's line may land between
  // one's size check and its append: the limit is kept within one line.
  EXPECT_LE(SizeOf(path), limit + line_size);
  EXPECT_LE(SizeOf(OldPath(path)), limit + line_size);
}

INSTANTIATE_TEST_SUITE_P(Limits, RotatingFileProcesses,
                         ::testing::Values(ProcessCase{150'000, 2000},  // one rotation
                                           ProcessCase{8'000, 2000}));  // dozens of rotations

}  // namespace
}  // namespace tallyvane::logger
