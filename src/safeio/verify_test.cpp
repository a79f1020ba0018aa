/*
 * Tests the read-back handles against real files and against staged hooks. Reads must go past the
 * cache, with each request sized to the rest of the file in whole pages and capped at one 4 MiB
 * chunk. A refused direct open or direct read must fall back to cached reads with a note. Other
 * errors and short direct reads must come back as errors, while short cached reads are accepted.
 * Links, folders and special files must be refused, and the verify buffer must return to the pool
 * exactly once, whether through Close or by streaming to the end. VerifyHookScope restores the
 * process-wide hooks after each test that replaces them.
 */
#include "safeio/verify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/testing.h"

namespace tallyvane::safeio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteText;

// 4 MiB, the buffer size the logs show as the largest request Fill makes.
constexpr size_t kChunk = 4194304;

// VerifyIO is process-wide, so a hook replaced in one test would otherwise stay for the next.
struct VerifyHookScope {
  ~VerifyHookScope() { VerifyIO() = VerifyHooks::Defaults(); }
};

// Reads `piece` bytes at a time until Read gives 0 or fails; a failure is recorded by EXPECT and
// the bytes read so far are returned.
std::string ReadInPieces(VerifyFile& f, size_t piece) {
  std::string out;
  std::vector<uint8_t> buf(piece);
  for (;;) {
    auto n = f.Read(buf);
    EXPECT_TRUE(n) << n.error().Message();
    if (!n || *n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

// Records every read the handle makes: whether it was direct and its size.
struct ReadLog {
  // `sizes` grows only on successful reads, while `asked` records every request, so a failed read
  // shows in `asked` alone.
  std::vector<size_t> sizes;
  std::vector<size_t> asked;
  std::vector<bool> direct_flags;  // O_DIRECT really set on the descriptor
  void Install() {
    VerifyIO().read = [this](platform::File& f, bool direct, std::span<uint8_t> buf) {
      asked.push_back(buf.size());
      // The descriptor's own flags are checked, so a direct read is confirmed by the kernel and
      // not just by the bool passed in.
      direct_flags.push_back((fcntl(f.fd(), F_GETFL) & O_DIRECT) != 0);
      // Delegates to a fresh default read instead of the installed hook, which would call itself.
      auto n = VerifyHooks::Defaults().read(f, direct, buf);
      if (n) sizes.push_back(*n);
      return n;
    };
  }
};

// Traced for 5,000,000 bytes. The first request is min(4194304, 5001216) = 4194304 and gets all of
// it. The 805696 bytes left round up to 197 pages, 806912 bytes. That read comes back short, but
// the file's size has been reached, so no third request is made.
TEST(OpenForVerify, ReadsPastTheCacheInWholeChunks) {
  TempDir tmp;
  VerifyHookScope restore;
  ReadLog log;
  log.Install();
  std::string content = testing::RandomText(5000000, 12345);
  WriteText(tmp / "clip.mov", content);
  auto f = OpenForVerify(tmp / "clip.mov");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_TRUE(f->CacheBypassed());
  EXPECT_EQ(f->CacheNote(), "");
  EXPECT_EQ(f->Name(), (tmp / "clip.mov").string());
  EXPECT_EQ(f->Stat().value().size, 5000000);
  EXPECT_EQ(ReadInPieces(*f, 100000), content);
  EXPECT_EQ(log.sizes, (std::vector<size_t>{kChunk, 805696}));
  EXPECT_EQ(log.asked, (std::vector<size_t>{kChunk, 806912}));  // the rest in whole pages
  EXPECT_EQ(log.direct_flags, (std::vector<bool>{true, true}));
  ASSERT_TRUE(f->Close());
}

// Each request asks for the rest of the file rounded up to whole 4 KiB
// pages, at most 4 MiB; a file that ends on a page or chunk boundary is
// confirmed by one more page-sized request that returns nothing.
TEST(OpenForVerify, AsksForTheRestOfTheFileInWholePagesAtMostAChunk) {
  // Each case is traced through Fill. Size 0 has left = max(0, 1) = 1, so one page is asked for
  // and 0 bytes come back. Size 4096 fills its one page, so end of file is not yet known, and one
  // more page returns 0. Size 4097 rounds to 8192 and gets 4097. Size kChunk + 5 takes a full
  // chunk, then 5 bytes from one page.
  struct Case {
    size_t size;
    std::vector<size_t> asked;
    std::vector<size_t> got;
  } cases[] = {
      {0, {4096}, {0}},
      {1, {4096}, {1}},
      {4095, {4096}, {4095}},
      {4096, {4096, 4096}, {4096, 0}},
      {4097, {8192}, {4097}},
      {100000, {102400}, {100000}},
      {kChunk, {kChunk, 4096}, {kChunk, 0}},
      {kChunk + 5, {kChunk, 4096}, {kChunk, 5}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    VerifyHookScope restore;
    ReadLog log;
    log.Install();
    std::string content = testing::RandomText(c.size, 7);
    WriteText(tmp / "f", content);
    auto f = OpenForVerify(tmp / "f");
    ASSERT_TRUE(f) << f.error().Message();
    std::string got;
    // WriteTo keeps calling Fill until end of file, so the log holds every request the handle
    // makes.
    auto n = f->WriteTo([&](std::span<const uint8_t> b) -> base::Result<size_t> {
      got.append(reinterpret_cast<const char*>(b.data()), b.size());
      return b.size();
    });
    ASSERT_TRUE(n) << c.size << ": " << n.error().Message();
    EXPECT_EQ(got, content) << c.size;
    EXPECT_EQ(log.asked, c.asked) << c.size;
    EXPECT_EQ(log.sizes, c.got) << c.size;
  }
}

// tmpfs may refuse direct reads, so either outcome passes, provided the note matches it. The file
// is removed right after the open; the open handle still reads it.
TEST(OpenForVerify, OnTmpfsEitherBypassesTheCacheOrSaysWhyNot) {
  fs::path dir = "/dev/shm";
  if (!fs::is_directory(dir) || access(dir.c_str(), W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  fs::path p = dir / ("tallyvane-verify-" + std::to_string(getpid()));
  std::string content = testing::RandomText(kChunk + 1, 12345);
  WriteText(p, content);
  auto f = OpenForVerify(p);
  fs::remove(p);
  ASSERT_TRUE(f) << f.error().Message();
  if (f->CacheBypassed()) {
    EXPECT_EQ(f->CacheNote(), "");
  } else {
    EXPECT_TRUE(f->CacheNote().starts_with("the volume refused unbuffered reads ("))
        << f->CacheNote();
  }
  EXPECT_EQ(ReadInPieces(*f, kChunk), content);
}

// The first Fill in Open gets 0 bytes and no error, so the direct handle is kept with end of file
// set; later reads return 0 without asking again.
TEST(OpenForVerify, AnEmptyFileOpensBypassedAndEndsAtOnce) {
  TempDir tmp;
  WriteText(tmp / "empty", "");
  auto f = OpenForVerify(tmp / "empty");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_TRUE(f->CacheBypassed());
  uint8_t b[10];
  EXPECT_EQ(f->Read(b).value(), 0u);
  EXPECT_EQ(f->Read(b).value(), 0u);
}

TEST(OpenForVerify, WriteToStreamsEveryChunkIntoTheSink) {
  TempDir tmp;
  std::string content = testing::RandomText(kChunk * 2 + 10, 12345);
  WriteText(tmp / "f", content);
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f);
  uint8_t first[7];
  // After this Read, the rest of the first chunk stays pending. WriteTo hands those pending bytes
  // to the sink first, and its count leaves out the 7 bytes already read.
  ASSERT_EQ(f->Read(first).value(), 7u);  // the rest of the chunk stays pending
  std::string got(reinterpret_cast<char*>(first), 7);
  auto n = f->WriteTo([&](std::span<const uint8_t> b) -> base::Result<size_t> {
    got.append(reinterpret_cast<const char*>(b.data()), b.size());
    return b.size();
  });
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, static_cast<int64_t>(content.size() - 7));
  EXPECT_EQ(got, content);
}

// A failing sink's own error is returned. A sink that takes one byte fewer than offered gives
// "short write" once the bytes it did take are dropped.
TEST(OpenForVerify, WriteToReportsSinkErrorsAndShortWrites) {
  TempDir tmp;
  WriteText(tmp / "f", testing::RandomText(1000, 12345));
  struct Case {
    ByteSink sink;
    std::string want;
  } cases[] = {
      {[](std::span<const uint8_t>) -> base::Result<size_t> { return base::Fail("sink full"); },
       "sink full"},
      {[](std::span<const uint8_t> b) -> base::Result<size_t> { return b.size() - 1; },
       "short write"},
  };
  for (const auto& c : cases) {
    auto f = OpenForVerify(tmp / "f");
    ASSERT_TRUE(f);
    auto n = f->WriteTo(c.sink);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().Message(), c.want);
  }
}

TEST(OpenForVerify, FallsBackWhenTheFirstDirectReadIsRefused) {
  TempDir tmp;
  VerifyHookScope restore;
  std::string content = testing::RandomText(300000, 12345);
  WriteText(tmp / "f", content);
  std::vector<bool> direct_reads;
  // Every direct read fails with EINVAL, a refusal. Open's first Fill then has no bytes, so the
  // direct handle is dropped and the file is reopened through the cache. The note carries only the
  // errno text.
  VerifyIO().read = [&](platform::File& f, bool direct, std::span<uint8_t> buf) {
    direct_reads.push_back(direct);
    if (direct)
      return base::Result<size_t>(base::Fail(base::MakePathError("read", f.name(), EINVAL)));
    return VerifyHooks::Defaults().read(f, direct, buf);
  };
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_FALSE(f->CacheBypassed());
  EXPECT_EQ(f->CacheNote(),
            "the volume refused unbuffered reads (invalid argument), so the copy was read back "
            "through the operating system's file cache");
  EXPECT_EQ(ReadInPieces(*f, 65536), content);
  EXPECT_EQ(direct_reads.front(), true);
  EXPECT_EQ(direct_reads.back(), false);
}

TEST(OpenForVerify, FallsBackWhenTheDirectOpenIsRefused) {
  TempDir tmp;
  VerifyHookScope restore;
  WriteText(tmp / "f", "data");
  // When the direct open itself is refused, the note carries the whole open error, path included.
  VerifyIO().open = [](const std::string& path, bool direct) -> base::Result<platform::File> {
    if (direct) return base::Fail(base::MakePathError("open", path, EOPNOTSUPP));
    return VerifyHooks::Defaults().open(path, direct);
  };
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_FALSE(f->CacheBypassed());
  EXPECT_EQ(f->CacheNote(), "the volume refused unbuffered reads (open " + (tmp / "f").string() +
                                ": operation not supported), so the copy was read back through "
                                "the operating system's file cache");
  EXPECT_EQ(ReadInPieces(*f, 3), "data");
}

TEST(OpenForVerify, OtherErrorsAreNotMistakenForARefusal) {
  TempDir tmp;
  VerifyHookScope restore;
  WriteText(tmp / "f", testing::RandomText(10000, 12345));
  // EACCES is not a refusal, so Open returns it without trying a cached open.
  VerifyIO().open = [](const std::string& path, bool) -> base::Result<platform::File> {
    return base::Fail(base::MakePathError("open", path, EACCES));
  };
  auto denied = OpenForVerify(tmp / "f");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().Message(), "open " + (tmp / "f").string() + ": permission denied");

  // A failing first read keeps the direct handle; the error comes with Read.
  VerifyIO() = VerifyHooks::Defaults();
  // With EIO on the first read, which is not a refusal, Open keeps the direct handle with the
  // error stored and nothing pending. Read then returns that error on every call.
  VerifyIO().read = [](platform::File& f, bool, std::span<uint8_t>) -> base::Result<size_t> {
    return base::Fail(base::MakePathError("read", f.name(), EIO));
  };
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_TRUE(f->CacheBypassed());
  uint8_t b[16];
  auto r = f->Read(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "read " + (tmp / "f").string() + ": input/output error");
  EXPECT_FALSE(f->Read(b));  // the stored error stays
}

TEST(OpenForVerify, AShortDirectReadBeforeTheEndIsAnError) {
  TempDir tmp;
  VerifyHookScope restore;
  std::string content = testing::RandomText(5000000, 12345);
  WriteText(tmp / "f", content);
  // Each read delivers only 4096 bytes. Open's first Fill ends short before the file's end on a
  // direct handle, so it stores an error at offset 4096 - 4096 = 0 but keeps the 4096 bytes
  // pending.
  VerifyIO().read = [](platform::File& f, bool direct, std::span<uint8_t> buf) {
    return VerifyHooks::Defaults().read(f, direct, buf.first(4096));
  };
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f) << f.error().Message();
  std::vector<uint8_t> buf(kChunk);
  EXPECT_EQ(f->Read(buf).value(), 4096u);  // the bytes that came are handed out first
  auto r = f->Read(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unbuffered read returned 4096 bytes at offset 0 of 5000000");

  // WriteTo hands out the first bytes and reads on from where the file
  // stands, so it meets the next short read.
  auto g = OpenForVerify(tmp / "f");
  ASSERT_TRUE(g);
  std::string got;
  // WriteTo first hands over the pending 4096 bytes and reads on from file position 4096. That
  // read is short too, and its bytes reach the sink before its error is returned, 8192 bytes in
  // all.
  auto n = g->WriteTo([&](std::span<const uint8_t> b) -> base::Result<size_t> {
    got.append(reinterpret_cast<const char*>(b.data()), b.size());
    return b.size();
  });
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Message(), "unbuffered read returned 4096 bytes at offset 4096 of 5000000");
  EXPECT_EQ(got, content.substr(0, 8192));
}

TEST(OpenForVerify, ShortCachedReadsAreAccepted) {
  TempDir tmp;
  VerifyHookScope restore;
  std::string content = testing::RandomText(100000, 12345);
  WriteText(tmp / "f", content);
  VerifyIO().open = [](const std::string& path, bool direct) -> base::Result<platform::File> {
    if (direct) return base::Fail(base::MakePathError("open", path, EINVAL));
    return VerifyHooks::Defaults().open(path, direct);
  };
  // On a cached handle a read shorter than asked is no error, so 777-byte reads go on until the
  // file's size is reached.
  VerifyIO().read = [](platform::File& f, bool direct, std::span<uint8_t> buf) {
    return VerifyHooks::Defaults().read(f, direct, buf.first(777));
  };
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(ReadInPieces(*f, 5000), content);
}

TEST(OpenForVerify, RefusesLinksFoldersAndSpecialFilesWithoutHanging) {
  TempDir tmp;
  WriteText(tmp / "real", "x");
  fs::create_symlink(tmp / "real", tmp / "link");
  fs::create_directories(tmp / "dir");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // A link fails to open without following and Lstat then shows a link. Folders, FIFOs and devices
  // open, but their stat is not that of a regular file. Both cases give the same message, while a
  // missing file keeps the open's own error.
  for (fs::path p :
       {tmp / "link", tmp / "dir", tmp / "pipe", fs::path("/dev/null"), fs::path("/dev/zero")}) {
    auto f = OpenForVerify(p);
    ASSERT_FALSE(f) << p;
    EXPECT_EQ(f.error().Message(), p.string() + " is not a regular file");
  }
  auto missing = OpenForVerify(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "open " + (tmp / "missing").string() + ": no such file or directory");
}

TEST(OpenForVerify, CloseTwiceFailsAndReturnsTheBufferOnce) {
  TempDir tmp;
  WriteText(tmp / "f", "abc");
  while (IdleVerifyBuffers() > 0) (void)GetVerifyBuffer();
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Close());
  EXPECT_EQ(IdleVerifyBuffers(), 1u);
  // The second Close fails with EBADF, and the buffer, already moved out, is not returned again.
  // Read then fails from the stored closed-file error, and WriteTo fails from its is_open check.
  auto again = f->Close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "close " + (tmp / "f").string() + ": bad file descriptor");
  EXPECT_EQ(IdleVerifyBuffers(), 1u);
  uint8_t b[4];
  EXPECT_EQ(f->Read(b).error().Errno(), EBADF);
  EXPECT_EQ(f->WriteTo([](std::span<const uint8_t> s) -> base::Result<size_t> { return s.size(); })
                .error()
                .Errno(),
            EBADF);
}

// A copy's read-back handle is held open until the copy is in place; its
// buffer must not be held that long.
TEST(OpenForVerify, StreamingToTheEndGivesTheBufferBackAndKeepsTheFileOpen) {
  TempDir tmp;
  WriteText(tmp / "f", "abc");
  while (IdleVerifyBuffers() > 0) (void)GetVerifyBuffer();
  auto f = OpenForVerify(tmp / "f");
  ASSERT_TRUE(f);
  EXPECT_EQ(IdleVerifyBuffers(), 0u);
  std::string got;
  // Reaching the end returns the buffer while the file stays open. Stat still works, and Read and
  // WriteTo both give 0 because end of file is set and nothing is pending.
  auto n = f->WriteTo([&](std::span<const uint8_t> b) -> base::Result<size_t> {
    got.append(reinterpret_cast<const char*>(b.data()), b.size());
    return b.size();
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(IdleVerifyBuffers(), 1u);
  EXPECT_EQ(f->Stat().value().size, 3);
  uint8_t b[4];
  EXPECT_EQ(f->Read(b).value(), 0u);
  EXPECT_EQ(f->WriteTo([](std::span<const uint8_t> s) -> base::Result<size_t> { return s.size(); })
                .value(),
            0);
  // Close finds no buffer left to return, so the idle count stays at 1.
  ASSERT_TRUE(f->Close());
  EXPECT_EQ(IdleVerifyBuffers(), 1u);
}

}  // namespace
}  // namespace tallyvane::safeio
