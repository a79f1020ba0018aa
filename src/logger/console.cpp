/*
 * Writes to standard output and keeps, in one process-wide atomic, the errno of the first write or
 * flush that failed.
 */
#include "logger/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace tallyvane::logger {
namespace {

std::atomic<int> g_first_errno{0};

void Remember(int err) {
  int none = 0;
  // The exchange succeeds only while the slot still holds 0, so later failures are dropped; an
  // errno of 0 is stored as EIO so that a failure never reads as none.
  g_first_errno.compare_exchange_strong(none, err != 0 ? err : EIO);
}

}  // namespace

void WriteOut(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Remember(errno);
}

void FlushOut() {
  if (std::fflush(stdout) != 0) Remember(errno);
}

int FirstOutErrno() { return g_first_errno.load(); }

void PrintPrefixed(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  WriteOut(line);
  FlushOut();
}

}  // namespace tallyvane::logger
