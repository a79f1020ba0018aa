// `verify FILE HASH` and the checksum-list modes: generate, verify, validate.
#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

class VerifyCommandTest : public CliTest {
 protected:
  // Runs a coreutils digest tool and keeps the text before the first space, which is the hex
  // digest in its "digest  file" output.
  std::string Digest(const char* tool, const std::string& path) {
    std::string out = Tool({std::string("/usr/bin/") + tool, path});
    return out.substr(0, out.find(' '));
  }
};

TEST_F(VerifyCommandTest, MatchingHashPassesIgnoringCase) {
  Write("f.txt", "verify me");
  std::string md5 = Digest("md5sum", Path("f.txt"));
  std::string upper = md5;
  // Upper-cases the expected MD5 to show that the comparison ignores case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto r = Cli({"verify", "-a", "MD5", Path("f.txt"), upper});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Verification PASSED\n");
  // Without -a, verify accepts the sha256sum digest, so SHA-256 is the default here.
  auto sha = Cli({"verify", Path("f.txt"), Digest("sha256sum", Path("f.txt"))});
  EXPECT_EQ(sha.status, 0) << sha.err;
}

TEST_F(VerifyCommandTest, MismatchShowsBothHashes) {
  Write("f.txt", "verify me");
  // 64 zeros has SHA-256's length and is hexadecimal, so it passes the checks and the file is
  // really hashed.
  std::string wrong(64, '0');
  auto r = Cli({"verify", Path("f.txt"), wrong});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "✗ Verification FAILED\nExpected: " + wrong +
                       "\nActual:   " + Digest("sha256sum", Path("f.txt")) + "\n");
  // The mismatch reaches standard error as the user sentence, while both hashes go to standard
  // output.
  EXPECT_EQ(r.err,
            "Error: Hash verification failed. The file may have been modified or corrupted.\n");
}

TEST_F(VerifyCommandTest, RefusalsBeforeReading) {
  Write("f.txt", "x");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The hash checks come in order: 31 characters fails on length (MD5 needs 32); 32 characters
  // ending in x has the right length and then fails as non-hexadecimal.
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
    // Nothing on standard output: each refusal comes before the file is read.
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(VerifyCommandTest, K12TakesSixtyFourDigits) {
  Write("f.txt", "k12");
  auto hashed = Cli({"-a", "kangarootwelve", "-p=false", Path("f.txt")});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  // The default command prints NAME: DIGEST; the 64 characters after ": " are the KangarooTwelve
  // digest.
  std::string digest = hashed.out.substr(hashed.out.find(": ") + 2, 64);
  // k12 is accepted for kangarootwelve, and a 64-digit hash passes its length check.
  auto r = Cli({"verify", "-a", "k12", Path("f.txt"), digest});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace tallyvane::cli

namespace tallyvane::cli {
namespace {

class ChecksumListTest : public CliTest {
 protected:
  // c.txt sits in a subfolder, so recursive and direct-children runs list different files.
  void SetUp() override {
    Write("d/a.txt", "alpha");
    Write("d/b.txt", "beta");
    Write("d/sub/c.txt", "gamma");
  }
  // Leftover files are recognised by the .tallyvane- name prefix, as in the interrupt tests.
  bool NoTemporaryFiles(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".tallyvane-", 0) == 0) return false;
    }
    return true;
  }
};

TEST_F(ChecksumListTest, GenerationWithoutAnAlgorithmShowsTheChoices) {
  auto r = Cli({"-r", "--manifest", Path("d/hashes"), Path("d")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: algorithm selection required for manifest generation\n");
  EXPECT_EQ(r.out,
            "No algorithm specified for manifest generation.\n"
            "For most users, we recommend: --algorithm sha256\n\n"
            "Quick options:\n"
            "  --algorithm sha256     : Recommended default (secure, fast, widely supported)\n"
            "  --algorithm blake3     : Fastest modern option\n"
            "  --all                  : Include all 11 cryptographic algorithms (xxHash "
            "checksums: use --algorithm)\n\n"
            "All available algorithms:\n"
            "  md5, sha1, sha256, sha512, blake3, sha3-256, sha3-512,\n"
            "  blake2b, keccak-256, ripemd-160, kangarootwelve, xxh64, xxh3, xxh128\n\n"
            "Example usage:\n"
            "  tallyvane-cli -r --manifest myfolder_hashes --algorithm sha256 myfolder/\n"
            "  tallyvane-cli -r --manifest secure_hashes --algorithm blake3 myfolder/\n"
            "  tallyvane-cli -r --manifest complete_hashes --all myfolder/\n"
            "  (All manifests will be saved with .txt extension)\n");
  // The refusal comes before anything is written, so no list file appears.
  EXPECT_FALSE(std::filesystem::exists(Path("d/hashes.txt")));
}

TEST_F(ChecksumListTest, RefusalsBeforeAnyFolderIsRead) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first case names a missing folder yet fails on the algorithm count, showing that check
  // runs first; the last points at a file to reach the not-a-directory message.
  const Case cases[] = {
      {{"-m", Path("x"), "-a", "sha256,md5", Path("nosuch")},
       "Error: A manifest uses one algorithm at a time; run it again for each algorithm (for "
       "example -a sha256)\n"},
      {{"-m", Path("x"), "--verify", Path("y")},
       "Error: --manifest and --verify flags are mutually exclusive\n"},
      {{"-m", Path("x")}, "Error: please provide a directory path for manifest generation\n"},
      {{"--validate"}, "Error: please provide a manifest file path for validation\n"},
      {{"--verify", Path("none.txt")},
       "Error: manifest file does not exist: " + Path("none.txt") + "\n"},
      {{"-m", Path("x"), "-a", "sha256", Path("d/a.txt")},
       "Error: path is not a directory: " + Path("d/a.txt") + "\n"},
  };
  for (const Case& c : cases) {
    auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(ChecksumListTest, GeneratedListVerifiesThenCatchesAChange) {
  // -r takes in d/sub; the algorithm is echoed in the case typed.
  auto made = Cli({"-r", "-m", Path("d/list"), "-a", "SHA256", Path("d")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "Generating SHA256 manifest for: " + Path("d") +
                          "\nMode: Recursive\nOutput: " + Path("d/list.txt") +
                          "\n\n✓ Manifest generated successfully: " + Path("d/list.txt") + "\n");
  std::string list = testing::ReadText(Path("d/list.txt"));
  std::string sha = Tool({"/usr/bin/sha256sum", Path("d/sub/c.txt")}).substr(0, 64);
  // The list holds the digest of the file in the subfolder, matching sha256sum.
  EXPECT_NE(list.find(sha), std::string::npos) << list;

  auto ok = Cli({"--verify", Path("d/list.txt")});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // With no --base-path, files are looked up beside the list, whose folder is d.
  EXPECT_EQ(ok.out, "Verifying manifest: " + Path("d/list.txt") +
                        "\nUsing the manifest's own folder: " + Path("d") +
                        "\nVerification Results:\n===================\nTotal files: 3\n"
                        "✓ Matched: 3\n\n✅ Verification PASSED - All files match\n");
  EXPECT_EQ(ok.err, "");

  // Changing one file's content turns one match into a mismatch.
  Write("d/b.txt", "BETA");
  auto bad = Cli({"--verify", Path("d/list.txt")});
  EXPECT_EQ(bad.status, 1);
  // A failed verification prints only the summary; standard error stays empty.
  EXPECT_EQ(bad.err, "");
  EXPECT_NE(bad.out.find("✓ Matched: 2\n✗ Mismatched: 1\n\nErrors:\n-------\nMISMATCH: b.txt"),
            std::string::npos)
      << bad.out;
  EXPECT_TRUE(bad.out.ends_with("\n\n❌ Verification FAILED\n")) << bad.out;
}

TEST_F(ChecksumListTest, ListNamesGetATxtExtension) {
  struct Case {
    std::string name, file;
  };
  const Case cases[] = {
      {"hashes", "hashes.txt"}, {"list.sha256", "list.sha256.txt"}, {"LIST.TXT", "LIST.TXT"}};
  for (const Case& c : cases) {
    auto r = Cli({"-m", Path(c.name), "-a", "md5", Path("d")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(Path(c.file))) << c.file;
  }
}

TEST_F(ChecksumListTest, BasePathAndProblemLimit) {
  // Names f10 to f21 all have two digits, so text order and number order agree and the ten shown
  // are f10 to f19.
  for (int i = 0; i < 12; ++i) Write("many/f" + std::to_string(10 + i) + ".txt", "x");
  ASSERT_EQ(Cli({"-m", Path("list"), "-a", "md5", Path("many")}).status, 0);
  // Emptying the folder makes all 12 entries missing once the list is checked against it through
  // --base-path.
  std::filesystem::remove_all(Path("many"));
  std::filesystem::create_directories(Path("many"));
  auto r = Cli({"--verify", Path("list.txt"), "--base-path", Path("many")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Using base path: " + Path("many") + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("✗ Missing: 12\n"), std::string::npos);
  EXPECT_NE(r.out.find("MISSING: f19.txt\n... and 2 more errors\n"), std::string::npos) << r.out;
  // f20 and f21 fall past the ten-line limit and appear only in the count.
  EXPECT_EQ(r.out.find("f20.txt"), std::string::npos);
}

TEST_F(ChecksumListTest, AllAlgorithmsAndValidation) {
  // Without -r only direct children are listed, and --all writes the 11 cryptographic algorithms,
  // no xxHash.
  auto made = Cli({"-m", Path("d/all"), "--all", Path("d")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out.rfind("Generating manifest with all 11 cryptographic algorithms for: " +
                               Path("d") + "\nMode: Direct children only\n",
                           0),
            0u)
      << made.out;
  auto r = Cli({"--validate", Path("d/all.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("✓ Manifest file format is valid: " + Path("d/all.txt") + "\n  Version: "),
            std::string::npos)
      << r.out;
  // The header records the algorithms in this order along with the recursion setting.
  EXPECT_NE(r.out.find("  Algorithms: md5, sha1, sha256, sha512, blake3, sha3-256, sha3-512, "
                       "blake2b, keccak-256, ripemd-160, kangarootwelve\n  Recursive: false\n"),
            std::string::npos)
      << r.out;
  // A header line followed by a line in no known form fails format validation.
  Write("broken.txt", "# Tallyvane manifest v2\nnot a line\n");
  auto broken = Cli({"--validate", Path("broken.txt")});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.rfind("Error: manifest validation failed: ", 0), 0u) << broken.err;
  // Generating the list left no temporary file in the folder.
  EXPECT_TRUE(NoTemporaryFiles(Path("d")));
}

}  // namespace
}  // namespace tallyvane::cli
