#include "transfer/partial.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "transfer/copy_testing.h"
#include "transfer/walk.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(OpenPartialFile, CreatesAFreshFileAndReplacesAStaleOneByName) {
  TempDir tmp;
  auto p = partialPath(tmp / "clip.mov");
  EXPECT_EQ(p, tmp / "clip.mov.tallyvane-partial");
  WriteText(p, "stale content from an interrupted run");
  // A second name of the stale file elsewhere keeps its content.
  fs::create_hard_link(p, tmp / "other-name");
  heldSpot held(p);
  auto f = openPartialFile(held.spot);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE((*f)->Write(Bytes("new")));
  ASSERT_TRUE((*f)->Sync());
  ASSERT_TRUE((*f)->Close());
  EXPECT_EQ(ReadText(p), "new");
  EXPECT_EQ(ReadText(tmp / "other-name"), "stale content from an interrupted run");
}

TEST(OpenPartialFile, NeverWritesThroughALinkPlantedUnderThePartialName) {
  TempDir tmp;
  WriteText(tmp / "precious", "do not touch");
  auto p = partialPath(tmp / "clip.mov");
  fs::create_symlink(tmp / "precious", p);
  heldSpot held(p);
  auto f = openPartialFile(held.spot);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "open " + p.string() + ": file exists");
  EXPECT_TRUE(fs::is_symlink(p));
  EXPECT_EQ(fs::read_symlink(p), tmp / "precious");
  EXPECT_EQ(ReadText(tmp / "precious"), "do not touch");

  auto q = partialPath(tmp / "pipe");
  ASSERT_EQ(mkfifo(q.c_str(), 0600), 0);
  EXPECT_FALSE(openPartialFile(heldSpot(q).spot));  // and it does not hang
  EXPECT_TRUE(fs::is_fifo(q));
}

TEST(OpenPartialFile, LargeWritesAreFlushedAsTheyGo) {
  TempDir tmp;
  auto p = partialPath(tmp / "big");
  heldSpot held(p);
  auto f = openPartialFile(held.spot);
  ASSERT_TRUE(f);
  const std::string block = patternBytes(4 << 20);
  for (int i = 0; i < 5; ++i) ASSERT_EQ((*f)->Write(Bytes(block)).value(), block.size());
  const base::SysTime when{std::chrono::seconds(1'500'000'000)};
  ASSERT_TRUE((*f)->SetTimes(when));
  ASSERT_TRUE((*f)->Sync());
  ASSERT_TRUE((*f)->Close());
  EXPECT_EQ(fs::file_size(p), 5u * block.size());
  EXPECT_EQ(platform::Lstat(p)->mtime, when);
}

TEST(FindPartials, ListsRegularPartialFilesInLexicalOrderOutsideAscmhlFolders) {
  TempDir tmp;
  const fs::path top = tmp / "ascmhl";  // the starting folder is walked whatever its name
  WriteText(top / "b.mov.tallyvane-partial", "");
  WriteText(top / "A.MOV.TALLYVANE-PARTIAL", "");
  WriteText(top / "sub/c.tallyvane-Partial", "");
  WriteText(top / "sub/c.mov", "");
  WriteText(top / ".tallyvane-partial", "");
  WriteText(top / "ASCMHL/x.tallyvane-partial", "");
  WriteText(top / "sub/ascmhl/y.tallyvane-partial", "");
  fs::create_directories(top / "dir.tallyvane-partial");
  WriteText(tmp / "outside/z.tallyvane-partial", "");
  fs::create_directory_symlink(tmp / "outside", top / "linked");
  fs::create_symlink(tmp / "outside/z.tallyvane-partial", top / "l.tallyvane-partial");

  auto found = FindPartials(Context::Background(), top);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(*found, (std::vector<fs::path>{
                        top / ".tallyvane-partial", top / "A.MOV.TALLYVANE-PARTIAL",
                        top / "b.mov.tallyvane-partial", top / "sub/c.tallyvane-Partial"}));
}

TEST(FindPartials, AMissingFolderFailsAndCancellationStopsTheSearch) {
  TempDir tmp;
  auto missing = FindPartials(Context::Background(), tmp / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "lstat " + (tmp / "none").string() + ": no such file or directory");
  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  WriteText(tmp / "a.tallyvane-partial", "");
  auto r = RemovePartials(ctx, tmp.path());
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Message(), "context canceled");
  EXPECT_EQ(r.removed, 0);
  EXPECT_TRUE(fs::exists(tmp / "a.tallyvane-partial"));
}

TEST(FindPartials, AnUnreadableFolderBelowIsSkippedButNotTheStartingFolder) {
  TempDir tmp;
  WriteText(tmp / "Card/locked/a.tallyvane-partial", "");
  WriteText(tmp / "Card/open/b.tallyvane-partial", "");
  restoreOnExit guard(readFolderKinds);
  auto real = readFolderKinds;
  readFolderKinds = [&](const fs::path& p) -> base::Result<std::vector<FolderEntry>> {
    if (p.filename() == "locked" || p.filename() == "Locked") {
      return base::Fail(base::MakePathError("open", p.string(), EACCES));
    }
    return real(p);
  };
  auto found = FindPartials(Context::Background(), tmp / "Card");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<fs::path>{tmp / "Card/open/b.tallyvane-partial"});
  fs::rename(tmp / "Card/locked", tmp / "Locked");
  auto failed = FindPartials(Context::Background(), tmp / "Locked");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "open " + (tmp / "Locked").string() + ": permission denied");
}

TEST(RemovePartials, RemovesStalePartialFilesAndCountsThem) {
  TempDir tmp;
  WriteText(tmp / "Card/a.mov.tallyvane-partial", "stale");
  WriteText(tmp / "Card/CLIPS/b.mov.tallyvane-partial", "stale");
  WriteText(tmp / "Card/CLIPS/b.mov", "finished");
  WriteText(tmp / "keep", "x");
  fs::create_symlink(tmp / "keep", tmp / "Card/link.tallyvane-partial");
  auto r = RemovePartials(Context::Background(), tmp / "Card");
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.removed, 2);
  EXPECT_FALSE(fs::exists(tmp / "Card/a.mov.tallyvane-partial"));
  EXPECT_EQ(ReadText(tmp / "Card/CLIPS/b.mov"), "finished");
  EXPECT_TRUE(fs::is_symlink(tmp / "Card/link.tallyvane-partial"));
  EXPECT_EQ(ReadText(tmp / "keep"), "x");
}

}  // namespace
}  // namespace tallyvane::transfer
