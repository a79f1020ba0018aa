// The application log: a levelled line logger writing to standard error, to
// the rotating log file (redacted), to both or to neither, and the one
// process-wide default logger that the package functions write through.
#pragma once

#include <fmt/core.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "logger/rotating_file.h"

namespace tallyvane::logger {

enum class LogLevel : int { DEBUG = 0, INFO = 1, WARN = 2, ERROR = 3, FATAL = 4 };

// "DEBUG", "INFO", "WARN", "ERROR", "FATAL", or "UNKNOWN" for other numbers.
std::string_view LevelName(LogLevel level);

// A {fmt} format string together with the position of the code that wrote
// it, so a line names its caller's file and line, not the logger's. The
// format is checked at compile time, so it must be a literal: a text known
// only at run time is logged with "{}".
template <class... Args>
struct Located {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval Located(const S& text, std::source_location where = std::source_location::current())
      : format(text), where(where) {}
  fmt::format_string<Args...> format;
  std::source_location where;
};
template <class... Args>
using LocatedFormat = Located<std::type_identity_t<Args>...>;

class Logger {
 public:
  Logger(LogLevel level, std::unique_ptr<RotatingFile> file, bool enable_file, bool console);

  void SetLevel(LogLevel level) { level_.store(level); }
  LogLevel Level() const { return level_.load(); }
  // Switches standard error on or off; rebuilds the writers only on a change.
  void SetConsole(bool console);

  template <class... Args>
  void Debug(LocatedFormat<Args...> f, Args&&... args) {
    Log(LogLevel::DEBUG, f.where, f.format, fmt::make_format_args(args...));
  }
  template <class... Args>
  void Info(LocatedFormat<Args...> f, Args&&... args) {
    Log(LogLevel::INFO, f.where, f.format, fmt::make_format_args(args...));
  }
  template <class... Args>
  void Warn(LocatedFormat<Args...> f, Args&&... args) {
    Log(LogLevel::WARN, f.where, f.format, fmt::make_format_args(args...));
  }
  template <class... Args>
  void Error(LocatedFormat<Args...> f, Args&&... args) {
    Log(LogLevel::ERROR, f.where, f.format, fmt::make_format_args(args...));
  }
  // Writes the line, then ends the process at once with status 1.
  template <class... Args>
  [[noreturn]] void Fatal(LocatedFormat<Args...> f, Args&&... args) {
    Log(LogLevel::FATAL, f.where, f.format, fmt::make_format_args(args...));
    std::_Exit(1);  // also when the level is set above FATAL and nothing was written
  }

  // The one line formatter: "[time] LEVEL file:line - message".
  void Log(LogLevel level, const std::source_location& where, fmt::string_view format,
           fmt::format_args args);

  // Closes the log file; later lines skip it.
  [[nodiscard]] base::Status Close();
  // The log file's path, empty without a file.
  std::filesystem::path FilePath() const;

 private:
  void Rebuild();
  void WriteLine(const std::string& line);

  std::atomic<LogLevel> level_;
  std::mutex sink_mu_;
  std::unique_ptr<RotatingFile> file_;
  bool enable_file_;
  bool console_;
  bool to_console_ = false;
  bool to_file_ = false;
};

// A logger at `level`; with `enable_file` it writes to `path` (empty: the
// default log path) rotated at `max_size` bytes (0 or less: 10 MiB); with
// `quiet` false it also writes to standard error.
[[nodiscard]] base::Result<std::shared_ptr<Logger>> New(LogLevel level, bool enable_file,
                                                        const std::filesystem::path& path,
                                                        int64_t max_size, bool quiet);

// The application log: INFO, the default log path rotated at 1 MiB, and
// standard error only when `console` is true.
[[nodiscard]] base::Result<std::shared_ptr<Logger>> NewAppLog(bool console);

// "tallyvane.log" in the "logs" folder of the configuration folder's
// "Tallyvane" folder.
std::filesystem::path DefaultLogPath();

// The process-wide default logger (INFO to standard error until replaced).
std::shared_ptr<Logger> GlobalLogger();
void SetGlobalLogger(std::shared_ptr<Logger> logger);

template <class... Args>
void Info(LocatedFormat<Args...> f, Args&&... args) {
  GlobalLogger()->Log(LogLevel::INFO, f.where, f.format, fmt::make_format_args(args...));
}
template <class... Args>
void Warn(LocatedFormat<Args...> f, Args&&... args) {
  GlobalLogger()->Log(LogLevel::WARN, f.where, f.format, fmt::make_format_args(args...));
}
template <class... Args>
void Error(LocatedFormat<Args...> f, Args&&... args) {
  GlobalLogger()->Log(LogLevel::ERROR, f.where, f.format, fmt::make_format_args(args...));
}

}  // namespace tallyvane::logger
