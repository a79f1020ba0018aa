// The command-line program's side of the application log and its console
// printers: log lines at a level, verbose mode, and the sign-prefixed lines
// printed on standard output.
#pragma once

#include <string>

namespace tallyvane::cli {

// Opens the application log; when it cannot be opened, lines are discarded.
void initializeLogging();
// DEBUG level, with log lines also on standard error.
void enableVerboseLogging();

void LogInfo(const std::string& message);
void LogWarn(const std::string& message);
void LogError(const std::string& message);

// "⚠️  TEXT", "🔄 TEXT", "✅ TEXT" and "❌ TEXT" on standard output.
void Warning(const std::string& text);
void Progress(const std::string& text);
void Success(const std::string& text);
void UserError(const std::string& text);

}  // namespace tallyvane::cli
