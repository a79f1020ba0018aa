/*
 * Keeps every supported hash algorithm in one static table and answers each query from it.
 * ParseAlgorithmStrict maps user text through each row's accepted forms to a canonical name. Find,
 * used by NewHasher, IsNonCryptographic and getHashLength, matches only canonical names exactly,
 * so other text falls back to SHA-256, false and 0 respectively; callers that must refuse such
 * text parse it first.
 */
#include "hash/algorithm.h"

#include <algorithm>
#include <functional>

#include "base/format.h"
#include "base/random.h"
#include "hash/blake2b.h"
#include "hash/blake3_hasher.h"
#include "hash/kangarootwelve.h"
#include "hash/keccak.h"
#include "hash/library_hashers.h"
#include "hash/xxh3_hasher.h"

namespace tallyvane::hash {
namespace {

struct Row {
  std::string_view name;
  std::vector<std::string_view> forms;  // accepted after trimming and lower-casing
  // Digest length in hexadecimal digits, which is what getHashLength returns.
  int hex_digits;
  bool non_cryptographic;
  // Called once for each NewHasher call, so every caller gets a hasher of its own.
  std::function<std::unique_ptr<Hasher>()> make;
};

// The primitive is captured by value, so the factory stays valid after this call returns.
std::function<std::unique_ptr<Hasher>()> Library(Primitive p) {
  return [p] { return NewLibraryHasher(p); };
}

// The table, in the order the system offers the algorithms.
const std::vector<Row>& Table() {
  // A function-local static is built once, on first use, and then shared by every lookup; its row
  // order is also the order Algorithms returns.
  static const std::vector<Row> rows = {
      {"md5", {"md5"}, 32, false, Library(Primitive::kMd5)},
      {"sha1", {"sha1", "sha-1"}, 40, false, Library(Primitive::kSha1)},
      {"sha256", {"sha256", "sha-256"}, 64, false, Library(Primitive::kSha256)},
      {"sha512", {"sha512", "sha-512"}, 128, false, Library(Primitive::kSha512)},
      {"blake3", {"blake3"}, 64, false, [] { return NewOptimizedBLAKE3(); }},
      {"sha3-256", {"sha3-256"}, 64, false, Library(Primitive::kSha3_256)},
      {"sha3-512", {"sha3-512"}, 128, false, Library(Primitive::kSha3_512)},
      {"blake2b", {"blake2b", "blake2b-256"}, 64, false, [] { return NewBlake2b256(); }},
      {"keccak-256", {"keccak-256"}, 64, false, [] { return keccak::NewKeccak256(); }},
      {"ripemd-160", {"ripemd160", "ripemd-160"}, 40, false, Library(Primitive::kRipemd160)},
      {"kangarootwelve",
       {"kangarootwelve", "k12", "kt128"},
       64,
       false,
       [] { return NewKangarooTwelve(); }},
      {"xxh64", {"xxh64", "xxhash", "xxhash64"}, 16, true, [] { return NewXXH64(); }},
      {"xxh3",
       {"xxh3", "xxh3-64", "xxh3_64", "xxh3_64bits"},
       16,
       true,
       [] { return newXXH3Hasher(false); }},
      {"xxh128",
       {"xxh128", "xxh3-128", "xxh3_128", "xxh3_128bits"},
       32,
       true,
       [] { return newXXH3Hasher(true); }},
  };
  return rows;
}

// The row of a canonical name, compared exactly; nullptr for any other text.
const Row* Find(const Algorithm& algorithm) {
  for (const Row& row : Table()) {
    if (row.name == algorithm) return &row;
  }
  return nullptr;
}

}  // namespace

const std::vector<Algorithm>& Algorithms() {
  static const std::vector<Algorithm> names = [] {
    std::vector<Algorithm> out;
    for (const Row& row : Table()) out.emplace_back(row.name);
    return out;
  }();
  return names;
}

base::Result<Algorithm> ParseAlgorithmStrict(std::string_view name) {
  std::string key = base::AsciiLower(base::TrimSpace(name));
  for (const Row& row : Table()) {
    // Rows are tried in table order and the first row whose forms contain the key wins. The row's
    // canonical name is returned, not the key: " SHA-256 " becomes "sha-256" and then "sha256".
    if (std::ranges::find(row.forms, key) != row.forms.end()) return Algorithm(row.name);
  }
  // The message quotes the caller's untrimmed text, not the lowered key.
  return base::Fail("unsupported hash algorithm " + base::Quote(name));
}

std::unique_ptr<Hasher> NewHasher(const Algorithm& algorithm) {
  const Row* row = Find(algorithm);
  // Text that Find rejects lands here, including accepted forms such as "k12" that were never
  // parsed.
  if (row == nullptr) return NewLibraryHasher(Primitive::kSha256);
  return row->make();
}

std::string HashString(const Algorithm& algorithm, std::string_view text) {
  auto hasher = NewHasher(algorithm);
  hasher->Write(text);
  return formatHash(hasher->Sum());
}

bool IsNonCryptographic(const Algorithm& algorithm) {
  const Row* row = Find(algorithm);
  return row != nullptr && row->non_cryptographic;
}

int getHashLength(const Algorithm& algorithm) {
  const Row* row = Find(algorithm);
  return row == nullptr ? 0 : row->hex_digits;
}

std::string formatHash(std::span<const uint8_t> digest) { return base::Hex(digest); }

}  // namespace tallyvane::hash
