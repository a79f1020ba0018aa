// tallyvane-cli: the command-line program.
#include <cstdio>
#include <cstdlib>

#include "cli/launcher.h"

int main(int argc, char** argv) {
  const int status = tallyvane::cli::Main(argc, argv);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer builds look for leaks and races while the process ends.
  return status;
#else
  // What is left at this point is memory and descriptors the system takes
  // back, and the log is written line by line; the static destructors of
  // every linked library would only add the last page faults to a run that
  // hashes one small file.
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
