#include "hash/cpu_features.h"

namespace tallyvane::hash {
namespace {

CpuFeatures Probe() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  f.sse42 = __builtin_cpu_supports("sse4.2");
  f.bmi2 = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.avx512f = __builtin_cpu_supports("avx512f");
  f.avx512vl = f.avx512f && __builtin_cpu_supports("avx512vl");
#endif
  return f;
}

// Probed during static initialisation so the flags are fixed before any task
// starts; Cpu() also covers callers that run before this initialiser.
[[maybe_unused]] const CpuFeatures& probed_at_start = Cpu();

}  // namespace

const CpuFeatures& Cpu() {
  static const CpuFeatures features = Probe();
  return features;
}

}  // namespace tallyvane::hash
