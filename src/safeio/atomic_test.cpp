/*
 * Tests the atomic writer: WriteFile and Write put content in a temporary file beside the target
 * and rename it into place, and WritePrepared runs a prepare step before the write. Every test
 * checks what stays on disk afterwards, which is the target's old or new content and no temporary
 * names. Tests that replace the writer's sync, rename, folder-sync or naming steps through Hooks()
 * hold a HookScope, so the real steps come back when the test ends. The checks cover refused
 * targets and parent folders, concurrent writers and readers, failures, and cancellation.
 */
#include "safeio/atomic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/testing.h"

namespace tallyvane::safeio {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// The one message expected for every path with a symbolic link or a non-folder among its parent
// folders.
constexpr char kBadComponent[] = "output directory contains a link or non-directory component";

// Restores the writer's steps after a test replaced them.
struct HookScope {
  // Resetting in the destructor restores the hooks even when an ASSERT returns from the test
  // early, so later tests never run with a replaced step.
  ~HookScope() { Hooks() = WriteHooks::Defaults(); }
};

// Only the folder's own entries are listed, without recursion. Any name with the writer's
// temporary prefix counts as a leftover.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(kTempPrefix)) out.push_back(name);
  }
  return out;
}

uint32_t Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits. lstat reports a link's own mode, not its target's.
  return st.st_mode & 07777;
}

TEST(WriteFile, CreatesMissingFoldersPrivatelyAndWritesTheFile) {
  TempDir tmp;
  fs::path target = tmp / "one/two/settings.json";
  auto st = WriteFile(target, "{}", 0600);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ReadText(target), "{}");
  // Each created folder gets 0700 however the file's own mode is set.
  EXPECT_EQ(Mode(tmp / "one"), 0700u);
  EXPECT_EQ(Mode(tmp / "one/two"), 0700u);
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_TRUE(Leftovers(tmp / "one/two").empty());
}

TEST(WriteFile, AppliesThePermissionBitsDespiteTheUmask) {
  TempDir tmp;
  // With umask 077, a file created as 0644 would come out 0600. The expected 0644 shows the writer
  // sets the bits itself. The umask is restored before the ASSERT so a failure cannot leave it
  // changed for the process.
  mode_t old = umask(077);
  auto st = WriteFile(tmp / "report.txt", "r", 0644);
  umask(old);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(Mode(tmp / "report.txt"), 0644u);
}

TEST(WriteFile, ReplacesExistingContentInOneStep) {
  TempDir tmp;
  WriteText(tmp / "f", "old content that is longer");
  ASSERT_TRUE(WriteFile(tmp / "f", "new", 0600));
  EXPECT_EQ(ReadText(tmp / "f"), "new");
  EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

TEST(Write, AFailedOrCancelledWriteLeavesTheOldFileAndNoTemporary) {
  TempDir tmp;
  WriteText(tmp / "f", "old");
  // The context is cancelled before any write, so ctx.Check() in the second case always fails with
  // the cancellation error.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  struct Case {
    const char* what;
    WriteFunc write;
    std::string want;
  } cases[] = {
      {"half then error",
       [](platform::File& f) -> base::Status {
         if (auto st = f.WriteAll("half of the new"); !st) return st;
         return base::Fail("disk on fire");
       },
       "disk on fire"},
      {"cancelled",
       [ctx](platform::File& f) -> base::Status {
         if (auto st = f.WriteAll("partial"); !st) return st;
         return ctx.Check();
       },
       "context canceled"},
  };
  // Both cases write some bytes first, so a partly written temporary exists at the moment the
  // callback fails.
  for (const auto& c : cases) {
    auto st = Write(tmp / "f", 0600, c.write);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_EQ(ReadText(tmp / "f"), "old") << c.what;
    EXPECT_TRUE(Leftovers(tmp.path()).empty()) << c.what;
  }
  // A write that never existed before leaves no target either.
  auto st = Write(tmp / "g", 0600, cases[0].write);
  // The first case's callback, used on a target that does not exist yet, must leave no file at
  // that name.
  EXPECT_FALSE(st);
  EXPECT_FALSE(fs::exists(tmp / "g"));
}

TEST(Write, FailingSyncOrRenameLeavesTheOldFileAndNoTemporary) {
  TempDir tmp;
  HookScope restore;
  WriteText(tmp / "f", "old");
  // The failing sync carries EIO. The test expects a FileNotFlushed error that keeps the errno and
  // names the target, and NameUnflushed turns it into a message about the target path.
  Hooks().sync_file = [](platform::File&) -> base::Status {
    return base::Fail(base::MakePathError("sync", "x", EIO));
  };
  auto st = WriteFile(tmp / "f", "new", 0600);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "sync x: input/output error");
  ASSERT_NE(st.error().As<FileNotFlushed>(), nullptr);
  EXPECT_EQ(st.error().As<FileNotFlushed>()->path, (tmp / "f").string());
  EXPECT_EQ(st.error().Errno(), EIO);
  EXPECT_EQ(NameUnflushed(st.error()).Message(),
            (tmp / "f").string() + " could not be flushed: input/output error");
  EXPECT_EQ(ReadText(tmp / "f"), "old");
  EXPECT_TRUE(Leftovers(tmp.path()).empty());

  // Only rename fails this time, with a plain error. NameUnflushed leaves that message as it is.
  Hooks() = WriteHooks::Defaults();
  Hooks().rename = [](const platform::File&, const std::string&, const std::string&) {
    return base::Status(base::Fail("rename refused"));
  };
  st = WriteFile(tmp / "f", "new", 0600);
  ASSERT_FALSE(st);
  EXPECT_EQ(NameUnflushed(st.error()).Message(), "rename refused");
  EXPECT_EQ(ReadText(tmp / "f"), "old");
  EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

TEST(Write, TheFolderIsSyncedAfterTheRename) {
  TempDir tmp;
  HookScope restore;
  std::vector<std::string> steps;
  Hooks().sync_file = [&](platform::File& f) {
    steps.push_back("sync file");
    return f.Sync();
  };
  Hooks().rename = [&](const platform::File& d, const std::string& from, const std::string& to) {
    steps.push_back("rename");
    EXPECT_TRUE(from.starts_with(kTempPrefix));
    // The temporary name is the prefix followed by 32 lower-case hex digits. Both names are bare
    // entries resolved against the folder handle d.
    EXPECT_EQ(from.size(), kTempPrefix.size() + 32);
    EXPECT_EQ(from.find_first_not_of("0123456789abcdef", kTempPrefix.size()), std::string::npos);
    EXPECT_EQ(to, "f");
    return platform::RenameAt(d, from, to);
  };
  Hooks().sync_folder = [&](const platform::File& d) {
    steps.push_back("sync folder");
    EXPECT_EQ(d.name(), tmp.path().string());
    // When the folder is synced, the rename has already happened: the new content is at the target
    // and no temporary remains.
    EXPECT_EQ(ReadText(tmp / "f"), "content");
    EXPECT_TRUE(Leftovers(tmp.path()).empty());
    return d.Sync();
  };
  ASSERT_TRUE(WriteFile(tmp / "f", "content", 0600));
  EXPECT_EQ(steps, (std::vector<std::string>{"sync file", "rename", "sync folder"}));

  // A folder-sync failure after the rename still fails the call, yet the new content "newer" is
  // already in place.
  Hooks().sync_folder = [](const platform::File&) { return base::Status(base::Fail("no sync")); };
  auto st = WriteFile(tmp / "f", "newer", 0600);
  ASSERT_FALSE(st);  // the content is in place, but not known to be durable
  EXPECT_EQ(st.error().Message(),
            (tmp / "f").string() + " was written but the folder could not be flushed: no sync");
  EXPECT_EQ(ReadText(tmp / "f"), "newer");
}

TEST(Write, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  TempDir tmp;
  HookScope restore;
  WriteText(tmp / "victim", "precious");
  WriteText(tmp / "f", "old");
  // The planted name has the exact shape of a real temporary: the prefix and 32 hex digits ('a').
  const std::string planted = std::string(kTempPrefix) + std::string(32, 'a');
  fs::create_symlink(tmp / "victim", tmp / planted);
  // Forcing the writer to pick the planted name shows the creation refuses an existing entry with
  // EEXIST instead of writing through the link to "victim".
  Hooks().temp_name = [&]() -> base::Result<std::string> { return planted; };
  auto st = WriteFile(tmp / "f", "new", 0600);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Errno(), EEXIST);
  EXPECT_EQ(ReadText(tmp / "victim"), "precious");
  EXPECT_EQ(ReadText(tmp / "f"), "old");
  // The planted link is not ours to remove.
  EXPECT_TRUE(fs::is_symlink(tmp / planted));
}

// The prepare callback gets the open temporary itself, named with the prefix. Its bytes come
// before those of the write callback.
TEST(Write, PrepareRunsFirstOnTheOpenTemporaryFile) {
  TempDir tmp;
  std::string order;
  auto st = WritePrepared(
      tmp / "f", 0600,
      [&](platform::File& f) {
        order += "prepare ";
        EXPECT_TRUE(fs::path(f.name()).filename().string().starts_with(kTempPrefix));
        return f.WriteAll("head:");
      },
      [&](platform::File& f) {
        order += "write";
        return f.WriteAll("body");
      });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(order, "prepare write");
  EXPECT_EQ(ReadText(tmp / "f"), "head:body");

  // When prepare fails, the write callback is never called and the target keeps its previous
  // content.
  st = WritePrepared(
      tmp / "f", 0600, [](platform::File&) { return base::Status(base::Fail("no")); },
      [](platform::File&) -> base::Status {
        ADD_FAILURE() << "write after failed prepare";
        return {};
      });
  EXPECT_EQ(st.error().Message(), "no");
  EXPECT_EQ(ReadText(tmp / "f"), "head:body");
}

TEST(Write, RefusesATargetThatIsNotARegularFile) {
  TempDir tmp;
  fs::create_directories(tmp / "folder");
  WriteText(tmp / "elsewhere", "precious");
  fs::create_symlink(tmp / "elsewhere", tmp / "link");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // A folder, a link to a file, a dangling link and a FIFO all get the same refusal. The dangling
  // link is not followed to create "nowhere".
  for (const char* name : {"folder", "link", "dangling", "pipe"}) {
    fs::path given = tmp / name;
    auto st = WriteFile(given, "x", 0600);
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error().Message(), "destination must be a regular file: " + given.string());
  }
  EXPECT_EQ(ReadText(tmp / "elsewhere"), "precious");
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
  EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

TEST(Write, NoticesATargetSwappedForAFolderOrLinkWhileWriting) {
  TempDir tmp;
  WriteText(tmp / "victim", "precious");
  struct Case {
    const char* what;
    std::function<void()> swap;
  } cases[] = {
      {"folder", [&] { fs::create_directory(tmp / "f"); }},
      {"link", [&] { fs::create_symlink(tmp / "victim", tmp / "f"); }},
  };
  for (const auto& c : cases) {
    // The previous case left a folder or link at "f", so it is cleared before a fresh regular file
    // is written.
    fs::remove_all(tmp / "f");
    WriteText(tmp / "f", "old");
    auto st = Write(tmp / "f", 0600, [&](platform::File& f) {
      // The target is removed and replaced from inside the write callback, after the temporary
      // exists and before the rename. The refusal shows the writer checks the target again at that
      // late point.
      fs::remove(tmp / "f");
      c.swap();
      return f.WriteAll("new");
    });
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().Message(), "destination must be a regular file: " + (tmp / "f").string());
    EXPECT_TRUE(Leftovers(tmp.path()).empty());
  }
  EXPECT_EQ(ReadText(tmp / "victim"), "precious");
}

TEST(Write, RefusesLinksAndFilesAmongTheFolders) {
  TempDir tmp;
  fs::create_directories(tmp / "real");
  fs::create_symlink(tmp / "real", tmp / "linked");
  WriteText(tmp / "plain", "x");
  // A link near the file, a link with missing folders below it, and a regular file used as a
  // folder.
  for (fs::path p : {tmp / "linked/a/b/f", tmp / "linked/f", tmp / "plain/f"}) {
    auto st = WriteFile(p, "x", 0600);
    ASSERT_FALSE(st) << p;
    EXPECT_EQ(st.error().Message(), kBadComponent);
  }
  // With nothing below "real", the missing folders "a/b" were never created through the link.
  EXPECT_TRUE(fs::is_empty(tmp / "real"));  // nothing created below the link
}

TEST(WriteFile, TakesRelativePathsAgainstTheCurrentFolder) {
  TempDir tmp;
  fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is restored before any ASSERT can
  // return.
  fs::current_path(tmp.path());
  // "sub" does not exist, so success shows the ".." is resolved as text before any folder is
  // walked.
  auto st = WriteFile("sub/../rel.txt", "relative", 0600);
  fs::current_path(before);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(ReadText(tmp / "rel.txt"), "relative");
}

TEST(Write, InvalidOutputNames) {
  TempDir tmp;
  // "" and "/" have no file name. tmp/.. and tmp/. clean up to folders, which the regular-file
  // check then refuses.
  for (fs::path p : {fs::path(""), fs::path("/"), tmp / "..", tmp / "."}) {
    auto st = WriteFile(p, "x", 0600);
    ASSERT_FALSE(st) << p;
    // Lexical clean-up turns ".." and "." into a folder that exists.
    if (p == "" || p == "/") {
      EXPECT_EQ(st.error().Message(), "invalid output filename") << p;
    } else {
      EXPECT_TRUE(st.error().Message().starts_with("destination must be a regular file: ")) << p;
    }
  }
}

TEST(Write, ConcurrentWritersAndReadersSeeOnlyWholeVersions) {
  TempDir tmp;
  fs::path target = tmp / "f";
  // The two versions differ in length. A reader that saw a half-replaced or truncated file would
  // get neither string.
  const std::string a(200000, 'a'), b(100000, 'b');
  ASSERT_TRUE(WriteFile(target, a, 0600));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::jthread reader([&] {
    while (!stop) {
      std::string got = ReadText(target);
      if (got != a && got != b) ++bad;
    }
  });
  std::vector<std::jthread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&, w] {
      // (i + w) % 2 alternates the content, and it starts on a different version for each writer.
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(WriteFile(target, (i + w) % 2 ? a : b, 0600));
    });
  }
  // Clearing the vector joins every writer (std::jthread joins on destruction), so all 60 writes
  // end before the reader is stopped.
  writers.clear();
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_TRUE(Leftovers(tmp.path()).empty());
}

}  // namespace
}  // namespace tallyvane::safeio
