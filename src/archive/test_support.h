// Helpers shared by the archive tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/testing.h"

namespace tallyvane::archive::testsupport {

// A time written as RFC 3339, for fixtures.
inline base::SysTime At(const char* t) { return base::ParseRFC3339(t).value(); }

// Sets TZ for the scope and makes the C library read it; on the way out TZ
// is restored first and then read again.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : env_("TZ", zone) { tzset(); }

 private:
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;  // destroyed after env_
  testing::ScopedEnv env_;
};

// Runs a tool found on $PATH (or in /usr/bin) without a shell and returns
// the first word of its output: the digest of a checksum tool.
inline std::string Digest(std::vector<std::string> argv) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/bin:/bin";
  for (size_t i = 0; i <= dirs.size();) {
    size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::string candidate = dirs.substr(i, j - i) + "/" + argv[0];
    if (j > i && access(candidate.c_str(), X_OK) == 0) {
      argv[0] = candidate;
      break;
    }
    i = j + 1;
  }
  auto r = testing::Run(argv);
  return r.status == 0 ? r.out.substr(0, r.out.find_first_of(" \n")) : "failed: " + r.err;
}

}  // namespace tallyvane::archive::testsupport
