/*
 * Tests WriteClipboard with fake clipboard programs, written as shell scripts into a temporary
 * folder that SetUp makes the whole of PATH, so the real programs are never found.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

// Puts fake clipboard programs first on PATH for the life of the fixture.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    // PATH holds only the fake folder, so any program not faked counts as not installed.
    setenv("PATH", bin_.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  void Fake(const std::string& name, const std::string& body) {
    auto p = bin_ / name;
    testing::WriteText(p, "#!/bin/sh\n" + body + "\n");
    chmod(p.c_str(), 0755);
  }

  testing::TempDir bin_;
  testing::TempDir out_;
  std::string old_path_;
};

TEST_F(ClipboardTest, FirstWorkingProgramGetsTheText) {
  Fake("wl-copy", "exit 1");
  // The fake xclip saves its input and its arguments, so the test sees the text arrive byte for
  // byte along with "-selection clipboard".
  Fake("xclip", "/bin/cat > '" + (out_ / "xclip").string() + "'; echo \"$@\" > '" +
                    (out_ / "args").string() + "'");
  Fake("xsel", "/bin/cat > '" + (out_ / "xsel").string() + "'");
  ASSERT_TRUE(WriteClipboard("a\r\nb"));
  EXPECT_EQ(testing::ReadText(out_ / "xclip"), "a\r\nb");
  EXPECT_EQ(testing::ReadText(out_ / "args"), "-selection clipboard\n");
  EXPECT_FALSE(std::filesystem::exists(out_ / "xsel"));
}

TEST_F(ClipboardTest, NoProgramInstalled) {
  base::Status st = WriteClipboard("x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no clipboard program found (wl-copy, xclip or xsel)");
}

TEST_F(ClipboardTest, EveryFailureIsNamed) {
  Fake("wl-copy", "exit 1");
  Fake("xsel", "exit 3");
  base::Status st = WriteClipboard("x");
  ASSERT_FALSE(st);
  // xclip is absent here, so only the two programs that ran are named, in the order they were
  // tried.
  EXPECT_EQ(st.error().Message(), "wl-copy exited with status 1; xsel exited with status 3");
}

}  // namespace
}  // namespace tallyvane::platform
