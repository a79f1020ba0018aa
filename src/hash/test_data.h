// Test inputs for the hash tests: the same pseudo-random bytes for a seed on
// every run, so a failure can be reproduced.
#pragma once

#include "base/testing.h"

namespace tallyvane::hash {

using testing::RandomData;

}  // namespace tallyvane::hash
