/*
 * Tests AppendFile, a log file opened for appending: every write lands at the current end even
 * when several handles share the path, the size and last byte follow the writes, IsAt tells
 * whether a path still names the opened file after a rename, shared locks keep out an exclusive
 * one, and a failed open names its path.
 */
#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/testing.h"

namespace tallyvane::platform {
namespace {

TEST(AppendFile, AppendsAfterWhatOthersWrote) {
  testing::TempDir dir;
  auto path = dir / "a.log";
  auto a = AppendFile::Open(path, 0644);
  auto b = AppendFile::Open(path, 0644);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Write("one\n"));
  ASSERT_TRUE(b->Write("two\n"));
  ASSERT_TRUE(a->Write("three\n"));
  EXPECT_EQ(testing::ReadText(path), "one\ntwo\nthree\n");
  // Fourteen bytes: "one\n" is 4, "two\n" is 4 and "three\n" is 6. Size counts the whole file,
  // including what was written through b.
  EXPECT_EQ(*a->Size(), 14);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

TEST(AppendFile, LastByteAndSync) {
  testing::TempDir tmp;
  auto f = AppendFile::Open(tmp / "log", 0600);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->LastByte()) << "an empty file has no last byte";
  ASSERT_TRUE(f->Write("one\ntwo"));
  EXPECT_EQ(f->LastByte().value(), 'o');
  ASSERT_TRUE(f->Write("\n"));
  EXPECT_EQ(f->LastByte().value(), '\n');
  EXPECT_TRUE(f->Sync());
}

TEST(AppendFile, TellsWhenThePathNamesAnotherFile) {
  testing::TempDir dir;
  auto path = dir / "a.log";
  auto f = AppendFile::Open(path, 0644);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->IsAt(path));
  std::filesystem::rename(path, dir / "a.log.old");
  EXPECT_FALSE(f->IsAt(path));
  // A new empty file under the old name is a different file, so the handle answers no for that
  // name and yes for the name it was renamed to.
  testing::WriteText(path, "");
  EXPECT_FALSE(f->IsAt(path));
  EXPECT_TRUE(f->IsAt(dir / "a.log.old"));
}

TEST(AppendFile, ExclusiveLockWaitsForSharedHolder) {
  testing::TempDir dir;
  auto path = dir / "a.log";
  auto a = AppendFile::Open(path, 0644);
  auto b = AppendFile::Open(path, 0644);
  auto c = AppendFile::Open(path, 0644);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(a->Lock(false));
  ASSERT_TRUE(b->Lock(false));  // shared holders do not exclude each other
  std::atomic<bool> got{false};
  std::jthread t([&] {
    ASSERT_TRUE(c->Lock(true));
    got = true;
    c->Unlock();
  });
  // Fifty milliseconds give the thread time to block on the exclusive lock; had it got the lock
  // this soon, the shared locks would not have excluded it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  a->Unlock();
  b->Unlock();
  t.join();
  EXPECT_TRUE(got);
}

TEST(AppendFile, OpenFailureNamesThePath) {
  testing::TempDir dir;
  auto f = AppendFile::Open(dir / "missing" / "a.log", 0644);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(),
            "open " + (dir / "missing" / "a.log").string() + ": no such file or directory");
}

}  // namespace
}  // namespace tallyvane::platform
