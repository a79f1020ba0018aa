#include "shell/glib_log.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "logger/logger.h"

namespace tallyvane::shell {
namespace {

std::string messageOf(const GLogField* fields, gsize count) {
  std::string domain, message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length < 0 && (key == "MESSAGE" || key == "GLIB_DOMAIN")) {
      (key == "MESSAGE" ? message : domain) = static_cast<const char*>(fields[i].value);
    }
  }
  return domain.empty() ? message : domain + ": " + message;
}

GLogWriterOutput writeToLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (level & G_LOG_LEVEL_ERROR) {
    logger::Error("window (fatal): {}", messageOf(fields, count));
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (level & G_LOG_LEVEL_CRITICAL) {
    logger::Error("window: {}", messageOf(fields, count));
  } else if (level & G_LOG_LEVEL_WARNING) {
    logger::Warn("window: {}", messageOf(fields, count));
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void RouteToolkitMessages() { g_log_set_writer_func(writeToLog, nullptr, nullptr); }

}  // namespace tallyvane::shell
