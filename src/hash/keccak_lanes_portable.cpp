// Processors without a vector leaf backend hash one leaf at a time.
#include "hash/keccak_lanes.h"

namespace tallyvane::hash::keccak {

std::span<const LeafBackend> LeafBackends() { return {}; }

}  // namespace tallyvane::hash::keccak
