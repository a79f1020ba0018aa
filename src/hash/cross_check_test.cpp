// Every algorithm checked against independent tools on random files of
// awkward lengths: empty, one byte, around each primitive's block size, around
// KangarooTwelve's chunk and a mebibyte plus three.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "base/testing.h"
#include "hash/algorithm.h"
#include "hash/blake2b.h"
#include "hash/library_hashers.h"
#include "hash/test_data.h"

namespace tallyvane::hash {
namespace {

namespace fs = std::filesystem;

const size_t kLengths[] = {0,    1,    31,   32,   33,   63,   64,    65,           71,  72,
                           73,   127,  128,  129,  135,  136,  137,   167,          168, 169,
                           1023, 1024, 1025, 8191, 8192, 8193, 16385, (1 << 20) + 3};

// Hashes each file with every algorithm in Python: hashlib for the SHA family,
// MD5, RIPEMD-160 and BLAKE2b-256, pycryptodome for Keccak-256.
constexpr const char* kPythonHasher = R"(
import hashlib, sys
from Cryptodome.Hash import keccak
makers = {
    "md5": hashlib.md5, "sha1": hashlib.sha1, "sha256": hashlib.sha256,
    "sha512": hashlib.sha512, "sha3-256": hashlib.sha3_256, "sha3-512": hashlib.sha3_512,
    "blake2b": lambda: hashlib.blake2b(digest_size=32),
    "ripemd-160": lambda: hashlib.new("ripemd160"),
    "keccak-256": lambda: keccak.new(digest_bits=256),
}
make = makers[sys.argv[1]]
for path in sys.argv[2:]:
    h = make()
    with open(path, "rb") as f:
        h.update(f.read())
    print(h.hexdigest())
)";

struct Tool {
  Algorithm algorithm;
  std::vector<std::string> argv;  // the files are appended
};

std::vector<Tool> Tools() {
  const std::string py = "/usr/bin/python3";
  std::vector<Tool> tools = {
      {"md5", {"/usr/bin/openssl", "dgst", "-r", "-md5"}},
      {"md5", {"/usr/bin/md5sum"}},
      {"sha1", {"/usr/bin/openssl", "dgst", "-r", "-sha1"}},
      {"sha1", {"/usr/bin/sha1sum"}},
      {"sha256", {"/usr/bin/openssl", "dgst", "-r", "-sha256"}},
      {"sha256", {"/usr/bin/sha256sum"}},
      {"sha512", {"/usr/bin/openssl", "dgst", "-r", "-sha512"}},
      {"sha512", {"/usr/bin/sha512sum"}},
      {"blake3", {"/usr/bin/b3sum"}},
      {"blake2b", {"/usr/bin/b2sum", "-l", "256"}},
      {"sha3-256", {"/usr/bin/openssl", "dgst", "-r", "-sha3-256"}},
      {"sha3-256", {"/usr/bin/rhash", "--sha3-256", "--simple"}},
      {"sha3-512", {"/usr/bin/openssl", "dgst", "-r", "-sha3-512"}},
      {"sha3-512", {"/usr/bin/rhash", "--sha3-512", "--simple"}},
      {"ripemd-160", {"/usr/bin/openssl", "dgst", "-r", "-ripemd160"}},
      {"ripemd-160", {"/usr/bin/rhash", "--ripemd160", "--simple"}},
      {"xxh64", {"/usr/bin/xxhsum", "-H1"}},
      {"xxh3", {"/usr/bin/xxhsum", "-H3"}},
      {"xxh128", {"/usr/bin/xxhsum", "-H2"}},
  };
  for (const char* a : {"md5", "sha1", "sha256", "sha512", "sha3-256", "sha3-512", "blake2b",
                        "ripemd-160", "keccak-256"}) {
    tools.push_back({a, {py, "-c", kPythonHasher, a}});
  }
  return tools;
}

// The digest on one output line: after " = " in the tagged form
// ("XXH3 (file) = hex"), otherwise the first word.
std::string DigestOfLine(const std::string& line) {
  if (auto eq = line.rfind(" = "); eq != std::string::npos) return line.substr(eq + 3);
  return line.substr(0, line.find(' '));
}

std::vector<std::string> Digests(const std::string& out) {
  std::vector<std::string> digests;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) digests.push_back(DigestOfLine(line));
  return digests;
}

class CrossCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    for (size_t n : kLengths) {
      const auto bytes = RandomData(n, static_cast<uint32_t>(n));
      std::string content(bytes.begin(), bytes.end());
      fs::path path = *dir_ / ("len-" + std::to_string(n));
      testing::WriteText(path, content);
      files_.push_back(path);
      contents_.push_back(std::move(content));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    files_.clear();
    contents_.clear();
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline std::vector<fs::path> files_;
  static inline std::vector<std::string> contents_;
};

TEST_F(CrossCheck, EveryToolAgreesOnEveryLength) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.argv[0] + " for " + tool.algorithm);
    auto argv = tool.argv;
    for (const auto& f : files_) argv.push_back(f.string());
    auto run = testing::Run(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    auto theirs = Digests(run.out);
    ASSERT_EQ(theirs.size(), files_.size()) << run.out;
    for (size_t i = 0; i < files_.size(); ++i) {
      EXPECT_EQ(HashString(tool.algorithm, contents_[i]), theirs[i])
          << contents_[i].size() << " bytes";
    }
  }
}

TEST_F(CrossCheck, EveryCryptographicAlgorithmButKangarooTwelveHasAnIndependentTool) {
  // KangarooTwelve has no independent tool here; its published vectors and the
  // one-shot definition check it instead.
  std::set<Algorithm> covered;
  for (const Tool& tool : Tools()) covered.insert(tool.algorithm);
  for (const Algorithm& a : Algorithms()) {
    if (a == "kangarootwelve") continue;
    EXPECT_TRUE(covered.contains(a)) << a;
  }
}

// Both crypto libraries offer most primitives; whichever one a build picks,
// the digests must not change.
TEST_F(CrossCheck, CryptoLibrariesAgree) {
  for (Primitive p : {Primitive::kMd5, Primitive::kSha1, Primitive::kSha256, Primitive::kSha512,
                      Primitive::kSha3_256, Primitive::kSha3_512, Primitive::kRipemd160}) {
    for (const std::string& content : contents_) {
      auto bytes = std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size());
      auto openssl = NewOpenSslHasher(p);
      auto gcrypt = NewGcryptHasher(p);
      ASSERT_NE(openssl, nullptr);
      openssl->Write(bytes);
      gcrypt->Write(bytes);
      EXPECT_EQ(openssl->Sum(), gcrypt->Sum())
          << "primitive " << static_cast<int>(p) << ", " << content.size() << " bytes";
      EXPECT_EQ(openssl->Size(), gcrypt->Size());
      EXPECT_EQ(openssl->BlockSize(), gcrypt->BlockSize());
    }
  }
  EXPECT_EQ(NewOpenSslHasher(Primitive::kBlake2b256), nullptr);
}

// Our own BLAKE2b-256 against libgcrypt's, which sets the same 32-byte
// digest length in its parameter block; lengths at and around whole blocks
// matter most, since the last block is compressed differently.
TEST_F(CrossCheck, OwnBlake2bAgreesWithLibgcrypt) {
  std::vector<std::string> inputs = contents_;
  for (size_t n : {256, 383, 384, 385, 4096}) inputs.push_back(std::string(n, 'x'));
  for (const std::string& content : inputs) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    auto ours = NewBlake2b256();
    auto gcrypt = NewGcryptHasher(Primitive::kBlake2b256);
    ours->Write(bytes);
    gcrypt->Write(bytes);
    EXPECT_EQ(ours->Sum(), gcrypt->Sum()) << content.size() << " bytes";
  }
}

}  // namespace
}  // namespace tallyvane::hash
