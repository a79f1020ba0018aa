/*
 * Installs the application log as the global logger, with a fallback logger when it cannot be
 * opened, and turns on verbose output on request.
 */
#include "cli/log.h"

#include "logger/logger.h"

namespace tallyvane::cli {

void initializeLogging() {
  auto log = logger::NewAppLog(false);
  if (!log) log = logger::New(logger::LogLevel::INFO, false, {}, 0, true);
  if (log) logger::SetGlobalLogger(*log);
}

void enableVerboseLogging() {
  auto log = logger::GlobalLogger();
  log->SetLevel(logger::LogLevel::DEBUG);
  log->SetConsole(true);
}

}  // namespace tallyvane::cli
