/*
 * Exercises Logger end to end through real files in temporary folders and captured standard error.
 * The tests cover line layout and caller position, level filtering and newline escaping. They also
 * cover console against file output, the global logger and its package functions, and lines from
 * many threads. Others check where the application log lives, its rotation, its folder modes, and
 * failure on an unopenable path or a planted link.
 */
#include "logger/logger.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>
#include <re2/re2.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/testing.h"
#include "logger/console.h"

namespace tallyvane::logger {
namespace {

namespace fs = std::filesystem;

// A max_size of 0 takes the default rotation size, and quiet keeps standard error out. A failed
// open is recorded as a test failure and gives null.
std::shared_ptr<Logger> FileLogger(const fs::path& path, LogLevel level = LogLevel::INFO) {
  auto log = New(level, true, path, 0, /*quiet=*/true);
  EXPECT_TRUE(log) << log.error().Message();
  return log ? *log : nullptr;
}

TEST(Logger, LineFormatNamesTimeLevelCallerAndMessage) {
  testing::TempDir dir;
  auto log = FileLogger(dir / "t.log");
  // The Warn call sits on the next line, and that is the position Located captures through its
  // default argument.
  const int line = __LINE__ + 1;
  log->Warn("copied {} of {} files", 3, 4);
  const std::string text = testing::ReadText(dir / "t.log");
  int found_line = 0;
  ASSERT_TRUE(RE2::FullMatch(
      text,
      R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] WARN logger_test\.cpp:(\d+) - )"
      R"(copied 3 of 4 files\n)",
      &found_line))
      << text;
  EXPECT_EQ(found_line, line);
}

TEST(Logger, AMessageHoldingANewlineStaysOneLine) {
  testing::TempDir dir;
  auto log = FileLogger(dir / "t.log");
  // The argument mimics a second log line after a newline. It must stay inside one quoted message
  // with the newline escaped, so two calls give exactly two line feeds.
  log->Warn("Skipping invalid path: {}", "a\n[2026-01-01 00:00:00.000] INFO x.cpp:1 - forged");
  log->Info("plain {}", "name.mov");
  const std::string text = testing::ReadText(dir / "t.log");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find(R"( - "Skipping invalid path: a\n[2026-01-01 00:00:00.000] INFO x.cpp:1 - forged")"
                      "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" - plain name.mov\n"), std::string::npos) << text;
}

TEST(Logger, LevelWordsAndFiltering) {
  EXPECT_EQ(LevelName(LogLevel::DEBUG), "DEBUG");
  EXPECT_EQ(LevelName(LogLevel::FATAL), "FATAL");
  EXPECT_EQ(LevelName(static_cast<LogLevel>(7)), "UNKNOWN");
  EXPECT_EQ(LevelName(static_cast<LogLevel>(-1)), "UNKNOWN");

  testing::TempDir dir;
  auto log = FileLogger(dir / "t.log");
  log->Debug("hidden");
  log->Info("shown");
  EXPECT_EQ(testing::ReadText(dir / "t.log").find("hidden"), std::string::npos);
  log->SetLevel(LogLevel::DEBUG);
  log->Debug("now visible");
  // The file is read while the logger is still open, so this relies on each line reaching the file
  // as it is written.
  const std::string text = testing::ReadText(dir / "t.log");
  EXPECT_NE(text.find("] DEBUG logger_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find("now visible"), std::string::npos);
  log->SetLevel(LogLevel::ERROR);
  log->Warn("below error");
  EXPECT_EQ(testing::ReadText(dir / "t.log").find("below error"), std::string::npos);
}

TEST(Logger, ConsoleGetsTheLineWholeWhileTheFileIsRedacted) {
  testing::TempDir dir;
  auto made = New(LogLevel::INFO, true, dir / "t.log", 0, /*quiet=*/false);
  ASSERT_TRUE(made);
  // This is a 64-character run. Standard error must get it verbatim, while the file must hold
  // "<redacted>" in its place and no copy of it.
  const std::string digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  ::testing::internal::CaptureStderr();
  (*made)->Info("sha256 {}", digest);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("sha256 " + digest + "\n"), std::string::npos) << err;
  const std::string file = testing::ReadText(dir / "t.log");
  EXPECT_NE(file.find("sha256 <redacted>\n"), std::string::npos) << file;
  EXPECT_EQ(file.find(digest), std::string::npos);
}

TEST(Logger, SetConsoleSwitchesStandardError) {
  auto made = New(LogLevel::INFO, false, "", 0, /*quiet=*/true);
  ASSERT_TRUE(made);
  auto log = *made;
  ::testing::internal::CaptureStderr();
  log->Info("silent");
  // Setting true twice takes the no-change path. "silent" also matches "silent again", so neither
  // line written while off may reach standard error.
  log->SetConsole(true);
  log->Info("loud");
  log->SetConsole(true);
  log->SetConsole(false);
  log->Info("silent again");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("silent"), std::string::npos);
  EXPECT_NE(err.find("loud"), std::string::npos);
}

TEST(Logger, NoFileAndQuietDiscardsEverything) {
  auto made = New(LogLevel::DEBUG, false, "", 0, /*quiet=*/true);
  ASSERT_TRUE(made);
  ::testing::internal::CaptureStderr();
  (*made)->Error("nobody hears {}", "this");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ((*made)->FilePath(), "");
  EXPECT_TRUE((*made)->Close());
}

TEST(Logger, PackageFunctionsNameTheirCaller) {
  testing::TempDir dir;
  auto previous = GlobalLogger();
  SetGlobalLogger(FileLogger(dir / "g.log"));
  // The three package calls below must name their own lines: line, line + 1 and line + 2.
  const int line = __LINE__ + 1;
  Info("hello {}", "world");
  Warn("careful");
  Error("broken: {}", base::Quote("a\"b"));
  SetGlobalLogger(previous);
  const std::string text = testing::ReadText(dir / "g.log");
  EXPECT_NE(text.find(fmt::format("] INFO logger_test.cpp:{} - hello world\n", line)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(fmt::format("] WARN logger_test.cpp:{} - careful\n", line + 1)),
            std::string::npos);
  EXPECT_NE(text.find(fmt::format("] ERROR logger_test.cpp:{} - broken: \"a\\\"b\"\n", line + 2)),
            std::string::npos);
}

TEST(Logger, LinesFromManyThreadsNeverInterleave) {
  testing::TempDir dir;
  auto log = FileLogger(dir / "t.log");
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i)
          log->Info("thread {} line {} {}", t, i, std::string(60, '.'));
      });
    }
  }
  std::istringstream in(testing::ReadText(dir / "t.log"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    // Each line must be whole, holding one thread's message and exactly 60 dots up to its end. A
    // split or merged write would break this match or the count.
    EXPECT_TRUE(
        RE2::PartialMatch(line, R"(\] INFO logger_test\.cpp:\d+ - thread \d line \d+ \.{60}$)"))
        << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(Logger, NoGlobalLoggerMeansLinesAreDiscarded) {
  auto previous = GlobalLogger();
  // Null is replaced by a logger with neither file nor console, so the Error below goes nowhere
  // and does not crash.
  SetGlobalLogger(nullptr);
  ::testing::internal::CaptureStderr();
  Error("goes nowhere");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  SetGlobalLogger(previous);
}

TEST(Logger, DefaultLoggerWritesInfoToStandardError) {
  ::testing::internal::CaptureStderr();
  // This relies on the tests above restoring the default INFO logger that writes to standard
  // error.
  GlobalLogger()->Debug("not at info");
  Info("to stderr");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("not at info"), std::string::npos);
  EXPECT_NE(err.find("] INFO logger_test.cpp:"), std::string::npos) << err;
}

TEST(Logger, AppLogLivesInTheConfigFolder) {
  testing::TempDir dir;
  // DefaultLogPath is expected under APPDATA, because the configuration folder follows that
  // variable here.
  testing::ScopedEnv appdata("APPDATA", dir.path().c_str());
  EXPECT_EQ(DefaultLogPath(), dir / "Tallyvane" / "logs" / "tallyvane.log");
  auto log = NewAppLog(false);
  ASSERT_TRUE(log) << log.error().Message();
  EXPECT_EQ((*log)->FilePath(), DefaultLogPath());
  (*log)->Info("started");
  EXPECT_NE(testing::ReadText(DefaultLogPath()).find("started"), std::string::npos);
}

TEST(Logger, AppLogRotatesAtOneMebibyteAtStart) {
  testing::TempDir dir;
  testing::ScopedEnv appdata("APPDATA", dir.path().c_str());
  // A file of exactly 1 MiB is in place before opening. The app log must move it to OldPath and
  // start with an empty file.
  testing::WriteText(DefaultLogPath(), std::string(1024 * 1024, 'x'));
  auto log = NewAppLog(false);
  ASSERT_TRUE(log);
  EXPECT_EQ(fs::file_size(DefaultLogPath()), 0u);
  EXPECT_EQ(fs::file_size(OldPath(DefaultLogPath())), 1024u * 1024u);
}

TEST(Logger, APlantedLinkAtTheLogIsNeverWrittenThrough) {
  testing::TempDir dir;
  testing::ScopedEnv appdata("APPDATA", dir.path().c_str());
  fs::create_directories(DefaultLogPath().parent_path());
  testing::WriteText(dir / "victim", "keep");
  // The log path is a symbolic link to another file, so opening must fail and leave that file's
  // contents untouched.
  fs::create_symlink(dir / "victim", DefaultLogPath());
  auto log = NewAppLog(false);
  EXPECT_FALSE(log);
  EXPECT_EQ(testing::ReadText(dir / "victim"), "keep");
}

TEST(Logger, LogFoldersAre0755WhateverTheUmask) {
  testing::TempDir dir;
  testing::ScopedEnv appdata("APPDATA", dir.path().c_str());
  // With umask 0, creation modes pass through unchanged, and the folders must still come out 0755.
  mode_t old = umask(0);
  auto log = NewAppLog(false);
  umask(old);
  ASSERT_TRUE(log) << log.error().Message();
  for (const fs::path& folder : {dir / "Tallyvane", dir / "Tallyvane" / "logs"}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
  }
}

TEST(Logger, NewFailsWhenTheFileCannotBeOpened) {
  testing::TempDir dir;
  // A folder where the file should be makes the open fail, and the error text must start with the
  // expected prefix.
  fs::create_directories(dir / "t.log");
  auto log = New(LogLevel::INFO, true, dir / "t.log", 0, true);
  ASSERT_FALSE(log);
  EXPECT_TRUE(log.error().Message().starts_with("failed to open log file: "))
      << log.error().Message();
}

TEST(LoggerDeathTest, FatalEndsTheProcessWithStatusOne) {
  testing::TempDir dir;
  // The block runs in a child process. Its FATAL line must be on disk before the exit, so the
  // parent finds it in the file afterward.
  EXPECT_EXIT(
      {
        auto log = FileLogger(dir / "f.log");
        log->Fatal("cannot go on");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(testing::ReadText(dir / "f.log").find("] FATAL logger_test.cpp:"), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::logger
