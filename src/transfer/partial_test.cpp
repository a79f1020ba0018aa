/*
 * Each test runs the partial-file functions against real files in a temporary folder. The tests
 * open through heldSpot, write, close, and then read every name back to see which content ended up
 * where. Some check FindPartials' order and exclusions, and RemovePartials' count, where the hold
 * that openPartialFile returns is what marks a file as a live copy's. One test swaps
 * readFolderKinds for a failing version, and restoreOnExit puts the real one back.
 */
#include "transfer/partial.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "transfer/copy_testing.h"
#include "transfer/request.h"
#include "transfer/walk.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

// Reinterprets the string's characters as bytes without copying them, so the span is good only
// while the string's storage lives.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(OpenPartialFile, CreatesAFreshFileAndReplacesAStaleOneByName) {
  TempDir tmp;
  auto p = partialPath(tmp / "clip.mov");
  EXPECT_EQ(p, tmp / "clip.mov.tallyvane-partial");
  // Nothing holds a lock on this file, so RemoveIfUnheld unlinks the name and the exclusive create
  // then succeeds under that same name.
  WriteText(p, "stale content from an interrupted run");
  // A second name of the stale file elsewhere keeps its content.
  fs::create_hard_link(p, tmp / "other-name");
  heldSpot held(p);
  auto f = openPartialFile(held.spot);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->name, p.filename());
  ASSERT_TRUE(f->file->Write(Bytes("new")));
  ASSERT_TRUE(f->file->Sync());
  ASSERT_TRUE(f->file->Close());
  EXPECT_EQ(ReadText(p), "new");
  EXPECT_EQ(ReadText(tmp / "other-name"), "stale content from an interrupted run");
}

TEST(OpenPartialFile, NeverWritesThroughALinkPlantedUnderThePartialName) {
  TempDir tmp;
  WriteText(tmp / "precious", "do not touch");
  auto p = partialPath(tmp / "clip.mov");
  // The exclusive create meets EEXIST and LstatAt finds a link. Because this is the spot's own
  // name, the open fails instead of making a name of its own beside it.
  fs::create_symlink(tmp / "precious", p);
  heldSpot held(p);
  auto f = openPartialFile(held.spot);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Message(), "open " + p.string() + ": file exists");
  EXPECT_TRUE(fs::is_symlink(p));
  EXPECT_EQ(fs::read_symlink(p), tmp / "precious");
  EXPECT_EQ(ReadText(tmp / "precious"), "do not touch");

  auto q = partialPath(tmp / "pipe");
  // Opening a FIFO by following its name could block until a reader appears, but the exclusive
  // create just fails with EEXIST.
  ASSERT_EQ(mkfifo(q.c_str(), 0600), 0);
  EXPECT_FALSE(openPartialFile(heldSpot(q).spot));  // and it does not hang
  EXPECT_TRUE(fs::is_fifo(q));
}

// Two copies of one file into one folder at once: the second leaves the
// first one's live partial file alone and writes beside it; neither's
// clean-up removes the other's, and a copy gone leaves its file to the
// next clean-up.
TEST(OpenPartialFile, AnotherCopysLivePartialFileIsNeverRemovedOrReused) {
  TempDir tmp;
  auto p = partialPath(tmp / "clip.mov");
  heldSpot spot(p);
  auto first = openPartialFile(spot.spot);
  ASSERT_TRUE(first) << first.error().Message();
  // The first copy's hold keeps its file locked. So the second open gets EEXIST, RemoveIfUnheld
  // declines, and a name of its own is chosen.
  ASSERT_TRUE(first->hold);
  ASSERT_TRUE(first->file->Write(Bytes("first")));
  auto second = openPartialFile(spot.spot);
  ASSERT_TRUE(second) << second.error().Message();
  ASSERT_NE(second->name, first->name);
  EXPECT_TRUE(second->name.starts_with("clip.mov."));
  EXPECT_TRUE(IsPartialName(second->name)) << second->name;
  // The extra 9 characters are a dot and 8 hex digits from 4 random bytes. The suffix is stripped
  // before and appended after, so the rest matches p's name.
  EXPECT_EQ(second->name.size(), p.filename().string().size() + 9) << second->name;
  ASSERT_TRUE(second->file->Write(Bytes("second")));
  ASSERT_TRUE(first->file->Close());
  ASSERT_TRUE(second->file->Close());
  const fs::path other = tmp / second->name;
  EXPECT_EQ(ReadText(p), "first");
  EXPECT_EQ(ReadText(other), "second");

  // Held after their writers closed them: no clean-up takes them.
  auto none = RemovePartials(Context::Background(), tmp.path());
  EXPECT_EQ(none.removed, 0);
  EXPECT_FALSE(none.error);
  EXPECT_EQ(ReadText(p), "first");
  // A writer deletes its own file only: the first's name now leads to
  // another file, which stays.
  fs::remove(p);
  WriteText(p, "someone else's");
  // StillNamed finds that the name now leads to a different file than the hold, so removePartialAt
  // returns without unlinking.
  removePartialAt(spot.folder, p, first->hold.get());
  EXPECT_EQ(ReadText(p), "someone else's");
  removePartialAt(spot.folder, other, second->hold.get());
  EXPECT_FALSE(fs::exists(other));

  // A copy that is gone holds nothing: its file is a leftover.
  first->hold.reset();
  second->hold.reset();
  // other was unlinked at the previous step and is made again here. Together with p, that gives
  // two unlocked partial files.
  WriteText(other, "left by a copy that is gone");
  auto gone = RemovePartials(Context::Background(), tmp.path());
  EXPECT_EQ(gone.removed, 2);
  EXPECT_FALSE(fs::exists(p));
  EXPECT_FALSE(fs::exists(other));
}

TEST(OpenPartialFile, LargeWritesAreFlushedAsTheyGo) {
  TempDir tmp;
  auto p = partialPath(tmp / "big");
  heldSpot held(p);
  auto f = openPartialFile(held.spot);
  ASSERT_TRUE(f);
  // Five writes of 4 MiB each. The window check is strict (>), so the first two writes only start
  // writeback. From the third on, FinishWriteback trails the end by 8 MiB, leaving flushed_ at 4,
  // 8 and then 12 MiB.
  const std::string block = patternBytes(4 << 20);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(f->file->Write(Bytes(block)).value(), block.size());
  // Checking the time after Sync and Close shows that the later steps do not move it.
  const base::SysTime when{std::chrono::seconds(1'500'000'000)};
  ASSERT_TRUE(f->file->SetTimes(when));
  ASSERT_TRUE(f->file->Sync());
  ASSERT_TRUE(f->file->Close());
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
  // This is a folder, so it is entered but never listed, because only regular entries are matched.
  fs::create_directories(top / "dir.tallyvane-partial");
  WriteText(tmp / "outside/z.tallyvane-partial", "");
  // The entry's kind is symlink, not directory, so findIn never follows it into outside.
  fs::create_directory_symlink(tmp / "outside", top / "linked");
  fs::create_symlink(tmp / "outside/z.tallyvane-partial", top / "l.tallyvane-partial");

  auto found = FindPartials(Context::Background(), top);
  ASSERT_TRUE(found) << found.error().Message();
  // The order comes from sorting each folder's names bytewise: '.' before 'A' before 'b' before
  // "sub". sub's entries are appended when its turn comes in that order.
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
  // Cancelled before the call, so FindPartials' first ctx.Check fails before anything is listed or
  // removed.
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
  // Both spellings fail, so the same hook still applies after the folder is renamed to Locked
  // below.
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
  // The starting folder is the one case where findIn passes its listing error on instead of
  // skipping.
  auto failed = FindPartials(Context::Background(), tmp / "Locked");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "open " + (tmp / "Locked").string() + ": permission denied");
}

TEST(RemovePartials, RemovesStalePartialFilesAndCountsThem) {
  TempDir tmp;
  WriteText(tmp / "Card/a.mov.tallyvane-partial", "stale");
  // One a live copy holds stays.
  const fs::path live = tmp / "Card/CLIPS/c.mov.tallyvane-partial";
  fs::create_directories(live.parent_path());
  heldSpot spot(live);
  // held stays in scope until the end, keeping its lock so that RemovePartials skips this file.
  auto held = openPartialFile(spot.spot);
  ASSERT_TRUE(held);
  WriteText(tmp / "Card/CLIPS/b.mov.tallyvane-partial", "stale");
  WriteText(tmp / "Card/CLIPS/b.mov", "finished");
  WriteText(tmp / "keep", "x");
  fs::create_symlink(tmp / "keep", tmp / "Card/link.tallyvane-partial");
  auto r = RemovePartials(Context::Background(), tmp / "Card");
  EXPECT_FALSE(r.error);
  // The two are a.mov's and CLIPS/b.mov's partial files. The link is never listed, the held file
  // is skipped, and b.mov has no partial suffix.
  EXPECT_EQ(r.removed, 2);
  EXPECT_FALSE(fs::exists(tmp / "Card/a.mov.tallyvane-partial"));
  EXPECT_EQ(ReadText(tmp / "Card/CLIPS/b.mov"), "finished");
  EXPECT_TRUE(fs::is_symlink(tmp / "Card/link.tallyvane-partial"));
  EXPECT_EQ(ReadText(tmp / "keep"), "x");
  EXPECT_TRUE(fs::exists(live));
}

}  // namespace
}  // namespace tallyvane::transfer
