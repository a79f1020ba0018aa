#include "hash/xxh3_update.h"

#include <gtest/gtest.h>

#include "hash/algorithm.h"
#include "hash/cpu_features.h"
#include "hash/test_data.h"

namespace tallyvane::hash {
namespace {

// Every block loop this processor runs gives the digests of the chosen one,
// across the internal buffer (256 bytes), stripe (64) and block (1024) sizes.
TEST(XXH3Variants, EveryVariantGivesTheSameDigests) {
  for (size_t n : {0, 1, 63, 64, 65, 239, 240, 241, 256, 257, 1023, 1024, 1025, 100000}) {
    const auto data = RandomData(n, static_cast<uint32_t>(n));
    for (bool wide : {false, true}) {
      auto h = newXXH3Hasher(wide);
      h->Write(data);
      const auto want = h->Sum();
      for (const XXH3Variant& variant : XXH3Variants()) {
        EXPECT_EQ(XXH3DigestUsing(variant, wide, data), want)
            << variant.name << (wide ? " xxh128 " : " xxh3 ") << n << " bytes";
      }
    }
  }
}

TEST(XXH3Variants, WidestFirst) {
  std::vector<std::string> names;
  for (const XXH3Variant& variant : XXH3Variants()) names.emplace_back(variant.name);
  ASSERT_FALSE(names.empty());
#if defined(__x86_64__)
  std::vector<std::string> want;
  if (Cpu().avx512f) want.emplace_back("avx512");
  if (Cpu().avx2) want.emplace_back("avx2");
  want.emplace_back("sse2");
  EXPECT_EQ(names, want);
#endif
}

}  // namespace
}  // namespace tallyvane::hash
