#include "cli/log.h"

#include <cstdio>

#include <fmt/format.h>

namespace tallyvane::cli {
namespace {

void PrintLine(const char* sign, const std::string& text) {
  std::fputs(fmt::format("{}{}\n", sign, text).c_str(), stdout);
}

}  // namespace

void initializeLogging() {}
void enableVerboseLogging() {}
void LogInfo(const std::string&) {}
void LogWarn(const std::string&) {}
void LogError(const std::string&) {}

void Warning(const std::string& text) { PrintLine("\u26a0\ufe0f  ", text); }
void Progress(const std::string& text) { PrintLine("\U0001f504 ", text); }
void Success(const std::string& text) { PrintLine("\u2705 ", text); }
void UserError(const std::string& text) { PrintLine("\u274c ", text); }

}  // namespace tallyvane::cli
