/*
 * Tests the validator through its public calls, judging each refusal by the coded error's code or
 * its message text. Path tests use a temporary folder, so existence, cleaning and byte-length
 * rules are checked against real files. AccessError is called directly with chosen errno values
 * for failures a temporary folder cannot produce. Algorithm and hash-string tests cover the
 * trimming and case rules of each.
 */
#include "security/validator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/testing.h"
#include "errors/tallyvane_error.h"

namespace tallyvane::security {
namespace {

using errors::AsTallyvaneError;

// The code of the coded error inside a refusal, or -1 when it passed.
int CodeOf(const base::Status& st) {
  if (st) return -1;
  const errors::TallyvaneError* e = AsTallyvaneError(st.error());
  // 0 means a refusal without a coded error, kept apart from a pass (-1).
  return e ? e->Code : 0;
}

std::string TextOf(const base::Status& st) { return st ? "" : st.error().Message(); }

TEST(ValidatorTest, PathLengthIsCountedInBytes) {
  testing::TempDir dir;
  Validator v;
  // A path of exactly the limit that does not exist: padded with "/."
  // elements, which cleaning removes before the file is looked up.
  std::string exact = dir.path().string();
  while (exact.size() + 2 + 2 < kMaxPathBytes) exact += "/.";
  exact += std::string(kMaxPathBytes - exact.size() - 2, '/') + "/x";
  ASSERT_EQ(exact.size(), kMaxPathBytes);
  EXPECT_EQ(CodeOf(v.ValidateFilePath(exact)), errors::kFileNotFound);
  // One byte more is refused before any lookup.
  EXPECT_EQ(TextOf(v.ValidateFilePath(exact + "a")),
            "validation failed for path: path too long (max 4096 characters)");
  std::string two_byte;
  // 2049 two-byte sequences make 4098 bytes but only 2049 runes, so this refusal shows the limit
  // is on bytes.
  for (int i = 0; i < 2049; ++i) two_byte += "\xc3\xa9";
  EXPECT_EQ(CodeOf(v.ValidateFilePath(two_byte)), errors::kValidationFailed);
}

TEST(ValidatorTest, PathCharacters) {
  testing::TempDir dir;
  Validator v;
  // Tab is allowed, so a real file whose name contains one passes.
  testing::WriteText(dir / "a\tb", "x");
  EXPECT_TRUE(v.ValidateFilePath((dir / "a\tb").string()));
  std::string with_c1 = (dir / "a").string() + "\xc2\x85" + "b";
  // The position is the byte offset of the two-byte sequence, which is the length of the dir/a
  // prefix.
  EXPECT_EQ(TextOf(v.ValidateFilePath(with_c1)),
            "validation failed for path: control character at position " +
                std::to_string((dir / "a").string().size()));
  EXPECT_EQ(TextOf(v.ValidateFilePath(std::string("a\x01", 2))),
            "validation failed for path: control character at position 1");
  // The NUL check runs first, so the following 0x01 byte is never reported.
  std::string with_nul("a\0\x01", 3);
  EXPECT_EQ(TextOf(v.ValidateFilePath(with_nul)),
            "security violation in path validation: null byte detected in path");
  EXPECT_EQ(TextOf(v.ValidateFilePath("")), "validation failed for path: path cannot be empty");
}

TEST(ValidatorTest, PathAccess) {
  testing::TempDir dir;
  Validator v;
  testing::WriteText(dir / "sub" / "f.txt", "x");
  EXPECT_TRUE(v.ValidateFilePath((dir / "sub" / "f.txt").string()));
  // Repeated separators, "." and a trailing slash are cleaned away before the stat.
  EXPECT_TRUE(v.ValidateFilePath((dir / "sub").string() + "//./"));
  // Passes although nosuch does not exist: ".." is resolved lexically.
  EXPECT_TRUE(v.ValidateFilePath((dir / "nosuch" / ".." / "sub").string()));
  base::Status missing = v.ValidateFilePath((dir / "sub" / "." / "gone").string());
  ASSERT_EQ(CodeOf(missing), errors::kFileNotFound);
  EXPECT_EQ(TextOf(missing), "file not found");
  // The context holds the cleaned path, with the "/." removed.
  EXPECT_EQ(std::any_cast<std::string>(*AsTallyvaneError(missing.error())->GetContext("path")),
            (dir / "sub" / "gone").string());
}

TEST(ValidatorTest, AccessFailuresBecomeCodedErrors) {
  base::Error cause("stat /p: permission denied");
  base::Error denied = AccessError(cause, EACCES, "/p", false);
  EXPECT_EQ(denied.Message(), "permission denied for read");
  base::Error denied_dir = AccessError(cause, EACCES, "/p", true);
  EXPECT_EQ(denied_dir.Message(), "permission denied for read directory");
  base::Error other = AccessError(base::Error("stat /p: input/output error"), EIO, "/p", false);
  // Any other errno wraps the cause under kPermissionDenied, keeping its text after the prefix.
  EXPECT_EQ(other.Message(), "failed to access path: stat /p: input/output error");
  EXPECT_EQ(AsTallyvaneError(other)->Code, errors::kPermissionDenied);
  base::Error other_dir = AccessError(base::Error("open /p: input/output error"), EIO, "/p", true);
  EXPECT_EQ(other_dir.Message(), "failed to read directory: open /p: input/output error");
  // The user-facing text follows from the kPermissionDenied code.
  EXPECT_EQ(errors::GetUserFriendlyMessage(other_dir),
            "Permission denied. Please check file permissions or run with sufficient rights.");
}

TEST(ValidatorTest, Algorithms) {
  Validator v;
  for (const char* ok : {"md5", " sha256 ", "K12", "RIPEMD160", "ripemd-160", "xxh128",
                         "kangarootwelve", "sha3-512", "Keccak-256", "blake2b"}) {
    EXPECT_TRUE(v.ValidateAlgorithm(ok)) << ok;
  }
  // Hyphenated "SHA-256" is not a listed spelling; " " passes the emptiness test, then trims to
  // nothing and is reported as unknown.
  for (const char* bad : {"SHA-256", "sha-512", "xxhash", "crc32", " "}) {
    EXPECT_EQ(CodeOf(v.ValidateAlgorithm(bad)), errors::kInvalidAlgorithm) << bad;
  }
  // The message shows the trimmed, lowercased name.
  EXPECT_EQ(TextOf(v.ValidateAlgorithm(" SHA-256 ")), "invalid hash algorithm: sha-256");
  EXPECT_EQ(TextOf(v.ValidateAlgorithm("")),
            "validation failed for algorithm: algorithm cannot be empty");
}

TEST(ValidatorTest, FileSize) {
  testing::TempDir dir;
  testing::WriteText(dir / "ten", "0123456789");
  EXPECT_TRUE(Validator().ValidateFileSize((dir / "ten").string()));
  // A size equal to the limit passes; one byte over fails.
  EXPECT_TRUE(Validator(10).ValidateFileSize((dir / "ten").string()));
  base::Status big = Validator(9).ValidateFileSize((dir / "ten").string());
  EXPECT_EQ(CodeOf(big), errors::kFileTooLarge);
  EXPECT_EQ(TextOf(big), "file size 10 exceeds maximum 9");
  // A folder is not a regular file, so the limit does not apply to it.
  EXPECT_TRUE(Validator(1).ValidateFileSize(dir.path().string()));
  EXPECT_EQ(CodeOf(Validator().ValidateFileSize((dir / "none").string())), errors::kFileNotFound);
}

TEST(ValidatorTest, HashStrings) {
  struct Case {
    std::string hash, algorithm, want;  // want empty: passes
  };
  const std::string md5_upper = "D41D8CD98F00B204E9800998ECF8427E";
  // Uppercase hex passes. Unlike ValidateAlgorithm, the algorithm is not trimmed, so " md5" fails
  // with its space kept in the message.
  const Case cases[] = {
      {md5_upper, "MD5", ""},
      {md5_upper, " md5", "invalid hash algorithm:  md5"},
      {md5_upper.substr(1), "md5",
       "validation failed for hash: invalid length for md5 (expected "
       "32, got 31)"},
      {std::string(31, '0') + "g", "md5", "validation failed for hash: hash must be hexadecimal"},
      {"", "md5", "validation failed for hash: hash cannot be empty"},
      {std::string(64, 'a'), "k12", ""},
      {std::string(16, 'f'), "xxh3", ""},
      {std::string(40, '1'), "ripemd160", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextOf(ValidateHashString(c.hash, c.algorithm)), c.want) << c.algorithm;
  }
  EXPECT_EQ(CodeOf(ValidateHashString(md5_upper, " md5")), errors::kInvalidAlgorithm);
}

}  // namespace
}  // namespace tallyvane::security
