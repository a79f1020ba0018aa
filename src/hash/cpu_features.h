// The processor features the hashers choose their fast paths by, probed once
// when the program starts and read-only afterwards.
#pragma once

namespace tallyvane::hash {

struct CpuFeatures {
  bool sse42 = false;
  bool bmi2 = false;  // with BMI1: and-not and flag-free rotates
  bool avx2 = false;
  bool avx512f = false;
  // AVX-512 F and VL: 256-bit registers with rotate and three-input logic.
  bool avx512vl = false;
};

// The features of the processor the program runs on.
const CpuFeatures& Cpu();

}  // namespace tallyvane::hash
