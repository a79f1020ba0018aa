/*
 * Pins down the behaviour of the algorithm table. It covers the order of the offered names, which
 * spellings the strict parser accepts and how it words refusals, and the SHA-256 fallback for
 * non-canonical text. It also checks known empty-input digests, hex lengths, the non-cryptographic
 * flag and hex formatting. The last two tests build the BLAKE3, KangarooTwelve and XXH3 hashers
 * directly and check that they match the table's factories.
 */
#include "hash/algorithm.h"

#include <gtest/gtest.h>

#include "hash/blake3_hasher.h"
#include "hash/cpu_features.h"
#include "hash/kangarootwelve.h"
#include "hash/xxh3_hasher.h"

namespace tallyvane::hash {
namespace {

TEST(Algorithms, OfferedInTableOrder) {
  // Compared element by element, so any reordering or renaming of table rows must be reflected
  // here.
  const std::vector<Algorithm> want = {
      "md5",     "sha1",       "sha256",     "sha512",         "blake3", "sha3-256", "sha3-512",
      "blake2b", "keccak-256", "ripemd-160", "kangarootwelve", "xxh64",  "xxh3",     "xxh128"};
  EXPECT_EQ(Algorithms(), want);
}

TEST(ParseAlgorithmStrict, AcceptsEveryFormAfterTrimmingAndLowerCasing) {
  struct Case {
    std::string_view name;
    Algorithm want;
  };
  // The cases show spaces, tabs and newlines trimmed and case lowered before lookup, and every
  // alias mapped to its row's canonical name, for example "K12" to "kangarootwelve".
  const Case cases[] = {
      {"md5", "md5"},
      {"sha1", "sha1"},
      {"SHA-1", "sha1"},
      {" SHA-256 ", "sha256"},
      {"\tSHA-256\n", "sha256"},
      {"Sha256", "sha256"},
      {"sha-256", "sha256"},
      {"sha512", "sha512"},
      {"SHA-512", "sha512"},
      {"BLAKE3", "blake3"},
      {"sha3-256", "sha3-256"},
      {"SHA3-512", "sha3-512"},
      {"blake2b", "blake2b"},
      {"BLAKE2b-256", "blake2b"},
      {"Keccak-256", "keccak-256"},
      {"ripemd160", "ripemd-160"},
      {"RIPEMD-160", "ripemd-160"},
      {"kangarootwelve", "kangarootwelve"},
      {"K12", "kangarootwelve"},
      {"k12", "kangarootwelve"},
      {"KT128", "kangarootwelve"},
      {"kt128", "kangarootwelve"},
      {"xxh64", "xxh64"},
      {"XXHASH", "xxh64"},
      {"xxhash64", "xxh64"},
      {"xxh3", "xxh3"},
      {"XXH3-64", "xxh3"},
      {"xxh3_64", "xxh3"},
      {"xxh3_64bits", "xxh3"},
      {"xxh128", "xxh128"},
      {"xxh3-128", "xxh128"},
      {"xxh3_128", "xxh128"},
      {"xxh3_128bits", "xxh128"},
  };
  for (const auto& c : cases) {
    auto got = ParseAlgorithmStrict(c.name);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ParseAlgorithmStrict, RefusesOtherNamesQuotingTheCallersText) {
  struct Case {
    std::string name;
    std::string_view message;
  };
  // Near misses such as "sha3_256" or "blake2b-512" fail because only listed forms match. The
  // expected message keeps the caller's untrimmed text and shows a NUL byte as \x00 and byte 0xff
  // as \xff. The NUL case is built with an explicit length of 7, because a plain literal would end
  // before that byte.
  const Case cases[] = {
      {"sha3_256", R"(unsupported hash algorithm "sha3_256")"},
      {"sha-3-256", R"(unsupported hash algorithm "sha-3-256")"},
      {"ripemd", R"(unsupported hash algorithm "ripemd")"},
      {"", R"(unsupported hash algorithm "")"},
      {"   ", R"(unsupported hash algorithm "   ")"},
      {" MD4\t", R"(unsupported hash algorithm " MD4\t")"},
      {"blake2b-512", R"(unsupported hash algorithm "blake2b-512")"},
      {"xxh32", R"(unsupported hash algorithm "xxh32")"},
      {"sha 256", R"(unsupported hash algorithm "sha 256")"},
      {std::string("sha256\0", 7), R"(unsupported hash algorithm "sha256\x00")"},
      {"k12\xff", R"(unsupported hash algorithm "k12\xff")"},
  };
  for (const auto& c : cases) {
    auto got = ParseAlgorithmStrict(c.name);
    // ASSERT rather than EXPECT, because the next line reads error(), which needs a failed result.
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().Message(), c.message);
  }
}

TEST(NewHasher, AnyNonCanonicalTextGivesSha256) {
  const std::string sha256_of_abc =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Each text differs from a canonical name by case, spacing or being an alias. Find rejects all
  // of them, even those the strict parser would accept, so both the direct hasher and HashString
  // must yield SHA-256.
  for (const char* text : {"SHA256", "md4", "", "xxhash", "sha-256", " sha256", "Blake3"}) {
    auto hasher = NewHasher(text);
    hasher->Write(std::string_view("abc"));
    EXPECT_EQ(formatHash(hasher->Sum()), sha256_of_abc) << text;
    // 32 bytes is SHA-256's digest size, a second sign that the fallback was taken.
    EXPECT_EQ(hasher->Size(), 32u) << text;
    EXPECT_EQ(HashString(text, "abc"), sha256_of_abc) << text;
  }
}

TEST(HashString, GivesThePublishedEmptyInputDigests) {
  const std::pair<Algorithm, std::string> cases[] = {
      {"md5", "d41d8cd98f00b204e9800998ecf8427e"},
      {"sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha512",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"blake3", "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {"sha3-256", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
      {"sha3-512",
       "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
       "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
      {"blake2b", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
      {"keccak-256", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"ripemd-160", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"kangarootwelve", "1ac2d450fc3b4205d19da7bfca1b37513c0803577ac7167f06fe2ce1f0ef39e5"},
      {"xxh64", "ef46db3751d8e999"},
      {"xxh3", "2d06800538d394c2"},
      {"xxh128", "99aa06d3014798d86001c324468d497f"},
  };
  for (const auto& [algorithm, want] : cases) {
    EXPECT_EQ(HashString(algorithm, ""), want) << algorithm;
  }
}

TEST(HashString, HashesTheTextsBytes) {
  EXPECT_EQ(HashString("md5", "The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");
  // Multi-byte UTF-8 text is hashed as its bytes.
  EXPECT_EQ(HashString("sha1", "é"), "bf15be717ac1b080b4f1c456692825891ff5073d");
}

// Accepted forms such as "k12" and "blake2b-256", and text with a trailing space, still give 0,
// because the length lookup uses canonical names only.
TEST(GetHashLength, HexDigitsForCanonicalNamesAndZeroOtherwise) {
  const std::pair<Algorithm, int> cases[] = {
      {"md5", 32},
      {"sha1", 40},
      {"sha256", 64},
      {"sha512", 128},
      {"blake3", 64},
      {"sha3-256", 64},
      {"sha3-512", 128},
      {"blake2b", 64},
      {"keccak-256", 64},
      {"ripemd-160", 40},
      {"kangarootwelve", 64},
      {"xxh64", 16},
      {"xxh3", 16},
      {"xxh128", 32},
      {"SHA256", 0},
      {"xxhash", 0},
      {"", 0},
      {"k12", 0},
      {"blake2b-256", 0},
      {"sha256 ", 0},
  };
  for (const auto& [algorithm, want] : cases) {
    EXPECT_EQ(getHashLength(algorithm), want) << '"' << algorithm << '"';
  }
}

TEST(IsNonCryptographic, OnlyTheXxHashFamily) {
  // Looping over the offered names means a newly added table row is checked too.
  for (const Algorithm& a : Algorithms()) {
    bool want = a == "xxh64" || a == "xxh3" || a == "xxh128";
    EXPECT_EQ(IsNonCryptographic(a), want) << a;
  }
  // Upper case and aliases are not canonical, so Find rejects them and the flag is false.
  EXPECT_FALSE(IsNonCryptographic("XXH64"));
  EXPECT_FALSE(IsNonCryptographic("xxhash"));
}

TEST(FormatHash, LowerCaseHexTwoDigitsPerByte) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  // The 0x00 and 0x0f bytes show that leading zeros are kept, so each byte takes exactly two
  // digits.
  EXPECT_EQ(formatHash(bytes), "000fa0ff5c");
  EXPECT_EQ(formatHash({}), "");
}

TEST(BLAKE3Hasher, ReportsTheProcessorsVectorPaths) {
  auto hasher = NewOptimizedBLAKE3();
  EXPECT_EQ(hasher->HasAVX2(), Cpu().avx2);
  // The expected text is built in the order the hasher must report: base, then AVX2, then SSE4.2,
  // each only when Cpu() reports it.
  std::string want = "BLAKE3 base implementation";
  if (Cpu().avx2) want += " + AVX2 acceleration";
  if (Cpu().sse42) want += " + SSE4.2";
  EXPECT_EQ(hasher->GetOptimizations(), want);
}

TEST(Adapters, ConstructorsGiveTheTablesHashers) {
  auto k12 = NewKangarooTwelve();
  auto xxh3 = newXXH3Hasher(false);
  auto xxh128 = newXXH3Hasher(true);
  auto blake3 = NewOptimizedBLAKE3();
  // Pairs each directly built hasher with the canonical name whose table factory must give the
  // same digest for "abc".
  const std::pair<Hasher*, Algorithm> cases[] = {
      {k12.get(), "kangarootwelve"},
      {xxh3.get(), "xxh3"},
      {xxh128.get(), "xxh128"},
      {blake3.get(), "blake3"},
  };
  for (const auto& [hasher, algorithm] : cases) {
    hasher->Write(std::string_view("abc"));
    EXPECT_EQ(formatHash(hasher->Sum()), HashString(algorithm, "abc")) << algorithm;
  }
  // Text writes reach the adapters through their own types too.
  k12->Write(std::string_view("d"));
  xxh128->Write(std::string_view("d"));
  EXPECT_EQ(formatHash(k12->Sum()), HashString("kangarootwelve", "abcd"));
  EXPECT_EQ(formatHash(xxh128->Sum()), HashString("xxh128", "abcd"));
  // Sizes are in bytes: 8 and 16, half of the 16 and 32 hex digits that getHashLength reports.
  EXPECT_EQ(xxh3->Size(), 8u);
  EXPECT_EQ(xxh128->Size(), 16u);
}

}  // namespace
}  // namespace tallyvane::hash
