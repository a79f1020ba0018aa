/*
 * Tests the copy pipeline against two temporary destination roots. They cover the block pool's
 * limit and its waiting, copyFile's partial files, digests and byte counts, and failures on one
 * destination that leave the other writing. They also cover source changes and cancellations that
 * leave no partial file, and the folder cache's sharing and refusal of links. Failures are
 * injected by swapping the replaceable openPartialFile under a restoreOnExit guard, and timing is
 * steered by short sleeps and by progress.onRead, which is called with the running total of bytes
 * read.
 */
#include "transfer/pipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "transfer/copy_testing.h"
#include "transfer/partial.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

using twoDestinations = twoRoots;

// Builds the algorithm list by making one hash::Algorithm from each name, in the order given.
std::vector<hash::Algorithm> Algs(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

TEST(BufferPool, MakesAtMostMaxBuffersAndReusesReturnedOnes) {
  // Two 16-byte buffers at most. After two gets the third get has to wait until `a` is handed back
  // 50 ms later. Getting back the same address while allocated() stays 2 shows that the pool
  // reused the buffer rather than making a third.
  bufferPool pool(16, 2);
  auto a = pool.get(Context::Background());
  auto b = pool.get(Context::Background());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool.allocated(), 2);
  // The address is taken before `a` is moved away, so that the reuse can be checked by pointer.
  uint8_t* first = a->get();
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pool.put(std::move(*a));
  });
  auto c = pool.get(Context::Background());  // waits for the one handed back
  giver.join();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->get(), first);
  EXPECT_EQ(pool.allocated(), 2);
}

TEST(BufferPool, WaitingEndsWithTheContextsError) {
  bufferPool pool(16, 1);
  auto held = pool.get(Context::Background());
  ASSERT_TRUE(held);
  // The only buffer is held, so each get below can end only through its context: a cancel after 30
  // ms, then a 20 ms deadline.
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    cancel();
  });
  auto r = pool.get(ctx);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  auto [dctx, dcancel] = Context::Background().WithTimeout(std::chrono::milliseconds(20));
  auto d = pool.get(dctx);
  // Called after the get has returned, only to release the timeout context.
  dcancel();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "context deadline exceeded");
}

TEST(CopyFile, WritesFinishedPartialFilesOnEveryDestinationAndHashesOnce) {
  struct Case {
    const char* name;
    size_t size;
  };
  // The sizes are chosen for the edges of the read loop. An empty file has no block, 1000 bytes is
  // a short single read, kBlockSize exactly fills one block, and 2 * kBlockSize + 17 ends in a
  // 17-byte tail read.
  for (Case c : {Case{"empty", 0}, Case{"small", 1000}, Case{"one-block", kBlockSize},
                 Case{"blocks", 2 * kBlockSize + 17}}) {
    SCOPED_TRACE(c.name);
    twoDestinations t;
    const std::string bytes = patternBytes(c.size, 7);
    WriteText(t.src / "clip.mov", bytes);
    auto job = jobFor(t.src / "clip.mov", t.roots, "clip.mov");
    copyPipeline p(2, Algs({"xxh128", "md5"}), std::make_shared<bufferPool>());
    recordingProgress progress(2);
    auto r = p.copyFile(Context::Background(), job, progress);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->digests.at("xxh128"), digestOf("xxh128", bytes));
    EXPECT_EQ(r->digests.at("md5"), digestOf("md5", bytes));
    EXPECT_EQ(progress.read(), static_cast<int64_t>(c.size));
    ASSERT_EQ(r->outcomes.size(), 2u);
    for (size_t d = 0; d < 2; ++d) {
      const auto& o = r->outcomes[d];
      EXPECT_EQ(o.problem, "");
      EXPECT_FALSE(o.existing);
      // The partial file sits beside the final name with ".tallyvane-partial" added, and the final
      // name itself must stay absent.
      EXPECT_EQ(o.partial, t.roots[d] / "clip.mov.tallyvane-partial");
      EXPECT_EQ(ReadText(o.partial), bytes);
      EXPECT_FALSE(fs::exists(t.roots[d] / "clip.mov"));
      auto info = platform::Lstat(o.partial).value();
      // The partial file carries the planned modification time from the job.
      EXPECT_EQ(info.mtime, job.modTime);
      // The expected mode is 0644 less the process umask. umask(0) followed by umask(m) reads the
      // mask and puts it back, so a mask of 022 expects 0644 and a mask of 077 expects 0600.
      EXPECT_EQ(
          info.mode & 0777, 0644u & ~[] {
            mode_t m = umask(0);
            umask(m);
            return static_cast<uint32_t>(m);
          }());
      EXPECT_EQ(progress.writtenTo(d), static_cast<int64_t>(c.size));
    }
  }
}

TEST(CopyFile, CreatesMissingParentFoldersBelowTheRoot) {
  twoDestinations t;
  WriteText(t.src / "a", "abc");
  // The relative path "Card/CLIPS/a" makes both Card and CLIPS missing on each root. The check
  // below expects the owner's full bits that come from the default folder mode 0700.
  auto job = jobFor(t.src / "a", t.roots, "Card/CLIPS/a");
  copyPipeline p(2, Algs({"xxh64"}), std::make_shared<bufferPool>());
  recordingProgress progress(2);
  auto r = p.copyFile(Context::Background(), job, progress);
  ASSERT_TRUE(r);
  EXPECT_EQ(ReadText(t.roots[1] / "Card/CLIPS/a.tallyvane-partial"), "abc");
  EXPECT_EQ(fs::status(t.roots[0] / "Card/CLIPS").permissions() & fs::perms::owner_all,
            fs::perms::owner_all);
}

TEST(CopyFile, ManyFilesShareTheWorkersAndAtMostEightBuffers) {
  twoDestinations t;
  auto pool = std::make_shared<bufferPool>();
  copyPipeline p(2, Algs({"xxh3", "sha1"}), pool);
  // The sizes run from 0 up to 29 * 100003 = 2,900,087 bytes, each under one 4 MiB block. Every
  // file goes through the same pipeline and pool, so the pool must stay between 1 and kMaxBlocks
  // buffers.
  for (int i = 0; i < 30; ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string bytes = patternBytes(static_cast<size_t>(i) * 100003, i);
    WriteText(t.src / name, bytes);
    recordingProgress progress(2);
    auto r = p.copyFile(Context::Background(), jobFor(t.src / name, t.roots, name), progress);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->digests.at("sha1"), digestOf("sha1", bytes));
    EXPECT_EQ(ReadText(t.roots[1] / (name + ".tallyvane-partial")), bytes);
  }
  EXPECT_LE(pool->allocated(), kMaxBlocks);
  EXPECT_GE(pool->allocated(), 1);
}

TEST(CopyFile, AnExistingFinalNameIsNotWrittenWhileOtherDestinationsAre) {
  twoDestinations t;
  WriteText(t.src / "a", "new content");
  // The final name is already taken on root 0 only. That destination must report existing, with no
  // partial file and its old content kept, while root 1 still gets the partial file and the digest
  // is still computed.
  WriteText(t.roots[0] / "a", "old");
  fs::create_directories(t.roots[1] / "sub");
  // The link points at a path that does not exist. It must still count as an existing file, and it
  // must be left in place.
  fs::create_symlink(t.tmp / "nowhere", t.roots[1] / "sub" / "b");
  copyPipeline p(2, Algs({"xxh64"}), std::make_shared<bufferPool>());
  recordingProgress progress(2);
  auto r = p.copyFile(Context::Background(), jobFor(t.src / "a", t.roots, "a"), progress);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->outcomes[0].existing);
  EXPECT_EQ(r->outcomes[0].partial, fs::path());
  EXPECT_EQ(ReadText(t.roots[0] / "a"), "old");
  EXPECT_FALSE(fs::exists(t.roots[0] / "a.tallyvane-partial"));
  EXPECT_EQ(ReadText(r->outcomes[1].partial), "new content");
  EXPECT_EQ(r->digests.at("xxh64"), digestOf("xxh64", "new content"));

  // A dangling link under the final name counts as taken too.
  WriteText(t.src / "b", "x");
  auto job = jobFor(t.src / "b", t.roots, "sub/b");
  auto rb = p.copyFile(Context::Background(), job, progress);
  ASSERT_TRUE(rb);
  EXPECT_TRUE(rb->outcomes[1].existing);
  EXPECT_TRUE(fs::is_symlink(t.roots[1] / "sub" / "b"));
}

// A partial writer that fails after taking `limit` bytes.
class failingWriter : public forwardingWriter {
 public:
  // left_ is the count of bytes still accepted. A Write larger than what is left fails with ENOSPC
  // without forwarding anything, so with a limit of kBlockSize the first 4 MiB block passes and
  // the second fails.
  failingWriter(std::unique_ptr<partialWriter> inner, size_t limit)
      : forwardingWriter(std::move(inner)), left_(limit) {}
  base::Result<size_t> Write(std::span<const uint8_t> data) override {
    if (data.size() > left_) return base::Fail(base::SystemError(ENOSPC));
    left_ -= data.size();
    return forwardingWriter::Write(data);
  }

 private:
  size_t left_;
};

TEST(CopyFile, ADestinationWhoseWritesFailIsDroppedAndLeavesNoPartialFile) {
  twoDestinations t;
  restoreOnExit guard(openPartialFile);
  auto real = openPartialFile;
  // Only the partial files whose parent is root 0 get the failing writer, so root 1 writes
  // normally.
  openPartialFile = [&](const partialSpot& s) -> base::Result<openedPartial> {
    const fs::path& p = s.path;
    auto f = real(s);
    if (!f || p.parent_path() != t.roots[0]) return f;
    f->file = std::make_unique<failingWriter>(std::move(f->file), kBlockSize);
    return f;
  };
  // The file is three blocks plus 5 bytes. Root 0 takes exactly one block before its write fails,
  // so its written count stays at kBlockSize, while root 1 and the hash see every byte.
  const std::string bytes = patternBytes(3 * kBlockSize + 5);
  WriteText(t.src / "big", bytes);
  copyPipeline p(2, Algs({"xxh128"}), std::make_shared<bufferPool>());
  recordingProgress progress(2);
  auto r = p.copyFile(Context::Background(), jobFor(t.src / "big", t.roots, "big"), progress);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcomes[0].problem, "write failed: no space left on device");
  EXPECT_EQ(r->outcomes[0].partial, fs::path());
  EXPECT_FALSE(fs::exists(t.roots[0] / "big.tallyvane-partial"));
  EXPECT_EQ(progress.writtenTo(0), static_cast<int64_t>(kBlockSize));
  EXPECT_EQ(ReadText(r->outcomes[1].partial), bytes);
  EXPECT_EQ(r->digests.at("xxh128"), digestOf("xxh128", bytes));
}

TEST(CopyFile, PartialOpenAndFolderFailuresBecomeThatDestinationsProblem) {
  twoDestinations t;
  // A regular file named Card stands where a folder must be made, which makes the folder creation
  // fail on root 0 only.
  WriteText(t.roots[0] / "Card", "a file where a folder should be");
  WriteText(t.src / "a", "abc");
  copyPipeline p(2, Algs({"xxh64"}), std::make_shared<bufferPool>());
  recordingProgress progress(2);
  auto r = p.copyFile(Context::Background(), jobFor(t.src / "a", t.roots, "Card/a"), progress);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcomes[0].problem,
            "mkdir " + (t.roots[0] / "Card").string() + ": not a directory");
  EXPECT_EQ(ReadText(r->outcomes[1].partial), "abc");

  // This guard restores the real openPartialFile when the test ends, after the stub below has made
  // every partial open fail with EACCES. The digest is still expected, which shows that hashing
  // goes on when no destination can be written.
  restoreOnExit guard(openPartialFile);
  openPartialFile = [](const partialSpot& s) -> base::Result<openedPartial> {
    return base::Fail(base::MakePathError("open", s.path.string(), EACCES));
  };
  auto r2 = p.copyFile(Context::Background(), jobFor(t.src / "a", t.roots, "b"), progress);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->outcomes[1].problem,
            "open " + (t.roots[1] / "b.tallyvane-partial").string() + ": permission denied");
  EXPECT_EQ(r2->digests.at("xxh64"), digestOf("xxh64", "abc"));
}

TEST(CopyFile, ASourceThatChangesDuringTheCopyLeavesNoPartialFile) {
  twoDestinations t;
  const std::string bytes = patternBytes(3 * kBlockSize);
  WriteText(t.src / "grow", bytes);
  auto job = jobFor(t.src / "grow", t.roots, "grow");
  copyPipeline p(2, Algs({"xxh64"}), std::make_shared<bufferPool>());
  recordingProgress progress(2);
  // When the total read reaches the first full block, four bytes are appended to the source, so
  // the file grows while it is being copied.
  progress.onRead = [&](int64_t total) {
    if (total == static_cast<int64_t>(kBlockSize)) {
      std::ofstream(t.src / "grow", std::ios::app) << "more";
    }
  };
  auto r = p.copyFile(Context::Background(), job, progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "source changed while it was being copied; copy it again");
  for (const auto& root : t.roots) EXPECT_TRUE(fs::is_empty(root));

  // Planned figures that no longer hold are a change as well.
  WriteText(t.src / "b", "12345");
  auto shrunk = jobFor(t.src / "b", t.roots, "b");
  // The file on disk has 5 bytes against the planned 6, which must be treated as a change as well.
  shrunk.size = 6;
  recordingProgress quiet(2);
  auto r2 = p.copyFile(Context::Background(), shrunk, quiet);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().Message(), "source changed while it was being copied; copy it again");
  auto touched = jobFor(t.src / "b", t.roots, "b");
  // The planned time is one second earlier than the file's real time, which must also fail.
  touched.modTime.sec -= 1;
  EXPECT_FALSE(p.copyFile(Context::Background(), touched, quiet));
  for (const auto& root : t.roots) EXPECT_TRUE(fs::is_empty(root));
}

TEST(CopyFile, AMissingSourceFailsBeforeAnythingIsWritten) {
  twoDestinations t;
  // No roots and no sourceFolder are set. The source's open error must come back while both roots
  // are still empty.
  fileJob job;
  job.source = t.src / "gone";
  job.finals = {t.roots[0] / "gone", t.roots[1] / "gone"};
  copyPipeline p(2, Algs({"xxh64"}), std::make_shared<bufferPool>());
  recordingProgress progress(2);
  auto r = p.copyFile(Context::Background(), job, progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "open " + job.source.string() + ": no such file or directory");
  for (const auto& root : t.roots) EXPECT_TRUE(fs::is_empty(root));
}

TEST(CopyFile, CancellingWhileTheReaderWaitsForABufferLeavesNoPartialFile) {
  twoDestinations t;
  WriteText(t.src / "a", patternBytes(3 * 1024));
  // One 1024-byte buffer that the test takes for itself, so the reader of this 3 KiB file waits in
  // get until the cancel arrives 50 ms later.
  auto pool = std::make_shared<bufferPool>(1024, 1);
  copyPipeline p(2, Algs({"xxh64"}), pool);
  auto held = pool->get(Context::Background());  // the only buffer
  ASSERT_TRUE(held);
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  recordingProgress progress(2);
  auto r = p.copyFile(ctx, jobFor(t.src / "a", t.roots, "a"), progress);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  for (const auto& root : t.roots) EXPECT_TRUE(fs::is_empty(root));
}

TEST(CopyFile, CancellingMidFileDrainsEveryQueueAndLeavesNoPartialFile) {
  twoDestinations t;
  WriteText(t.src / "big", patternBytes(6 * kBlockSize));
  auto pool = std::make_shared<bufferPool>();
  copyPipeline p(2, Algs({"xxh64", "sha256"}), pool);
  auto [ctx, cancel] = Context::Background().WithCancel();
  recordingProgress progress(2);
  // The cancel comes once two of the six blocks have been read, while blocks are still queued for
  // the hashers and the writers.
  progress.onRead = [&](int64_t total) {
    if (total >= static_cast<int64_t>(2 * kBlockSize)) cancel();
  };
  auto r = p.copyFile(ctx, jobFor(t.src / "big", t.roots, "big"), progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  for (const auto& root : t.roots) EXPECT_TRUE(fs::is_empty(root));
  // Every buffer came back: the next file can use all of them.
  std::vector<std::unique_ptr<uint8_t[]>> all;
  // Each of the allocated() buffers must be free. If a chunk had not been released, a get with the
  // never-ending Background context would block here.
  for (int i = 0; i < pool->allocated(); ++i) {
    auto b = pool->get(Context::Background());
    ASSERT_TRUE(b);
    all.push_back(std::move(*b));
  }
}

// The files of a folder share one handle until the batch is forgotten; the
// cache opens folders exactly as openDestFolder does, links refused.
TEST(FolderCache, SharesAHandlePerDestinationAndFolderUntilForgotten) {
  twoRoots t;
  // The roots are opened as folder handles, because the cache opens every folder below a handle
  // and not by path.
  auto r0 = platform::OpenFolder(t.roots[0]);
  auto r1 = platform::OpenFolder(t.roots[1]);
  ASSERT_TRUE(r0 && r1);
  folderCache cache;
  auto a = cache.open(0, *r0, "CARD/CLIPS");
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_TRUE(fs::is_directory(t.roots[0] / "CARD/CLIPS"));
  auto again = cache.open(0, *r0, "CARD/CLIPS");
  ASSERT_TRUE(again);
  // The same destination and folder give back the very handle made before. Destination 1 gets its
  // own handle below, and after forget() a new handle is made.
  EXPECT_EQ(again->get(), a->get());
  auto other = cache.open(1, *r1, "CARD/CLIPS");
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_NE(other->get(), a->get());
  cache.forget();
  auto fresh = cache.open(0, *r0, "CARD/CLIPS");
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->get(), a->get());

  fs::create_directories(t.tmp / "elsewhere");
  // LINKED is a symbolic link to a folder outside the root. Opening through it must fail, and
  // nothing may be created at its target.
  fs::create_directory_symlink(t.tmp / "elsewhere", t.roots[0] / "LINKED");
  auto linked = cache.open(0, *r0, "LINKED/CLIPS");
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().Message().find("symbolic link"), std::string::npos)
      << linked.error().Message();
  EXPECT_FALSE(fs::exists(t.tmp / "elsewhere/CLIPS"));
}

}  // namespace
}  // namespace tallyvane::transfer
