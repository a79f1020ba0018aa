/*
 * Tests stable opening and reading: lexical path clean-up, refusal of non-regular files, system
 * errors, descriptor replacement by Stabilize, whole-file reads and renames that never replace.
 */
#include "safeio/stable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/testing.h"

namespace tallyvane::safeio {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

constexpr char kNotRegular[] = "source must be a regular file, not a directory or symbolic link";

TEST(OpenStable, OpensARegularFileForReading) {
  TempDir tmp;
  WriteText(tmp / "clip.mov", "frames");
  // "sub" does not exist, so the path opens only because ".." is resolved as text.
  auto f = OpenStable(tmp / "sub/../clip.mov");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->ReadAll().value(), "frames");
  // The open descriptor must be the same file as the name's own entry.
  EXPECT_TRUE(platform::SameFile(f->Stat().value(), platform::Lstat(tmp / "clip.mov").value()));
}

TEST(OpenStable, RefusesFoldersLinksAndSpecialFilesWithoutOpeningThem) {
  TempDir tmp;
  WriteText(tmp / "real", "x");
  fs::create_directories(tmp / "dir");
  fs::create_symlink(tmp / "real", tmp / "link");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // /dev/null and /dev/zero are devices, and "/" has no file name. All are refused before any
  // open.
  for (fs::path p : {tmp / "dir", tmp / "link", tmp / "pipe", fs::path("/dev/null"),
                     fs::path("/dev/zero"), fs::path("/")}) {
    auto f = OpenStable(p);
    ASSERT_FALSE(f) << p;
    EXPECT_EQ(f.error().Message(), kNotRegular) << p;
  }
}

TEST(OpenStable, MissingFileGivesTheSystemError) {
  TempDir tmp;
  auto f = OpenStable(tmp / "missing");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Errno(), ENOENT);
  // The message starts with "lstat" because the no-follow look-up is the step that fails.
  EXPECT_EQ(f.error().Message(),
            "lstat " + (tmp / "missing").string() + ": no such file or directory");
  // When the folder itself is missing, opening it gives the ENOENT.
  EXPECT_EQ(OpenStable(tmp / "nodir/file").error().Errno(), ENOENT);
}

TEST(Stabilize, ReturnsANewDescriptorAndClosesTheGivenOne) {
  TempDir tmp;
  WriteText(tmp / "a", "abc");
  auto first = platform::OpenRegular(tmp / "a");
  ASSERT_TRUE(first);
  // The number is saved before the move, since the File is closed inside Stabilize.
  int old_fd = first->fd();
  auto f = Stabilize(std::move(*first));
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->name(), (tmp / "a").string());
  EXPECT_EQ(f->ReadAll().value(), "abc");
  // F_GETFD returns -1 for a descriptor that is not open.
  EXPECT_EQ(fcntl(old_fd, F_GETFD), -1);  // closed (unless reused by the new one)
}

TEST(Stabilize, AClosedFileCannotBeStabilized) {
  TempDir tmp;
  WriteText(tmp / "a", "abc");
  auto first = platform::OpenRegular(tmp / "a");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Close());
  // Re-opening a closed File fails, and Stabilize wraps that error.
  auto f = Stabilize(std::move(*first));
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().Message().starts_with("cannot acquire stable source: "))
      << f.error().Message();
}

TEST(ReadFileShared, ReadsWholeFilesAndFollowsLinks) {
  TempDir tmp;
  std::string big(300000, '\0');
  // The bytes cycle through every value, zero included, so a read that stopped at a NUL byte would
  // not match.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteText(tmp / "big", big);
  fs::create_symlink(tmp / "big", tmp / "link");
  EXPECT_EQ(ReadFileShared(tmp / "big").value(), big);
  EXPECT_EQ(ReadFileShared(tmp / "link").value(), big);
  WriteText(tmp / "empty", "");
  EXPECT_EQ(ReadFileShared(tmp / "empty").value(), "");
}

TEST(ReadFileShared, RefusesSpecialFilesAndNamesThePathAsGiven) {
  TempDir tmp;
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_directories(tmp / "dir");
  struct Case {
    fs::path path;
    std::string want;
  } cases[] = {
      {tmp / "pipe", "open " + (tmp / "pipe").string() + ": not a regular file"},
      {"/dev/zero", "open /dev/zero: not a regular file"},
      {tmp / "dir", "open " + (tmp / "dir").string() + ": is a directory"},
      {tmp / "x/../missing",
       "open " + (tmp / "x/../missing").string() + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = ReadFileShared(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

TEST(RenameNoReplace, LeavesBothFilesWhenTheNewNameExists) {
  TempDir tmp;
  WriteText(tmp / "old", "1");
  WriteText(tmp / "new", "2");
  auto st = RenameNoReplace((tmp / "old").string(), (tmp / "new").string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "rename " + (tmp / "old").string() + " " + (tmp / "new").string() + ": file exists");
  EXPECT_EQ(ReadText(tmp / "old"), "1");
  EXPECT_EQ(ReadText(tmp / "new"), "2");
  // The failed attempt left "old" where it was, so it can still be renamed to a free name.
  ASSERT_TRUE(RenameNoReplace((tmp / "old").string(), (tmp / "other").string()));
  EXPECT_EQ(ReadText(tmp / "other"), "1");
}

}  // namespace
}  // namespace tallyvane::safeio
