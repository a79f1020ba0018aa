/*
 * Checks that file hashing gives the same digests as hashing the bytes directly, on both the
 * in-thread path below 1 MiB and the threaded path from 1 MiB on, and that it agrees with common
 * command-line tools. It also pins down the progress calls, the read size thresholds, and that
 * algorithm lists are checked before any file is opened. The remaining tests cover open errors for
 * anything but a regular file, change detection, cancellation, the folder-relative
 * HashFileAtContext, the plain FileWithProgress, and a file inside a folder that others may only
 * search.
 */
#include "hash/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing.h"
#include "platform/files.h"

namespace tallyvane::hash {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteText;

// The exact text of the change error. The change tests of both HashFileAlgorithmsContext and
// HashFileAtContext compare against it.
constexpr char kChanged[] = "file changed while hashing; retry after writes finish";

// Opens in append mode, so the file grows by `more` while a hash may be reading it.
void Append(const fs::path& p, std::string_view more) {
  std::ofstream(p, std::ios::binary | std::ios::app) << more;
}

TEST(HashFile, EveryAlgorithmInOnePassMatchesHashingTheBytes) {
  TempDir tmp;
  // At 700000 bytes, below 1 MiB, the file is read in 32 KiB pieces: 21 full reads and a tail of
  // 700000 - 688128 = 11872 bytes.
  std::string content = testing::RandomText(700000, 99);  // many 32 KiB reads
  WriteText(tmp / "f", content);
  auto sums = HashFileAlgorithmsContext(base::Context::Background(), Algorithms(), tmp / "f");
  ASSERT_TRUE(sums) << sums.error().Message();
  ASSERT_EQ(sums->size(), Algorithms().size());
  // Every returned digest must equal HashString over the same bytes. The HashFile line after this
  // checks that the one-algorithm wrapper returns the same md5.
  for (const auto& a : Algorithms()) EXPECT_EQ(sums->at(a), HashString(a, content)) << a;
  EXPECT_EQ(HashFile("md5", tmp / "f").value(), HashString("md5", content));
}

// From 1 MiB on the algorithms hash on threads of their own.
TEST(HashFile, EveryAlgorithmOnItsOwnThreadMatchesHashingTheBytes) {
  TempDir tmp;
  // 3 * 1048576 + 5 bytes is at least 1 MiB, so reads are 256 KiB: 12 full reads and a 5-byte
  // tail, with all algorithms at once.
  std::string content = testing::RandomText(3 * 1048576 + 5, 98);  // 256 KiB reads and a tail
  WriteText(tmp / "f", content);
  auto sums = HashFileAlgorithmsContext(base::Context::Background(), Algorithms(), tmp / "f");
  ASSERT_TRUE(sums) << sums.error().Message();
  ASSERT_EQ(sums->size(), Algorithms().size());
  for (const auto& a : Algorithms()) EXPECT_EQ(sums->at(a), HashString(a, content)) << a;
}

TEST(HashFile, CancellationWithSeveralThreadsGivesNoDigest) {
  TempDir tmp;
  WriteText(tmp / "f", testing::RandomText(4 * 1048576, 97));
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // The callback cancels on its first call, which comes after the first read. The 4 MiB file with
  // three algorithms takes the threaded path, and the result must be the context error, not a map.
  auto r = HashFileAlgorithmsContext(ctx, {"sha256", "md5", "xxh128"}, tmp / "f",
                                     [&, &cancel = cancel](int64_t, int64_t) { cancel(); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
}

TEST(HashFile, AgreesWithIndependentTools) {
  TempDir tmp;
  fs::path f = tmp / "clip.mov";
  // 3 MiB + 17 bytes exercises the 256 KiB read size for each tool's algorithm.
  WriteText(f, testing::RandomText(3 * 1048576 + 17, 99));  // several 256 KiB reads and a tail
  struct Tool {
    Algorithm algorithm;
    std::vector<std::string> argv;
  } tools[] = {
      {"sha256", {"/usr/bin/sha256sum"}},
      {"md5", {"/usr/bin/md5sum"}},
      {"blake3", {"/usr/bin/b3sum", "--no-names"}},
      {"xxh128", {"/usr/bin/xxhsum", "-H2"}},
  };
  for (auto& t : tools) {
    // The file path goes last, after any options such as b3sum's --no-names or xxhsum's -H2.
    t.argv.push_back(f.string());
    auto run = testing::Run(t.argv);
    // A missing or failing tool stops the test and shows its stderr.
    ASSERT_EQ(run.status, 0) << t.argv[0] << run.err;
    // The digest is the first token of the tool's output, ended by a space or, with --no-names, by
    // the newline.
    std::string theirs = run.out.substr(0, run.out.find_first_of(" \n"));
    EXPECT_EQ(HashFile(t.algorithm, f).value(), theirs) << t.algorithm;
  }
}

TEST(HashFile, AnEmptyFileReportsOnceAtTheEnd) {
  TempDir tmp;
  // An empty file has no bytes to read, so the only progress call is the final one, (0, 0).
  WriteText(tmp / "empty", "");
  std::vector<std::pair<int64_t, int64_t>> calls;
  auto sums =
      HashFileAlgorithmsContext(base::Context::Background(), {"sha256", "xxh64"}, tmp / "empty",
                                [&](int64_t d, int64_t t) { calls.emplace_back(d, t); });
  ASSERT_TRUE(sums);
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
  EXPECT_EQ(sums->at("sha256"), HashString("sha256", ""));
  EXPECT_EQ(sums->at("xxh64"), HashString("xxh64", ""));
}

TEST(HashFile, ReportsTheFirstReadThenAtMostEvery100msAndTheEnd) {
  TempDir tmp;
  // 4 * 32768 = 131072 bytes means four 32 KiB reads.
  WriteText(tmp / "f", testing::RandomText(4 * 32768, 99));
  std::vector<std::pair<int64_t, int64_t>> calls;
  // A callback slower than the interval is called for every read.
  auto slow = [&](int64_t d, int64_t t) {
    calls.emplace_back(d, t);
    // Sleeping 110 ms, longer than the 100 ms interval, makes every read due a report. The fifth
    // expected entry is the end report repeating (131072, 131072).
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
  };
  ASSERT_TRUE(HashFileWithContext(base::Context::Background(), "sha1", tmp / "f", slow));
  using P = std::pair<int64_t, int64_t>;
  EXPECT_EQ(
      calls,
      (std::vector<P>{
          {32768, 131072}, {65536, 131072}, {98304, 131072}, {131072, 131072}, {131072, 131072}}));

  // A quick callback is throttled: fewer calls than the 80 reads of 256 KiB
  // plus the final one, with the first read and the end always reported.
  calls.clear();
  // 80 * 262144 - 5 bytes is above 1 MiB, so reads are 256 KiB: 79 full reads and a tail of 262139
  // bytes. That is 80 reads, or 81 possible calls with the final report.
  const int64_t size = 80 * 262144 - 5;
  WriteText(tmp / "g", testing::RandomText(size, 99));
  ASSERT_TRUE(HashFileWithContext(base::Context::Background(), "sha1", tmp / "g",
                                  [&](int64_t d, int64_t t) { calls.emplace_back(d, t); }));
  ASSERT_GE(calls.size(), 2u);
  EXPECT_LT(calls.size(), 81u);
  // The first call follows the first 256 KiB read and carries the size taken at the start as the
  // total.
  EXPECT_EQ(calls.front(), P(262144, size));
  EXPECT_EQ(calls.back(), P(size, size));
}

TEST(HashFile, ChunkSizeFollowsTheSizeAtTheStart) {
  struct Case {
    int64_t size;
    size_t chunk;
  } cases[] = {
      {0, 32768},
      {1048575, 32768},
      {1048576, 262144},
      {104857599, 262144},
      {104857600, 1048576},
      {1073741823, 1048576},
      {1073741824, 4194304},
      {int64_t{1} << 40, 4194304},
  };
  for (const auto& c : cases) EXPECT_EQ(optimalBufferSize(c.size), c.chunk) << c.size;
}

TEST(HashFile, RefusesBadAlgorithmListsBeforeOpeningAnything) {
  TempDir tmp;
  // The file does not exist, so if the list were checked after opening, the error would be ENOENT.
  // Getting the list messages instead proves the list is checked first.
  fs::path missing = tmp / "missing";
  struct Case {
    std::vector<Algorithm> list;
    std::string want;
  } cases[] = {
      {{}, "at least one hash algorithm is required"},
      {{"sha256", "md5", "sha256"}, "invalid or duplicate hash algorithm \"sha256\""},
      {{"SHA256"}, "invalid or duplicate hash algorithm \"SHA256\""},
      {{"md5", "sha-256"}, "invalid or duplicate hash algorithm \"sha-256\""},
      {{"md5", "a\"b"}, "invalid or duplicate hash algorithm \"a\\\"b\""},
  };
  for (const auto& c : cases) {
    auto r = HashFileAlgorithmsContext(base::Context::Background(), c.list, missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

TEST(HashFile, GivesTheStableOpenErrors) {
  TempDir tmp;
  WriteText(tmp / "real", "x");
  fs::create_directories(tmp / "dir");
  fs::create_symlink(tmp / "real", tmp / "link");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // A folder, a symbolic link to a regular file, a FIFO and a character device all get the same
  // message. The link is refused even though its target is a regular file.
  for (fs::path p : {tmp / "dir", tmp / "link", tmp / "pipe", fs::path("/dev/zero")}) {
    auto r = HashFile("sha256", p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().Message(),
              "source must be a regular file, not a directory or symbolic link");
  }
  // A missing file keeps errno ENOENT in the returned error.
  EXPECT_EQ(HashFile("sha256", tmp / "missing").error().Errno(), ENOENT);
}

TEST(HashFile, AFileChangedWhileReadGivesNoDigest) {
  TempDir tmp;
  fs::path f = tmp / "f";
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"grows", [&] { Append(f, "more"); }},
      {"same size, new bytes",
       [&] {
         // Overwrites three bytes at offset 10 in place, so the size stays the same and only the
         // other checks can notice the change.
         std::fstream s(f, std::ios::binary | std::ios::in | std::ios::out);
         s.seekp(10);
         s << "XYZ";
       }},
      {"modification time moved",
       [&] {
         // UTIME_OMIT leaves the access time as it is. The second entry sets the modification time
         // to 1234567 seconds, leaving the size and bytes unchanged.
         timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
       }},
      {"shrinks", [&] { fs::resize_file(f, 1000); }},
  };
  for (const auto& c : cases) {
    // Each case starts again from 98304 fresh bytes (three 32 KiB reads). The change happens in
    // the first progress call, while reads are still to come.
    WriteText(f, testing::RandomText(3 * 32768, 99));
    bool changed = false;
    auto r = HashFileAlgorithmsContext(base::Context::Background(), {"sha256"}, f,
                                       [&](int64_t, int64_t) {
                                         // `changed` makes the change happen only once, even if
                                         // the callback is called again.
                                         if (!changed) c.change();
                                         changed = true;
                                       });
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), kChanged) << c.what;
  }
}

TEST(HashFile, CancellationEndsTheReadWithTheContextError) {
  TempDir tmp;
  WriteText(tmp / "f", testing::RandomText(10 * 32768, 99));
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  int calls = 0;
  // Ten 32 KiB reads are due, but the callback cancels on the first one.
  auto r = HashFileWithContext(ctx, "xxh3", tmp / "f", [&, &cancel = cancel](int64_t, int64_t) {
    ++calls;
    cancel();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  EXPECT_EQ(calls, 1);  // no call on the way out

  // Already cancelled: not even a missing file is looked at.
  auto early = HashFileWithContext(ctx, "xxh3", tmp / "missing");
  ASSERT_FALSE(early);
  // Is compares the error's identity with ErrCanceled instead of its text.
  EXPECT_TRUE(early.error().Is(base::ErrCanceled()));
}

TEST(HashFileAt, HashesBeneathTheHeldFolderLikeHashFile) {
  TempDir tmp;
  // 2 MiB + 9 bytes gives 256 KiB reads, for both a one-algorithm list and a two-algorithm list.
  std::string content = testing::RandomText(2 * 1048576 + 9, 96);
  WriteText(tmp / "clip.mov", content);
  auto dir = platform::OpenFolder(tmp.path());
  ASSERT_TRUE(dir);
  for (const std::vector<Algorithm>& algorithms :
       {std::vector<Algorithm>{"xxh64"}, std::vector<Algorithm>{"sha256", "md5"}}) {
    auto sums = HashFileAtContext(base::Context::Background(), algorithms, *dir, "clip.mov",
                                  "card/clip.mov");
    ASSERT_TRUE(sums) << sums.error().Message();
    for (const auto& a : algorithms) EXPECT_EQ(sums->at(a), HashString(a, content)) << a;
  }
}

TEST(HashFileAt, GivesTheStableOpenErrorsAndNoticesChanges) {
  TempDir tmp;
  WriteText(tmp / "f", testing::RandomText(3 * 32768, 99));
  fs::create_symlink(tmp / "f", tmp / "link");
  fs::create_directory(tmp / "sub");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  auto dir = platform::OpenFolder(tmp.path());
  ASSERT_TRUE(dir);
  const std::string not_regular = "source must be a regular file, not a directory or symbolic link";
  // Each name also serves as its own display name.
  for (const char* name : {"link", "sub", "pipe"}) {
    auto r = HashFileAtContext(base::Context::Background(), {"sha256"}, *dir, name, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().Message(), not_regular) << name;
  }
  auto missing = HashFileAtContext(base::Context::Background(), {"sha256"}, *dir, "gone", "x/gone");
  ASSERT_FALSE(missing);
  // The message names the file by its display text "x/gone", not by "gone".
  EXPECT_EQ(missing.error().Message(), "open x/gone: no such file or directory");

  bool changed = false;
  auto r = HashFileAtContext(base::Context::Background(), {"sha256"}, *dir, "f", "f",
                             [&](int64_t, int64_t) {
                               if (!changed) Append(tmp / "f", "more");
                               changed = true;
                             });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), kChanged);

  // HashFileAtContext applies the same list check as HashFileAlgorithmsContext.
  auto bad = HashFileAtContext(base::Context::Background(), {"sha256", "sha256"}, *dir, "f", "f");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid or duplicate hash algorithm \"sha256\"");
}

TEST(FileWithProgress, ReportsEveryReadAndTakesAnyName) {
  TempDir tmp;
  std::string content = testing::RandomText(70000, 99);
  WriteText(tmp / "f", content);
  std::vector<std::pair<int64_t, int64_t>> calls;
  auto sum =
      FileWithProgress("md5", tmp / "f", [&](int64_t d, int64_t t) { calls.emplace_back(d, t); });
  ASSERT_TRUE(sum) << sum.error().Message();
  EXPECT_EQ(*sum, HashString("md5", content));
  using P = std::pair<int64_t, int64_t>;
  // 70000 bytes in 32 KiB reads gives 32768, 32768 and 4464. There is one call per read and no
  // separate end call, unlike the context variants.
  EXPECT_EQ(calls, (std::vector<P>{{32768, 70000}, {65536, 70000}, {70000, 70000}}));
  // An unknown name falls back to sha256.
  EXPECT_EQ(FileWithProgress("no such name", tmp / "f").value(), HashString("sha256", content));
  EXPECT_FALSE(FileWithProgress("md5", "/dev/zero"));  // refused, never read forever
}

TEST(HashFile, AReadableFileInASearchOnlyFolderIsHashed) {
  TempDir dir;
  WriteText(dir / "locked" / "clip.mov", "abc");
  chmod(dir.path().c_str(), 0755);
  // 0755 on the temp folder and 0711 on locked give everyone but the owner search-only access to
  // locked, and 0644 lets anyone read the file. Hashing must succeed without listing the folder.
  chmod((dir / "locked").c_str(), 0711);
  chmod((dir / "locked" / "clip.mov").c_str(), 0644);
  std::string digest;
  bool hashed = testing::RunUnprivileged([&] {
    auto h = HashFile("sha256", (dir / "locked" / "clip.mov").string());
    if (!h) std::fprintf(stderr, "%s\n", h.error().Message().c_str());
    return h && *h == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  });
  chmod((dir / "locked").c_str(), 0755);
  EXPECT_TRUE(hashed);
}

}  // namespace
}  // namespace tallyvane::hash
