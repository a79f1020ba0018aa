// Appends numbered lines to a log file: log_append_helper PATH MAX_SIZE COUNT TAG.
// Used by the tests to run several writers in separate processes.
#include <fmt/core.h>

#include <cstdlib>
#include <string>

#include "logger/rotating_file.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  auto file = tallyvane::logger::RotatingFile::Open(argv[1], std::atoll(argv[2]));
  if (!file) {
    fmt::print(stderr, "{}\n", file.error().Message());
    return 1;
  }
  const long count = std::atol(argv[3]);
  for (long i = 0; i < count; ++i) {
    auto st =
        (*file)->Write(fmt::format("{} {:06} some ordinary words to fill the line\n", argv[4], i));
    if (!st) {
      fmt::print(stderr, "{}\n", st.error().Message());
      return 1;
    }
  }
  return 0;
}
