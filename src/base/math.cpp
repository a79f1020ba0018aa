#include "base/math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tallyvane::base {
namespace {

// 2^e for a normal exponent, -1022 <= e <= 1023.
double Pow2(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

}  // namespace

double Exp(double x) {
  if (x != x) return x;
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019412) return 0.0;
  // x = k ln 2 + r with |r| <= ln 2 / 2. ln 2 is split in two so that
  // k * kLn2High is exact (its low 21 bits are zero) and r keeps its bits.
  constexpr double kLog2E = 1.4426950408889634074;
  constexpr double kLn2High = 6.93147180369123816490e-01;
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  const int k = static_cast<int>(x * kLog2E + (x < 0 ? -0.5 : 0.5));
  const double r = (x - k * kLn2High) - k * kLn2Low;
  // e^r by its series to the 13th power: the first term left out is below
  // 5e-18 for |r| <= 0.35.
  double sum = 1.0;
  for (int n = 13; n >= 1; --n) sum = 1.0 + sum * r / n;
  // sum * 2^k, in two steps where 2^k is no normal double, so that only the
  // last step rounds (into the subnormals) or overflows.
  if (k > 1023) return sum * Pow2(k - 1023) * Pow2(1023);
  if (k < -1022) return sum * Pow2(k + 1022) * Pow2(-1022);
  return sum * Pow2(k);
}

}  // namespace tallyvane::base

#if defined(__x86_64__) || defined(__i386__)
double __wrap_fmod(double x, double y) {
  // The x87 partial remainder is exact; it reduces the exponent difference
  // by at most 63 a round and says (C2) when it has more to do.
  long double a = x;
  const long double b = y;
  asm("1:\n\t"
      "fprem\n\t"
      "fnstsw %%ax\n\t"
      "testw $0x400, %%ax\n\t"
      "jnz 1b"
      : "+t"(a)
      : "u"(b)
      : "ax", "cc");
  return static_cast<double>(a);
}
#else
// Only x86 programs are linked with the stand-in; elsewhere it is the C
// library's own.
double __wrap_fmod(double x, double y) { return std::fmod(x, y); }
#endif
