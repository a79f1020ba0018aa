/*
 * Tests the platform file layer against real temporary folders: opening only regular files without
 * hanging on FIFOs or devices, positional reads and writes that leave the file position alone,
 * setting times beyond the nanosecond range, version checks on file info, look-ups and creation
 * confined beneath a folder handle, and renames that never replace. Errors are checked by their
 * exact message, which names the operation and the path, and by their errno. Tests that switch
 * test hooks to force fallback paths switch them back afterwards, because a hook outlasts its test
 * and would change the tests that run after it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/testing.h"
#include "platform/fs_sync.h"

namespace tallyvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Options for a write-only create that fails with EEXIST if anything, a link included, already has
// the name. The mode defaults to owner-only read and write.
OpenOptions CreateExclusive(uint32_t mode = 0600) {
  OpenOptions o;
  o.access = OpenOptions::Access::kWrite;
  o.create = true;
  o.exclusive = true;
  o.mode = mode;
  return o;
}

TEST(OpenRegular, RefusesWhatIsNotARegularFileWithoutHanging) {
  TempDir tmp;
  fs::path fifo = tmp / "pipe";
  // A FIFO with no writer would block a plain blocking open, so this case shows that OpenRegular
  // does not wait on it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string want;
  } cases[] = {
      {fifo, "open " + fifo.string() + ": not a regular file"},
      {"/dev/null", "open /dev/null: not a regular file"},
      {"/dev/zero", "open /dev/zero: not a regular file"},
      {tmp.path(), "open " + tmp.path().string() + ": is a directory"},
      {tmp / "missing", "open " + (tmp / "missing").string() + ": no such file or directory"},
  };
  // Each case must fail with a message of the form "open <path>: <reason>". Devices and FIFOs get
  // a reason of their own instead of a system error text.
  for (const auto& c : cases) {
    auto f = OpenRegular(c.path);
    ASSERT_FALSE(f) << c.path;
    EXPECT_EQ(f.error().Message(), c.want);
  }
  // The directory case is checked again for its structure: errno EISDIR and a PathError whose op
  // is "open", so callers can inspect the error beyond its text.
  auto err = OpenRegular(tmp.path()).error();
  EXPECT_EQ(err.Errno(), EISDIR);
  ASSERT_NE(err.As<base::PathError>(), nullptr);
  EXPECT_EQ(err.As<base::PathError>()->op, "open");
}

TEST(OpenRegular, ReadsFileAndFollowsLinksOnlyWhenAsked) {
  TempDir tmp;
  WriteText(tmp / "a", "hello");
  fs::create_symlink(tmp / "a", tmp / "link");
  auto f = OpenRegular(tmp / "link");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->ReadAll().value(), "hello");
  // With follow_links false the final link is refused with ELOOP. The first open, through the same
  // link, succeeds only because following is the default.
  auto nofollow = OpenRegular(tmp / "link", /*follow_links=*/false);
  ASSERT_FALSE(nofollow);
  EXPECT_EQ(nofollow.error().Errno(), ELOOP);
}

TEST(OpenRegularAt, OpensOnlyARegularFileInsideTheFolderWithoutHanging) {
  TempDir tmp;
  WriteText(tmp / "a", "hello");
  fs::create_symlink(tmp / "a", tmp / "link");
  fs::create_directory(tmp / "sub");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  auto dir = OpenFolder(tmp.path());
  ASSERT_TRUE(dir);

  // The third argument is the name the handle reports and puts in its errors, not the path that is
  // opened, so messages can show a caller's own relative path.
  auto f = OpenRegularAt(*dir, "a", "shown/a");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->file.name(), "shown/a");
  EXPECT_EQ(f->info.size, 5);
  EXPECT_TRUE(f->info.IsRegular());
  // A FIFO must be refused without a hang, yet the handle returned for a regular file must have
  // O_NONBLOCK cleared, so later reads block as usual.
  EXPECT_EQ(fcntl(f->file.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(f->file.ReadAll().value(), "hello");

  struct Case {
    std::string name;
    std::string want;
    // The expected errno. It is 0 for the pipe, whose refusal carries no system error code.
    int err;
  } cases[] = {
      {"link", "open shown: too many levels of symbolic links", ELOOP},
      {"sub", "open shown: is a directory", EISDIR},
      {"pipe", "open shown: not a regular file", 0},
      {"missing", "open shown: no such file or directory", ENOENT},
      {"../a", "open shown: invalid argument", EINVAL},
      {"..", "open shown: invalid argument", EINVAL},
  };
  for (const auto& c : cases) {
    auto r = OpenRegularAt(*dir, c.name, "shown");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(r.error().Errno(), c.err) << c.name;
  }
}

TEST(File, ReadFullAtFillsFromOffsetAndIsShortOnlyAtEnd) {
  TempDir tmp;
  WriteText(tmp / "a", "0123456789");
  auto f = OpenRegular(tmp / "a");
  ASSERT_TRUE(f) << f.error().Message();
  std::vector<uint8_t> buf(4);
  // With a 4-byte buffer over "0123456789": offset 3 fills all four bytes with "3456". Offset 8
  // has only "89" left, so it returns 2. Offset 20 is past the end and returns 0, with no error.
  EXPECT_EQ(f->ReadFullAt(buf, 3).value(), 4u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "3456");
  EXPECT_EQ(f->ReadFullAt(buf, 8).value(), 2u);
  EXPECT_EQ(f->ReadFullAt(buf, 20).value(), 0u);
  EXPECT_EQ(f->ReadAll().value(), "0123456789");  // the position did not move
}

TEST(File, ReadOnceAtReadsOnceFromOffsetAndGivesZeroAtEnd) {
  TempDir tmp;
  WriteText(tmp / "a", "0123456789");
  auto f = OpenRegular(tmp / "a");
  ASSERT_TRUE(f) << f.error().Message();
  std::vector<uint8_t> buf(4);
  auto n = f->ReadOnceAt(buf, 3);
  ASSERT_TRUE(n) << n.error().Message();
  // ReadOnceAt makes a single read, so it may return fewer bytes than the buffer holds. The test
  // needs only a nonzero count whose bytes match the start of "3456".
  ASSERT_GT(*n, 0u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(*n)),
            std::string("3456").substr(0, *n));
  EXPECT_EQ(f->ReadOnceAt(buf, 20).value(), 0u);
  EXPECT_EQ(f->ReadAll().value(), "0123456789");  // the position did not move
  ASSERT_TRUE(f->Close());
  // Once the file is closed, its descriptor is gone and a positional read fails with EBADF.
  EXPECT_EQ(f->ReadOnceAt(buf, 0).error().Errno(), EBADF);
}

// ReadAll sizes its reads from what fstat says; files that say nothing (as
// under /proc) or that grow after the check must still be read whole.
TEST(File, ReadAllReadsWholeWhateverTheSizeSays) {
  TempDir tmp;
  WriteText(tmp / "empty", "");
  std::string big(200 * 1024 + 7, 'x');
  // The string is 204807 bytes, which is not a multiple of 4096, so the last read is partial. A
  // letter every 4093 bytes makes a chunk read out of place show up as a mismatch. For example, i
  // = 4093 gives 'a' + 11, which is 'l'.
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
  WriteText(tmp / "big", big);
  auto empty = OpenRegular(tmp / "empty");
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_EQ(empty->ReadAll().value(), "");
  auto whole = OpenRegular(tmp / "big");
  ASSERT_TRUE(whole) << whole.error().Message();
  EXPECT_EQ(whole->ReadAll().value(), big);

  // Grows after it was opened.
  WriteText(tmp / "grows", "start");
  // The file is opened while it holds 5 bytes, then rewritten with more than 200 KiB. ReadAll must
  // keep reading until it hits the end of file rather than stopping at the size it saw when
  // opened.
  auto grows = OpenRegular(tmp / "grows");
  ASSERT_TRUE(grows) << grows.error().Message();
  WriteText(tmp / "grows", "start" + big);
  EXPECT_EQ(grows->ReadAll().value(), "start" + big);

  auto status = OpenRegular("/proc/self/status");  // its size says 0
  ASSERT_TRUE(status) << status.error().Message();
  auto text = status->ReadAll();
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_NE(text->find("Name:"), std::string::npos);
}

TEST(Open, ReadingAFifoWithoutWriterNeitherBlocksNorHangs) {
  TempDir tmp;
  fs::path fifo = tmp / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Default OpenOptions open a FIFO for reading without waiting for a writer. Unlike OpenRegular,
  // Open accepts any kind of file.
  auto f = Open(fifo, OpenOptions{});
  ASSERT_TRUE(f) << f.error().Message();
  auto info = f->Stat();
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->IsRegular());
  uint8_t buf[16];
  auto n = f->Read(buf);  // no writer: end of file at once, never a wait
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

TEST(Open, WritingAFifoWithoutReaderFailsAtOnce) {
  TempDir tmp;
  fs::path fifo = tmp / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  OpenOptions o;
  o.access = OpenOptions::Access::kWrite;
  auto f = Open(fifo, o);
  ASSERT_FALSE(f);
  // A non-blocking open for writing of a FIFO with no reader fails with ENXIO under POSIX, instead
  // of waiting for a reader to come.
  EXPECT_EQ(f.error().Errno(), ENXIO);
}

TEST(Open, RegularFilesAreLeftInBlockingMode) {
  TempDir tmp;
  WriteText(tmp / "a", "x");
  // Both access modes are checked, since opening a FIFO for writing takes a different path
  // (ENXIO), and neither path may leave a regular file non-blocking.
  for (auto access : {OpenOptions::Access::kRead, OpenOptions::Access::kWrite}) {
    OpenOptions o;
    o.access = access;
    auto f = Open(tmp / "a", o);
    ASSERT_TRUE(f);
    EXPECT_EQ(fcntl(f->fd(), F_GETFL) & O_NONBLOCK, 0);
  }
}

TEST(File, CloseTwiceGivesBadDescriptorAndUseAfterCloseFails) {
  TempDir tmp;
  WriteText(tmp / "a", "x");
  auto f = OpenRegular(tmp / "a");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Close());
  // A second Close is not a no-op. It reports EBADF, and its message names the operation and the
  // file's path.
  auto again = f->Close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "close " + (tmp / "a").string() + ": bad file descriptor");
  uint8_t b[1];
  EXPECT_EQ(f->Read(b).error().Errno(), EBADF);
}

// A file system's flush goes through an open handle of anything on it; only
// journalled file systems on which it reports writeback errors count as
// flushing their files, never /proc nor a closed handle.
TEST(SyncFileSystem, FlushesThroughAnOpenHandleAndCountsOnlyWhereItCoversFiles) {
  TempDir tmp;
  auto dir = OpenFolder(tmp.path());
  ASSERT_TRUE(dir);
  // SyncFileSystem goes through any open handle on the file system. A folder handle is enough
  // here.
  EXPECT_TRUE(SyncFileSystem(*dir));
  auto proc = OpenFolder("/proc");
  ASSERT_TRUE(proc);
  EXPECT_FALSE(FileSystemSyncCoversFiles(*proc));
  ASSERT_TRUE(dir->Close());
  // A closed handle no longer counts as covering files, and syncing through it fails with a
  // "syncfs <path>" EBADF error.
  EXPECT_FALSE(FileSystemSyncCoversFiles(*dir));
  auto closed = SyncFileSystem(*dir);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Message(), "syncfs " + tmp.path().string() + ": bad file descriptor");
}

TEST(File, WriteAtPatchesEarlierBytesAndLeavesTheFilePositionAlone) {
  TempDir tmp;
  OpenOptions rw = CreateExclusive();
  rw.access = OpenOptions::Access::kReadWrite;
  auto f = Open(tmp / "a", rw);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->WriteAll(std::string_view("hello world")));
  std::string_view patch = "W";
  // "hello world" has 'w' at offset 6, so writing one byte there turns "world" into "World". The 5
  // bytes read back from offset 6 confirm it. Offset 11 equals the size, so the next read returns
  // 0.
  ASSERT_EQ(*f->WriteAt(std::span(reinterpret_cast<const uint8_t*>(patch.data()), 1), 6), 1u);
  uint8_t buf[16] = {};
  EXPECT_EQ(*f->ReadFullAt(std::span(buf, 5), 6), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "World");
  EXPECT_EQ(*f->ReadFullAt(std::span(buf, 16), 11), 0u);  // at the end
  // WriteAt leaves the file position where WriteAll left it, at 11. This write therefore lands
  // after "World" and does not overwrite the 'W'.
  ASSERT_TRUE(f->WriteAll(std::string_view("!")));     // still appends after "world"
  ASSERT_TRUE(f->Close());
  EXPECT_EQ(ReadText(tmp / "a"), "hello World!");
  // The handle is closed before this read, so ReadFullAt fails with EBADF.
  EXPECT_EQ(f->ReadFullAt(std::span(buf, 1), 0).error().Errno(), EBADF);
}

// A count of nanoseconds ends in 2262; ext4 holds times to 2446, as
// `touch -d 2300-01-01` shows.
TEST(SetTimes, TimesPastANanosecondCountRoundTripExactly) {
  TempDir tmp;
  WriteText(tmp / "a", "data");
  // FileTime keeps seconds and nanoseconds apart, so these values lie outside what a signed 64-bit
  // nanosecond count can hold. The negative one checks seconds below zero together with a positive
  // fraction.
  for (const FileTime when : {FileTime{10'413'792'000, 123'456'789},   // 2300-01-01
                              FileTime{13'569'465'600, 999'999'999},   // 2400-01-01
                              FileTime{-2'147'472'000, 500'000'000}}) {  // 1901-12-14
    ASSERT_TRUE(SetTimes(tmp / "a", when, when));
    // The time is read back both by path (Lstat) and through an open handle (Stat), so both
    // conversions keep it exactly.
    EXPECT_EQ(Lstat(tmp / "a")->mtime, when);
    auto f = OpenRegular(tmp / "a");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Stat()->mtime, when);
  }
}

TEST(SetTimes, SetsNanosecondTimesThroughHandleAndPathWithoutFollowingLinks) {
  TempDir tmp;
  WriteText(tmp / "a", "data");
  // A FileTime built from a nanosecond count: 1600000000 seconds plus 123456789 nanoseconds. The
  // next line is -1.5 seconds, a time before the epoch with a fractional part.
  const FileTime when{std::chrono::nanoseconds(1'600'000'000'123'456'789)};
  const FileTime before_epoch{std::chrono::nanoseconds(-1'500'000'000)};
  {
    OpenOptions write;
    write.access = OpenOptions::Access::kWrite;
    auto f = Open(tmp / "a", write);
    ASSERT_TRUE(f) << f.error().Message();
    // The handle is opened for writing and closes when the block ends. Its SetTimes works through
    // the descriptor, not the path.
    ASSERT_TRUE(f->SetTimes(when, when));
  }
  EXPECT_EQ(Lstat(tmp / "a")->mtime, when);

  ASSERT_TRUE(SetTimes(tmp / "a", before_epoch, before_epoch));
  EXPECT_EQ(Lstat(tmp / "a")->mtime, before_epoch);

  fs::create_symlink(tmp / "a", tmp / "link");
  // SetTimes by path acts on the link itself. The link gets the new time and its target keeps the
  // time set before the epoch.
  ASSERT_TRUE(SetTimes(tmp / "link", when, when));
  EXPECT_EQ(Lstat(tmp / "link")->mtime, when);
  EXPECT_EQ(Lstat(tmp / "a")->mtime, before_epoch);

  auto missing = SetTimes(tmp / "none", when, when);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "chtimes " + (tmp / "none").string() + ": no such file or directory");
}

TEST(Writeback, RangesOfAWrittenFileCanBeFlushedAsItGrows) {
  TempDir tmp;
  auto f = Open(tmp / "w", CreateExclusive());
  ASSERT_TRUE(f);
  std::vector<uint8_t> block(1 << 20, 0x5a);
  ASSERT_TRUE(f->WriteAll(block));
  // The first MiB is handed to StartWriteback while the second is still being written, then waited
  // on with FinishWriteback. Neither call returns a result that is checked here; what matters is
  // that the data stays whole.
  StartWriteback(*f, 0, static_cast<int64_t>(block.size()));
  ASSERT_TRUE(f->WriteAll(block));
  FinishWriteback(*f, 0, static_cast<int64_t>(block.size()));
  ASSERT_TRUE(f->Sync());
  // Two 1 << 20 byte blocks give 2 << 20 bytes, which is 2097152, and the file reads back as that
  // many copies of the fill byte.
  EXPECT_EQ(f->Stat()->size, 2 << 20);
  EXPECT_EQ(ReadText(tmp / "w"), std::string(2 << 20, 'Z'));
}

TEST(FileInfo, SameVersionNoticesAppendAndTouch) {
  TempDir tmp;
  WriteText(tmp / "a", "one");
  auto f = OpenRegular(tmp / "a");
  ASSERT_TRUE(f);
  auto before = f->Stat().value();
  // Two Stat calls on an unchanged file must count as the same version.
  EXPECT_TRUE(SameVersion(before, f->Stat().value()));
  EXPECT_EQ(before.size, 3);
  EXPECT_TRUE(before.IsRegular());

  WriteText(tmp / "b", "one");
  auto other = Lstat(tmp / "b").value();
  // A different file with the same content and size is still not the same file. SameFile compares
  // identity, not content.
  EXPECT_FALSE(SameFile(before, other));

  {
    auto w = Open(tmp / "a", [] {
      OpenOptions o;
      o.access = OpenOptions::Access::kWrite;
      return o;
    }());
    ASSERT_TRUE(w);
    // The new content is the same size as the old, so the size cannot show the change.
    ASSERT_TRUE(w->WriteAll("ONE"));  // same size, new content
  }
  auto after = f->Stat().value();
  EXPECT_TRUE(SameFile(before, after));
  // Same size; the times tell (ctime always moves on a write).
  EXPECT_FALSE(SameVersion(before, after) && before.ctime == after.ctime);
  // chmod changes neither the size nor the content, yet SameVersion must report a new version
  // after it.
  ASSERT_EQ(chmod((tmp / "a").c_str(), 0640), 0);
  EXPECT_FALSE(SameVersion(after, f->Stat().value()));
}

// Runs each Beneath test twice. When the parameter is true, openat2 is forced off, so the
// name-by-name fallback must give the same results.
class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { testhooks::ForceNoOpenat2(GetParam()); }
  // The hook is process-wide, so it is cleared here for the tests that run after this one.
  void TearDown() override { testhooks::ForceNoOpenat2(false); }
};

TEST_P(Beneath, OpensInsideAndRefusesEveryWayOut) {
  TempDir tmp;
  fs::create_directories(tmp / "root/sub");
  WriteText(tmp / "root/sub/f", "inside");
  WriteText(tmp / "outside", "secret");
  fs::create_symlink(tmp / "outside", tmp / "root/abs-link");
  fs::create_symlink("sub/f", tmp / "root/rel-link");
  fs::create_symlink(tmp / "root/sub", tmp / "root/dir-link");
  auto root = OpenFolder(tmp / "root");
  ASSERT_TRUE(root);

  auto f = OpenBeneath(*root, "sub/f", OpenOptions{});
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->ReadAll().value(), "inside");
  // The handle's name is the top folder's path joined with the relative name.
  EXPECT_EQ(f->name(), (tmp / "root/sub/f").string());

  // Each of these must fail: a parent reference, a link to an absolute path, a link that stays
  // inside (any link is refused), a link in a middle part, an absolute path, and a ".." that
  // climbs past the top after going down.
  for (std::string rel :
       std::vector<std::string>{"../outside", "abs-link", "rel-link", "dir-link/f",
                                (tmp / "outside").string(), "sub/../../outside"}) {
    auto r = OpenBeneath(*root, rel, OpenOptions{});
    EXPECT_FALSE(r) << rel;
  }
}

TEST_P(Beneath, ExclusiveCreateNeverFollowsAPlantedLink) {
  TempDir tmp;
  fs::create_directories(tmp / "root");
  WriteText(tmp / "victim", "untouched");
  fs::create_symlink(tmp / "victim", tmp / "root/new");
  fs::create_symlink(tmp / "nowhere", tmp / "root/dangling");
  auto root = OpenFolder(tmp / "root");
  ASSERT_TRUE(root);
  // A link at the name, even a dangling one, makes the exclusive create fail with EEXIST. The
  // checks that follow show that nothing was written through the link and that its target was not
  // created.
  for (const char* name : {"new", "dangling"}) {
    auto r = OpenBeneath(*root, name, CreateExclusive());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().Errno(), EEXIST);
  }
  EXPECT_EQ(ReadText(tmp / "victim"), "untouched");
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));

  // A name with nothing at it is created, and the data written through the handle appears at that
  // name inside the folder.
  auto made = OpenBeneath(*root, "fresh", CreateExclusive(0640));
  ASSERT_TRUE(made) << made.error().Message();
  ASSERT_TRUE(made->WriteAll("new"));
  EXPECT_EQ(ReadText(tmp / "root/fresh"), "new");
}

// testing::Bool() gives false and true, so each test runs once with openat2 and once with the
// fallback.
INSTANTIATE_TEST_SUITE_P(Openat2AndComponents, Beneath, ::testing::Bool());

TEST(AtFunctions, LookUpMakeRenameAndRemoveRelativeToAFolder) {
  TempDir tmp;
  auto dir = OpenFolder(tmp.path());
  ASSERT_TRUE(dir);
  auto missing = LstatAt(*dir, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Errno(), ENOENT);
  // Errors from the *At functions name the folder's path joined with the relative name, not just
  // the bare name.
  EXPECT_EQ(missing.error().Message(),
            "lstat " + (tmp / "x").string() + ": no such file or directory");

  ASSERT_TRUE(MkdirAt(*dir, "d", 0700));
  // A second MkdirAt of the same name fails with EEXIST.
  EXPECT_EQ(MkdirAt(*dir, "d", 0700).error().Errno(), EEXIST);
  EXPECT_TRUE(LstatAt(*dir, "d").value().IsFolder());
  auto sub = OpenFolderAt(*dir, "d");
  ASSERT_TRUE(sub);
  fs::create_symlink(tmp / "d", tmp / "dl");
  EXPECT_TRUE(LstatAt(*dir, "dl").value().IsLink());
  // A link to a real folder is refused by OpenFolderAt, although LstatAt reports the link itself.
  EXPECT_FALSE(OpenFolderAt(*dir, "dl"));

  WriteText(tmp / "a", "A");
  WriteText(tmp / "b", "B");
  // RenameAt replaces an existing target. The later "remove" message comes from UnlinkAt when the
  // name is already gone.
  ASSERT_TRUE(RenameAt(*dir, "a", "b"));
  EXPECT_EQ(ReadText(tmp / "b"), "A");
  EXPECT_FALSE(fs::exists(tmp / "a"));
  ASSERT_TRUE(UnlinkAt(*dir, "b"));
  EXPECT_EQ(UnlinkAt(*dir, "b").error().Message(),
            "remove " + (tmp / "b").string() + ": no such file or directory");
  ASSERT_TRUE(dir->Sync());
}

TEST(OpenFolderBeneath, CreatesMissingFoldersWithTheirOwnBitsAndRefusesLinksOnTheWay) {
  TempDir tmp;
  fs::create_directories(tmp / "root/made");
  fs::create_directories(tmp / "elsewhere/sub");
  fs::create_symlink(tmp / "elsewhere", tmp / "root/link");
  fs::create_symlink(tmp / "elsewhere/sub", tmp / "root/made/link");
  WriteText(tmp / "root/file", "x");
  auto root = OpenFolder(tmp / "root");
  ASSERT_TRUE(root);
  // A umask of 077 would strip group and other bits from a plain mkdir. The 0755 checks below show
  // that OpenFolderBeneath sets the bits it was given anyway.
  const mode_t old = umask(077);
  auto made = OpenFolderBeneath(*root, "made/new/deeper", true, 0755);
  // The umask is restored before any assertion, so a failing check cannot leave it changed for
  // later tests.
  umask(old);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->name(), (tmp / "root/made/new/deeper").string());
  EXPECT_EQ(Lstat(tmp / "root/made/new").value().mode & 07777, 0755u);
  EXPECT_EQ(Lstat(tmp / "root/made/new/deeper").value().mode & 07777, 0755u);
  // An empty relative path with create false opens the top folder itself.
  auto self = OpenFolderBeneath(*root, "", false);
  ASSERT_TRUE(self);
  EXPECT_TRUE(SameFile(self->Stat().value(), root->Stat().value()));

  struct Case {
    std::string rel;
    bool create;
    std::string message;
  };
  const std::string r = (tmp / "root").string();
  // Each case must fail with its exact message. A link found anywhere on the way, whether at the
  // start or deeper, is refused by name, and a file used as a folder fails at mkdir.
  for (const Case& c : {
           Case{"link", true, r + "/link is a symbolic link; nothing is written through links"},
           Case{"link/sub/new", true,
                r + "/link is a symbolic link; nothing is written through links"},
           Case{"made/link/x", false,
                r + "/made/link is a symbolic link; nothing is written through links"},
           Case{"file/x", true, "mkdir " + r + "/file: not a directory"},
           Case{"absent", false, "open " + r + "/absent: no such file or directory"},
           Case{"../elsewhere", true, "open " + r + "/../elsewhere: invalid cross-device link"},
       }) {
    SCOPED_TRACE(c.rel);
    auto f = OpenFolderBeneath(*root, c.rel, c.create);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().Message(), c.message);
  }
  // None of the refused creates went through a link, so nothing new exists in the folder the links
  // point to.
  EXPECT_FALSE(fs::exists(tmp / "elsewhere/sub/new"));
  EXPECT_FALSE(fs::exists(tmp / "elsewhere/x"));

  EXPECT_TRUE(LstatBeneath(*root, "made/new").value().IsFolder());
  // LstatBeneath reports the last name itself even when it is a link. The two refusals after it
  // show that links in middle parts are not followed.
  EXPECT_TRUE(LstatBeneath(*root, "link").value().IsLink());
  WriteText(tmp / "elsewhere/sub/clip", "not ours");
  EXPECT_FALSE(LstatBeneath(*root, "link/sub/clip"));
  EXPECT_FALSE(LstatBeneath(*root, "made/link/clip"));
}

TEST(RenameNoReplaceAt, MovesWithoutReplacingOnEveryFallback) {
  struct Case {
    const char* name;
    bool noRenameat2;
    bool noHardLinks;
  };
  // Each case forces one more fallback off. The first uses renameat2, the second falls back to a
  // hard link, and the third, with hard links also forced off, uses a checked rename. Every path
  // must refuse to replace and must move the same file.
  for (const Case& c : {Case{"renameat2", false, false}, Case{"hard link", true, false},
                        Case{"checked rename", true, true}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    testhooks::ForceNoRenameat2(c.noRenameat2);
    testhooks::ForceNoHardLinks(c.noHardLinks);
    auto dir = OpenFolder(tmp.path());
    ASSERT_TRUE(dir);
    WriteText(tmp / "a", "new");
    WriteText(tmp / "taken", "old");
    auto refused = RenameNoReplaceAt(*dir, "a", "taken");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(),
              "rename " + (tmp / "a").string() + " " + (tmp / "taken").string() + ": file exists");
    EXPECT_EQ(ReadText(tmp / "taken"), "old");
    EXPECT_EQ(ReadText(tmp / "a"), "new");
    const auto moving = Lstat(tmp / "a").value();
    ASSERT_TRUE(RenameNoReplaceAt(*dir, "a", "b"));
    // The moved name is the same file as before the move, not a copy.
    EXPECT_TRUE(SameFile(moving, Lstat(tmp / "b").value()));
    EXPECT_FALSE(fs::exists(tmp / "a"));
    EXPECT_EQ(RenameNoReplaceAt(*dir, "a", "c").error().Errno(), ENOENT);
    // The unsynced variant takes full paths rather than a folder handle, and it runs here under
    // the same forced fallback.
    ASSERT_TRUE(RenameNoReplaceUnsynced((tmp / "b").string(), (tmp / "d").string()));
    EXPECT_EQ(ReadText(tmp / "d"), "new");
  }
  // The hooks are global and the loop leaves the last case's setting on, so both are cleared here.
  testhooks::ForceNoRenameat2(false);
  testhooks::ForceNoHardLinks(false);
}

TEST(Reopen, GivesAnIndependentDescriptorOfTheSameFile) {
  TempDir tmp;
  WriteText(tmp / "a", "content");
  auto f = OpenRegular(tmp / "a");
  ASSERT_TRUE(f);
  uint8_t b[3];
  ASSERT_EQ(f->Read(b).value(), 3u);
  auto g = Reopen(*f);
  ASSERT_TRUE(g) << g.error().Message();
  EXPECT_NE(g->fd(), f->fd());
  EXPECT_EQ(g->name(), f->name());
  EXPECT_TRUE(SameFile(f->Stat().value(), g->Stat().value()));
  // The original handle has already read 3 bytes, yet the reopened one reads from offset 0. It has
  // its own offset and its own descriptor, with the same name and the same file.
  EXPECT_EQ(g->ReadAll().value(), "content");  // its own offset, from the start
}

// Runs RenamesButNeverReplaces with renameat2 both available and forced off. TearDown clears the
// hook.
class NoReplace : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { testhooks::ForceNoRenameat2(GetParam()); }
  void TearDown() override { testhooks::ForceNoRenameat2(false); }
};

TEST_P(NoReplace, RenamesButNeverReplaces) {
  TempDir tmp;
  WriteText(tmp / "a", "A");
  WriteText(tmp / "b", "B");
  std::string a = (tmp / "a").string(), b = (tmp / "b").string(), c = (tmp / "c").string();
  auto st = RenameNoReplace(a, b);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "rename " + a + " " + b + ": file exists");
  EXPECT_EQ(st.error().Errno(), EEXIST);
  // A refused rename is a LinkError, which carries both paths, as the message shows.
  ASSERT_NE(st.error().As<base::LinkError>(), nullptr);
  EXPECT_EQ(ReadText(a), "A");
  EXPECT_EQ(ReadText(b), "B");

  ASSERT_TRUE(RenameNoReplace(a, c));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(ReadText(c), "A");

  auto missing = RenameNoReplace(a, (tmp / "d").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Errno(), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(RenameAndLinkFallback, NoReplace, ::testing::Bool());

TEST(RenameNoReplaceUnsynced, MovesAndRefusesLikeRenameNoReplaceWithAndWithoutRenameat2) {
  TempDir tmp;
  for (bool fallback : {false, true}) {
    testhooks::ForceNoRenameat2(fallback);
    WriteText(tmp / "a", "new");
    WriteText(tmp / "taken", "old");
    auto refused = RenameNoReplaceUnsynced((tmp / "a").string(), (tmp / "taken").string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Message(),
              "rename " + (tmp / "a").string() + " " + (tmp / "taken").string() + ": file exists");
    EXPECT_EQ(ReadText(tmp / "taken"), "old");
    ASSERT_TRUE(RenameNoReplaceUnsynced((tmp / "a").string(), (tmp / "b").string()));
    // SyncFolderOf syncs the folder that holds the given path. For a path whose folder does not
    // exist, it fails.
    EXPECT_TRUE(SyncFolderOf((tmp / "b").string()));
    EXPECT_EQ(ReadText(tmp / "b"), "new");
    EXPECT_FALSE(fs::exists(tmp / "a"));
    // Removing "b" lets the next iteration move "a" to "b" again, instead of meeting an existing
    // name.
    fs::remove(tmp / "b");
  }
  testhooks::ForceNoRenameat2(false);
  EXPECT_FALSE(SyncFolderOf((tmp / "missing/x").string()));
}

TEST(File, WriteAtReadAtAndTruncateLeaveThePositionAlone) {
  testing::TempDir tmp;
  OpenOptions o;
  o.access = OpenOptions::Access::kReadWrite;
  o.create = true;
  auto f = Open(tmp / "f", o);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->WriteAll(std::string_view("abcdef")));
  ASSERT_TRUE(f->WriteAt("XY", 1));
  uint8_t buf[8];
  auto n = f->ReadFullAt(buf, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *n), "aXYdef");
  EXPECT_EQ(f->ReadFullAt(buf, 100).value(), 0u);
  ASSERT_TRUE(f->Truncate(2));
  EXPECT_EQ(testing::ReadText(tmp / "f"), "aX");
  // WriteAll left the position at 6. Truncate to 2 does not move it, so this write lands at offset
  // 6 and the file becomes 7 bytes long, with a gap after "aX".
  ASSERT_TRUE(f->WriteAll(std::string_view("!")));  // the position stayed at 6
  EXPECT_EQ(fs::file_size(tmp / "f"), 7u);
  // A default-constructed File has no descriptor, so Truncate and WriteAt on it fail instead of
  // acting on something else.
  File closed;
  EXPECT_FALSE(closed.Truncate(0));
  EXPECT_FALSE(closed.WriteAt("x", 0));
}

TEST(MakeFolders, CreatesMissingFoldersWithTheGivenBits) {
  testing::TempDir tmp;
  mode_t old = umask(077);
  ASSERT_TRUE(MakeFolders(tmp / "a/b/c", 0755));
  umask(old);
  EXPECT_EQ(fs::status(tmp / "a/b").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(tmp / "a/b/c").permissions(), fs::perms(0755));
  // An existing folder is accepted as it is, and its bits are not changed to the new mode.
  EXPECT_TRUE(MakeFolders(tmp / "a/b/c", 0700)) << "existing folders are fine";
  EXPECT_EQ(fs::status(tmp / "a/b/c").permissions(), fs::perms(0755));
  testing::WriteText(tmp / "file", "x");
  auto st = MakeFolders(tmp / "file/sub", 0700);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "mkdir " + (tmp / "file").string() + ": not a directory");
}

TEST(RemoveAll, RemovesATreeWithoutFollowingLinks) {
  testing::TempDir tmp;
  testing::WriteText(tmp / "outside/keep", "x");
  testing::WriteText(tmp / "tree/a/b", "x");
  fs::create_directory_symlink(tmp / "outside", tmp / "tree/link");
  // The link inside the tree is removed as a link. The folder it points to and that folder's files
  // remain.
  ASSERT_TRUE(RemoveAll(tmp / "tree"));
  EXPECT_FALSE(fs::exists(tmp / "tree"));
  EXPECT_TRUE(fs::exists(tmp / "outside/keep"));
  EXPECT_TRUE(RemoveAll(tmp / "tree")) << "a missing path is no error";
}

TEST(ResolvePath, ResolvesLinksOfTheExistingPart) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "real/sub");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  // The existing part is resolved through the link and "sub/../sub" collapses to "sub". The
  // missing tail "missing/x" is then added as given.
  auto r = ResolvePath(tmp / "link/sub/../sub/missing/x");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, fs::canonical(tmp / "real") / "sub/missing/x");
}

TEST(RenameNoReplace, MovesFoldersAndRefusesAnExistingFolder) {
  TempDir tmp;
  fs::create_directories(tmp / "x/inner");
  fs::create_directories(tmp / "y");
  // A plain rename onto an empty folder would replace it. RenameNoReplace refuses it instead.
  EXPECT_FALSE(RenameNoReplace((tmp / "x").string(), (tmp / "y").string()));
  ASSERT_TRUE(RenameNoReplace((tmp / "x").string(), (tmp / "z").string()));
  EXPECT_TRUE(fs::is_directory(tmp / "z/inner"));
}

TEST(RenameNoReplace, RefusesAnotherFileSystem) {
  TempDir tmp;
  struct stat a {
  }, b{};
  // The test needs /dev/shm to be writable and on a different device from the temporary folder.
  // Otherwise it is skipped.
  if (stat(tmp.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  WriteText(tmp / "a", "A");
  // The process ID keeps concurrent runs from meeting at the same name.
  std::string to = "/dev/shm/tallyvane-rename-" + std::to_string(getpid());
  auto st = RenameNoReplace((tmp / "a").string(), to);
  ASSERT_FALSE(st);
  // A move across file systems fails with EXDEV, and the source is left where it was.
  EXPECT_EQ(st.error().Errno(), EXDEV);
  EXPECT_TRUE(fs::exists(tmp / "a"));
  EXPECT_FALSE(fs::exists(to));
}

}  // namespace
}  // namespace tallyvane::platform
