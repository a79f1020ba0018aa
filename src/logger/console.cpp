#include "logger/console.h"

#include <cstdio>
#include <string>

namespace tallyvane::logger {

void PrintPrefixed(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tallyvane::logger
