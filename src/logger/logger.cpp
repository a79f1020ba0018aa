/*
 * Implements the levelled Logger. Log drops lines below the atomic level, then builds "[time]
 * LEVEL file:line - message" from the caller's position. WriteLine sends the whole line under
 * sink_mu_ to standard error and the file, as chosen by the flags that Rebuild derives. New opens
 * the file before building a logger, and a failed open returns the error instead. The process-wide
 * default lives in a function-local shared_ptr guarded by its own mutex; it starts as an INFO
 * logger to standard error.
 */
#include "logger/logger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/format.h"
#include "platform/user_folders.h"

namespace tallyvane::logger {
namespace {

constexpr int64_t kAppLogMaxSize = 1024 * 1024;

std::string Now() {
  auto now = std::chrono::system_clock::now();
  // This takes the milliseconds within the second: an epoch time of 1234567 ms gives 567. The
  // other fields come from the local calendar time.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // localtime_r is the reentrant form, needed because Log runs on many threads at once.
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms.count());
}

std::string Position(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (file.empty() || where.line() == 0) return "unknown";
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return fmt::format("{}:{}", file, where.line());
}

std::mutex& GlobalMutex() {
  static std::mutex mu;
  return mu;
}

// Both callers hold GlobalMutex, so the slot is read and replaced under that lock.
std::shared_ptr<Logger>& GlobalSlot() {
  static std::shared_ptr<Logger> slot =
      std::make_shared<Logger>(LogLevel::INFO, nullptr, false, /*console=*/true);
  return slot;
}

}  // namespace

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::DEBUG:
      return "DEBUG";
    case LogLevel::INFO:
      return "INFO";
    case LogLevel::WARN:
      return "WARN";
    case LogLevel::ERROR:
      return "ERROR";
    case LogLevel::FATAL:
      return "FATAL";
  }
  // This is reached for numbers outside the enum, such as 7 or -1.
  return "UNKNOWN";
}

Logger::Logger(LogLevel level, std::unique_ptr<RotatingFile> file, bool enable_file, bool console)
    : level_(level), file_(std::move(file)), enable_file_(enable_file), console_(console) {
  Rebuild();
}

void Logger::SetConsole(bool console) {
  std::lock_guard lock(sink_mu_);
  if (console_ == console) return;
  console_ = console;
  Rebuild();
}

void Logger::Rebuild() {
  // The flags are set only in the constructor or under sink_mu_, so WriteLine always reads a
  // consistent pair.
  to_console_ = console_;
  to_file_ = file_ != nullptr;
}

void Logger::Log(LogLevel level, const std::source_location& where, fmt::string_view format,
                 fmt::format_args args) {
  // Levels are compared as ints. With the level at WARN (2), INFO (1) is dropped and ERROR (3)
  // passes.
  if (static_cast<int>(level) < static_cast<int>(Level())) return;
  // A name holding a newline must not be able to forge a second line.
  std::string message = base::PrintableName(fmt::vformat(format, args));
  std::string line =
      fmt::format("[{}] {} {} - {}", Now(), LevelName(level), Position(where), message);
  line.push_back('\n');
  WriteLine(line);
  // _Exit runs no destructors or atexit handlers, so the line above must already have been written
  // and flushed.
  if (level == LogLevel::FATAL) std::_Exit(1);
}

// Whole lines under one lock; standard error first, and a failure there ends
// the line as for any chain of writers. Write errors never reach the caller.
void Logger::WriteLine(const std::string& line) {
  std::lock_guard lock(sink_mu_);
  if (to_console_) {
    if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size()) return;
    // Standard error is flushed after each line so the line shows at once, even if the process
    // then ends with _Exit.
    std::fflush(stderr);
  }
  // A log line that cannot be written has nowhere else to be reported.
  if (to_file_) (void)file_->Write(line);
}

base::Status Logger::Close() {
  std::lock_guard lock(sink_mu_);
  if (!file_) return {};
  return file_->Close();
}

std::filesystem::path Logger::FilePath() const { return file_ ? file_->Path() : ""; }

base::Result<std::shared_ptr<Logger>> New(LogLevel level, bool enable_file,
                                          const std::filesystem::path& path, int64_t max_size,
                                          bool quiet) {
  std::unique_ptr<RotatingFile> file;
  if (enable_file) {
    // An empty path falls back to DefaultLogPath. If the open fails, its error is returned and no
    // logger is built.
    auto opened = RotatingFile::Open(path.empty() ? DefaultLogPath() : path, max_size);
    if (!opened) return base::Fail(opened.error());
    file = std::move(*opened);
  }
  return std::make_shared<Logger>(level, std::move(file), enable_file, !quiet);
}

base::Result<std::shared_ptr<Logger>> NewAppLog(bool console) {
  return New(LogLevel::INFO, true, DefaultLogPath(), kAppLogMaxSize, !console);
}

std::filesystem::path DefaultLogPath() {
  return platform::ConfigHome() / "Tallyvane" / "logs" / "tallyvane.log";
}

std::shared_ptr<Logger> GlobalLogger() {
  std::lock_guard lock(GlobalMutex());
  return GlobalSlot();
}

void SetGlobalLogger(std::shared_ptr<Logger> logger) {
  // No logger means lines go nowhere, never a crash in a later log call.
  if (!logger) logger = std::make_shared<Logger>(LogLevel::INFO, nullptr, false, false);
  std::lock_guard lock(GlobalMutex());
  GlobalSlot() = std::move(logger);
}

}  // namespace tallyvane::logger
