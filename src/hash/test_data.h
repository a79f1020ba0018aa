// Test inputs for the hash tests: the same pseudo-random bytes for a seed on
// every run, so a failure can be reproduced.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tallyvane::hash {

inline std::vector<uint8_t> RandomData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(n);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

}  // namespace tallyvane::hash
