// The leaf backends of x86-64 processors, chosen by the features probed at
// start-up.
#include <vector>

#include "hash/cpu_features.h"
#include "hash/keccak_lanes.h"

namespace tallyvane::hash::keccak {

extern const LeafBackend kLeafBackendAvx512;
extern const LeafBackend kLeafBackendAvx2;

std::span<const LeafBackend> LeafBackends() {
  static const std::vector<LeafBackend> available = [] {
    std::vector<LeafBackend> out;
    if (Cpu().avx512f) out.push_back(kLeafBackendAvx512);
    if (Cpu().avx2) out.push_back(kLeafBackendAvx2);
    return out;
  }();
  return available;
}

}  // namespace tallyvane::hash::keccak
