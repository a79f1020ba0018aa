// shell-hash (alias explorer-hash): one file, a folder walk, --all and --wait.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_test_support.h"

namespace tallyvane::cli {
namespace {

class ShellHashTest : public CliTest {
 protected:
  // The reference digest from the system sha256sum: its output up to the first blank.
  std::string Sha256(const std::string& path) {
    std::string out = Tool({"/usr/bin/sha256sum", path});
    return out.substr(0, out.find(' '));
  }
};

TEST_F(ShellHashTest, OneFileWithTheDefaultAlgorithm) {
  Write("f.txt", "shell");
  // Both names reach the same action, and the default algorithm prints as "SHA256: ".
  for (const char* name : {"shell-hash", "explorer-hash"}) {
    auto r = Cli({name, Path("f.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SHA256: " + Sha256(Path("f.txt")) + "\n");
  }
  auto typed = Cli({"shell-hash", "-a", "Blake3", Path("f.txt")});
  std::string b3 = Tool({"/usr/bin/b3sum", Path("f.txt")});
  // b3sum prints the 64 hex digits of the 32-byte BLAKE3 digest before the file name, so only the
  // first 64 characters are compared.
  EXPECT_EQ(typed.out, "BLAKE3: " + b3.substr(0, 64) + "\n");
}

// Files are written out of order, and the expected rows sort by full path, so "d/a/c/three.txt"
// comes before "d/a/one.txt".
TEST_F(ShellHashTest, FolderLinesInLexicalPathOrder) {
  Write("d/b/two.txt", "2");
  Write("d/a/one.txt", "1");
  Write("d/a/c/three.txt", "3");
  auto r = Cli({"shell-hash", Path("d")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  for (const char* rel : {"d/a/c/three.txt", "d/a/one.txt", "d/b/two.txt"}) {
    want += Path(rel) + ",SHA256," + Sha256(Path(rel)) + "\n";
  }
  EXPECT_EQ(r.out, want);
}

TEST_F(ShellHashTest, FolderWithAnUnhashableEntryCountsIt) {
  Write("d/a.txt", "a");
  // The link is expected to give an ERROR row rather than a digest, which leaves one error and one
  // hashed file.
  std::filesystem::create_symlink(Path("d/a.txt"), Path("d/link"));
  auto r = Cli({"shell-hash", Path("d")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(Path("d/a.txt") + ",SHA256,"), std::string::npos);
  EXPECT_NE(r.out.find(Path("d/link") + ",ERROR,"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "Error: folder hashing completed with 1 error(s) (1 file(s) hashed)\n");
}

TEST_F(ShellHashTest, RefusalsAndAll) {
  Write("f.txt", "x");
  Write("d/g.txt", "y");
  auto two = Cli({"shell-hash", Path("f.txt"), Path("d")});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "Error: shell-hash requires one file or folder path\n");
  auto folder_all = Cli({"shell-hash", "--all", Path("d")});
  EXPECT_EQ(folder_all.err, "Error: --all is only supported for a single file from shell-hash\n");
  auto all = Cli({"shell-hash", "--all", Path("f.txt")});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("SHA256  : " + Sha256(Path("f.txt"))), std::string::npos);
  // --all on a file prints 13 lines, the SHA-256 one with a padded "SHA256  : " label.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 13);
}

TEST_F(ShellHashTest, WaitWithoutAConsoleReturnsAtOnce) {
  Write("f.txt", "x");
  // The "\n" arrives on a standard input that is not a terminal, so --wait changes nothing. There
  // is no prompt, and a failure is printed once, with status 1 and an empty standard output.
  auto ok = Cli({"shell-hash", "--wait", Path("f.txt")}, "\n");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out.find("Press Enter"), std::string::npos);
  auto failed = Cli({"shell-hash", "--wait", Path("missing")}, "\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "Error: The specified file could not be found. Please check the file path and try "
            "again.\n");
}

}  // namespace
}  // namespace tallyvane::cli
