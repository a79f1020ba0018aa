/*
 * Compares Exp with std::exp across the whole finite range, requiring at most 2 ulps, and checks
 * its boundary values. It also compares __wrap_fmod bit for bit with std::fmod over special values
 * and random bit patterns.
 */
#include "base/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace tallyvane::base {
namespace {

// Units in the last place between two finite doubles of the same sign.
uint64_t UlpsApart(double a, double b) {
  // For doubles of one sign, the bit patterns read as integers are ordered like the values, so
  // their difference counts the doubles between them. For example, 1.0 and the next double up are
  // 1 apart.
  const auto x = std::bit_cast<int64_t>(a);
  const auto y = std::bit_cast<int64_t>(b);
  return x > y ? static_cast<uint64_t>(x - y) : static_cast<uint64_t>(y - x);
}

TEST(MathTest, ExpAgreesWithTheCLibrary) {
  uint64_t worst = 0;
  double worst_at = 0;
  auto check = [&](double x) {
    const double want = std::exp(x);
    const double got = Exp(x);
    // Where the C library gives 0 or infinity, Exp must match exactly, since ulps mean nothing
    // there.
    if (want == 0 || std::isinf(want)) {
      EXPECT_EQ(got, want) << x;
      return;
    }
    // Below 2^-1022 a result has fewer bits, so an ulp there is a larger
    // share of it; two suffice all the same.
    const uint64_t apart = UlpsApart(got, want);
    // Only the worst distance is kept, so one failure reports its size and the argument that
    // caused it.
    if (apart > worst) {
      worst = apart;
      worst_at = x;
    }
  };
  // About 106,000 evenly spaced points cover the range where the result is finite and nonzero.
  for (double x = -745.0; x <= 709.0; x += 0.0137) check(x);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> wide(-745.13, 709.78);
  std::uniform_real_distribution<double> near_zero(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    check(wide(random));
    // Scaling by 2^0 down to 2^-59 probes arguments near zero.
    check(near_zero(random) * std::ldexp(1.0, -static_cast<int>(random() % 60)));
  }
  EXPECT_LE(worst, 2u) << "at " << worst_at;

  EXPECT_EQ(Exp(0.0), 1.0);
  EXPECT_EQ(Exp(-0.0), 1.0);
  // e^(1e-300) rounds to exactly 1.
  EXPECT_EQ(Exp(1e-300), 1.0);
  EXPECT_EQ(Exp(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_EQ(Exp(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(Exp(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isfinite(Exp(709.78)));
  EXPECT_TRUE(std::isinf(Exp(709.79)));
  // -745.13 lies just above the cutoff -745.1332191019412, so it must give a tiny positive result,
  // while -746 takes the early return.
  EXPECT_GT(Exp(-745.13), 0.0);
  EXPECT_EQ(Exp(-746.0), 0.0);
}

TEST(MathTest, FmodIsExactlyTheCLibrarys) {
  auto same = [](double x, double y) {
    const double want = std::fmod(x, y);
    const double got = __wrap_fmod(x, y);
    // NaN is checked with isnan alone. Every other result is compared by bits, so 0.0 and -0.0
    // count as different.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << x << " fmod " << y;
    } else {
      EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
          << x << " fmod " << y << ": " << got << " against " << want;
    }
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double big = std::numeric_limits<double>::max();
  const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, -7.25, 1e-310, tiny, big, -big,
                             inf, -inf, nan, 1e300, 3e-300, 0.1, 10.0};
  for (double x : specials) {
    for (double y : specials) same(x, y);
  }
  // Any two doubles from their bits, so every exponent gap occurs,
  // subnormals included.
  std::mt19937_64 random(11);
  for (int i = 0; i < 300000; ++i) {
    // Random bits include NaNs, infinities and subnormals.
    const double x = std::bit_cast<double>(random());
    const double y = std::bit_cast<double>(random());
    same(x, y);
    // Shrinking y by up to 2^-999 makes exponent gaps that need many partial-remainder rounds.
    same(x, std::ldexp(y, -static_cast<int>(random() % 1000)));
  }
}

}  // namespace
}  // namespace tallyvane::base
