// Helpers shared by the archive tests.
#pragma once

#include <ctime>

#include "base/testing.h"

namespace tallyvane::archive::testsupport {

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

}  // namespace tallyvane::archive::testsupport
