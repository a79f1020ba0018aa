// Console printers of the command-line program: messages for the user on
// standard output, never written to the log.
#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>

namespace tallyvane::logger {

// Writes text as it stands on standard output, and flushes it. A failure is
// not reported here but remembered (FirstOutErrno): the program says once,
// when it ends, that its output is incomplete.
void WriteOut(std::string_view text);
void FlushOut();
// The errno of the first write or flush of standard output that failed;
// 0 when none did. The stream itself keeps only that one failed.
int FirstOutErrno();

// Prints one line: the prefix, the text and a line feed.
void PrintPrefixed(std::string_view prefix, std::string_view text);

// Its arguments separated by blanks, as one line.
template <class... Args>
void Println(const Args&... args) {
  std::string line;
  ((line += (line.empty() ? "" : " "), line += fmt::format("{}", args)), ...);
  PrintPrefixed("", line);
}
template <class... Args>
void Warning(fmt::format_string<Args...> f, Args&&... args) {
  PrintPrefixed("\u26a0\ufe0f  ", fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Progress(fmt::format_string<Args...> f, Args&&... args) {
  PrintPrefixed("\U0001f504 ", fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Success(fmt::format_string<Args...> f, Args&&... args) {
  PrintPrefixed("\u2705 ", fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void UserError(fmt::format_string<Args...> f, Args&&... args) {
  PrintPrefixed("\u274c ", fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace tallyvane::logger
