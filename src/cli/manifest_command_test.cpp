// `verify FILE HASH` and the checksum-list modes: generate, verify, validate.
#include <string>

#include <gtest/gtest.h>

#include "base/format.h"
#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

class VerifyCommandTest : public CliTest {
 protected:
  std::string Digest(const char* tool, const std::string& path) {
    std::string out = Tool({std::string("/usr/bin/") + tool, path});
    return out.substr(0, out.find(' '));
  }
};

TEST_F(VerifyCommandTest, MatchingHashPassesIgnoringCase) {
  Write("f.txt", "verify me");
  std::string md5 = Digest("md5sum", Path("f.txt"));
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto r = Cli({"verify", "-a", "MD5", Path("f.txt"), upper});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Verification PASSED\n");
  auto sha = Cli({"verify", Path("f.txt"), Digest("sha256sum", Path("f.txt"))});
  EXPECT_EQ(sha.status, 0) << sha.err;
}

TEST_F(VerifyCommandTest, MismatchShowsBothHashes) {
  Write("f.txt", "verify me");
  std::string wrong(64, '0');
  auto r = Cli({"verify", Path("f.txt"), wrong});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "✗ Verification FAILED\nExpected: " + wrong +
                       "\nActual:   " + Digest("sha256sum", Path("f.txt")) + "\n");
  EXPECT_EQ(r.err,
            "Error: Hash verification failed. The file may have been modified or corrupted.\n");
}

TEST_F(VerifyCommandTest, RefusalsBeforeReading) {
  Write("f.txt", "x");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"verify", Path("f.txt")}, "Error: verify requires <file> <expected_hash>\n"},
      {{"verify", "-a", "md5", Path("f.txt"), std::string(31, 'a')},
       "Error: validation failed for hash: invalid length for md5 (expected 32, got 31)\n"},
      {{"verify", "-a", "md5", Path("f.txt"), std::string(31, 'a') + "x"},
       "Error: validation failed for hash: hash must be hexadecimal\n"},
  };
  for (const Case& c : cases) {
    auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(VerifyCommandTest, K12TakesSixtyFourDigits) {
  Write("f.txt", "k12");
  auto hashed = Cli({"-a", "kangarootwelve", "-p=false", Path("f.txt")});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  std::string digest = hashed.out.substr(hashed.out.find(": ") + 2, 64);
  auto r = Cli({"verify", "-a", "k12", Path("f.txt"), digest});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace tallyvane::cli
