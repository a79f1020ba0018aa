/*
 * Runs Copy end to end on real temporary folders and checks what lands on each destination, the
 * counts and issues in Result, permission bits and times, cancellation, and ASC MHL histories. The
 * card and fiveClips fixtures build a source and empty destinations. Faults are injected by
 * reassigning the hooks openPartialFile, syncFolder, openReadBack, bufferPoolFactory and
 * helperCount, each guarded by a restoreOnExit taken before it is changed. Writers derived from
 * forwardingWriter pass calls through to the real writer and override Write or Sync to fail or to
 * cancel at a chosen moment. partialsBelow and expectCancelledCopyKeepsAPrefix are shared checks
 * that no ".tallyvane-partial" file remains and that a cancelled copy leaves only a leading run of
 * the plan.
 */
#include "transfer/copy.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "mhl/create.h"
#include "mhl/test_support.h"
#include "mhl/verify.h"
#include "transfer/copy_testing.h"
#include "transfer/partial.h"
#include "transfer/pipeline.h"
#include "transfer/readback.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

// A source card and two empty destinations.
struct card {
  TempDir tmp;
  fs::path src = tmp / "A001";
  // Both destinations are created empty by the constructor. Tests that need something already
  // there write it afterwards.
  std::vector<fs::path> roots{tmp / "backup1", tmp / "backup2"};

  card() {
    WriteText(src / "CLIPS/A001C001.mov", patternBytes(300000, 1));
    WriteText(src / "CLIPS/A001C002.mov", patternBytes(5 << 20, 2));
    WriteText(src / "A001.xml", "<clip/>");
    for (const auto& r : roots) fs::create_directories(r);
  }

  // mhl sets WriteMHL. The default leaves it off, so only tests that pass true expect an ascmhl
  // folder.
  Request request(bool mhl = false) const {
    Request r;
    r.Sources = {src.string()};
    for (const auto& d : roots) r.Destinations.push_back(d.string());
    r.Algorithms = {"xxh128", "md5"};
    r.WriteMHL = mhl;
    r.ToolVersion = "0.1.0";
    return r;
  }
};

// Every partial file below `root`, links included.
std::vector<fs::path> partialsBelow(const fs::path& root) {
  std::vector<fs::path> out;
  // The iterator lists a symbolic link as an entry without descending into it, so a planted
  // partial link is found while nothing outside root is searched.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (IsPartialName(e.path().filename().string())) out.push_back(e.path());
  }
  return out;
}

// Wraps the default partial writer so a test can act on a chosen file's
// first write.
class hookedWriter : public forwardingWriter {
 public:
  hookedWriter(std::unique_ptr<partialWriter> inner, std::function<base::Status()> onWrite)
      : forwardingWriter(std::move(inner)), onWrite_(std::move(onWrite)) {}
  // onWrite_ runs before each forwarded write. A failing status becomes that write's error, and
  // the data never reaches the inner writer.
  base::Result<size_t> Write(std::span<const uint8_t> data) override {
    if (onWrite_) {
      if (auto st = onWrite_(); !st) return base::Fail(st.error());
    }
    return forwardingWriter::Write(data);
  }

 private:
  std::function<base::Status()> onWrite_;
};

// Makes openPartialFile call `onWrite` (from the writer's task) on every
// write into a partial file whose final name is `name` below `root`.
void hookWrites(const fs::path& root, const std::string& name,
                std::function<base::Status()> onWrite) {
  // The current opener is captured by value so the replacement can still call it. The lambda
  // copies root, name and onWrite, so they stay valid after hookWrites returns.
  auto real = openPartialFile;
  openPartialFile = [=](const partialSpot& s) -> base::Result<openedPartial> {
    const fs::path& p = s.path;
    auto f = real(s);
    // The match needs the exact partial name and a root prefix ending in a slash, so a hook on
    // ".../d1" does not catch files below ".../d10".
    const bool hit =
        p.filename() == name + ".tallyvane-partial" && p.string().starts_with(root.string() + "/");
    // Failed opens and every other file pass through unwrapped.
    if (!f || !hit) return f;
    f->file = std::make_unique<hookedWriter>(std::move(f->file), onWrite);
    return f;
  };
}

TEST(Copy, EveryFileVerifiedOnTwoDestinationsMakesAValidCopy) {
  card c;
  // The loose file is a second source, which shows that a single file is copied to each
  // destination root under its bare name.
  WriteText(c.tmp / "sound.wav", "wave");
  auto req = c.request();
  req.Sources.push_back((c.tmp / "sound.wav").string());
  std::mutex mu;
  Progress last;
  req.OnProgress = [&](const Progress& p) {
    std::lock_guard lock(mu);
    last = p;
  };
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err) << out.Err->Message();
  ASSERT_TRUE(out.Result);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Valid);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.Files, 4);
  EXPECT_EQ(r.PlannedFiles, 4);
  // 300000 + 5242880 + 7 for "<clip/>" + 4 for "wave" gives 5,542,891 bytes.
  EXPECT_EQ(r.Bytes, 300000 + (5 << 20) + 7 + 4);
  EXPECT_TRUE(r.Issues.empty());
  EXPECT_EQ(r.Algorithms, (std::vector<std::string>{"xxh128", "md5"}));
  ASSERT_EQ(r.Records.size(), 4u);
  // Records are sorted by path, so "A001/A001.xml" comes before "A001/CLIPS/..." because 'A' sorts
  // before 'C'.
  EXPECT_EQ(r.Records[0].Path, "A001/A001.xml");
  EXPECT_EQ(r.Records[1].Path, "A001/CLIPS/A001C001.mov");
  EXPECT_EQ(r.Records[3].Path, "sound.wav");
  EXPECT_EQ(r.Records[1].Hashes.at("md5"), hash::HashString("md5", patternBytes(300000, 1)));
  ASSERT_EQ(r.Destinations.size(), 2u);
  for (size_t d = 0; d < 2; ++d) {
    const auto& dr = r.Destinations[d];
    EXPECT_EQ(dr.Root, c.roots[d].string());
    EXPECT_EQ(dr.Copied, 4);
    EXPECT_EQ(dr.Verified, 4);
    EXPECT_EQ(dr.Failed, 0);
    EXPECT_EQ(dr.AlreadyThere, 0);
    EXPECT_EQ(ReadText(c.roots[d] / "A001/CLIPS/A001C002.mov"), patternBytes(5 << 20, 2));
    EXPECT_EQ(ReadText(c.roots[d] / "sound.wav"), "wave");
    EXPECT_TRUE(partialsBelow(c.roots[d]).empty());
    // Folders get the source folders' times once everything inside is written.
    EXPECT_EQ(platform::Lstat(c.roots[d] / "A001/CLIPS")->mtime,
              platform::Lstat(c.src / "CLIPS")->mtime);
    EXPECT_EQ(platform::Lstat(c.roots[d] / "A001")->mtime, platform::Lstat(c.src)->mtime);
  }
  EXPECT_GE(r.CompletedAt, r.StartedAt);
  // The last progress report is the done phase, with all work counted and 100 percent.
  EXPECT_EQ(last.Phase, "done");
  EXPECT_EQ(last.WorkDone, last.WorkTotal);
  EXPECT_EQ(last.Percent, 100);
}

TEST(Copy, ACopyKeepsTheSourcePermissionBitsNeverWider) {
  struct Case {
    uint32_t source;
    mode_t umask;
    uint32_t want;
  };
  // The copy keeps the source's rwx bits minus the umask and drops special bits. For example, 0666
  // with umask 077 gives 0600, and 04755 with umask 022 loses setuid and gives 0755.
  const Case cases[] = {
      {0600, 022, 0600}, {0644, 022, 0644}, {0755, 022, 0755},
      {0640, 0, 0640},   {0666, 077, 0600}, {04755, 022, 0755},
  };
  for (const Case& k : cases) {
    TempDir tmp;
    WriteText(tmp / "src/secret.key", "private");
    fs::create_directories(tmp / "dst");
    ASSERT_EQ(chmod((tmp / "src/secret.key").c_str(), k.source), 0);
    Request r;
    r.Sources = {(tmp / "src/secret.key").string()};
    r.Destinations = {(tmp / "dst").string()};
    r.Algorithms = {"xxh128"};
    r.ToolVersion = "0.1.0";
    // The umask is changed only around Copy and restored at once, so it cannot leak into the next
    // case or later tests.
    mode_t old = umask(k.umask);
    auto out = Copy(Context::Background(), r);
    umask(old);
    ASSERT_TRUE(out.Result) << (out.Err ? out.Err->Message() : "");
    EXPECT_TRUE(out.Result->Valid);
    auto info = platform::Lstat(tmp / "dst/secret.key");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mode & 07777, k.want) << std::oct << k.source << " umask " << k.umask;
  }
}

TEST(Copy, ACopiedFolderKeepsTheSourceFolderBitsNeverWider) {
  struct Case {
    uint32_t card, clips;
    mode_t umask;
    uint32_t wantCard, wantClips;
  };
  // The owner always keeps full access, so the copy can be written into.
  const Case cases[] = {
      {0700, 0700, 022, 0700, 0700}, {0750, 0710, 022, 0750, 0710},
      {0755, 0755, 077, 0700, 0700}, {0777, 0555, 002, 0775, 0755},
      {02755, 0500, 022, 0755, 0700},
  };
  for (const Case& k : cases) {
    card c;
    ASSERT_EQ(chmod((c.src / "CLIPS").c_str(), k.clips), 0);
    ASSERT_EQ(chmod(c.src.c_str(), k.card), 0);
    mode_t old = umask(k.umask);
    auto out = Copy(Context::Background(), c.request(/*mhl=*/true));
    umask(old);
    // Restoring CLIPS matters because a 0500 folder would keep the owner from deleting the files
    // inside it when the temporary folder is removed.
    ASSERT_EQ(chmod((c.src / "CLIPS").c_str(), 0755), 0);
    ASSERT_TRUE(out.Result) << (out.Err ? out.Err->Message() : "");
    EXPECT_TRUE(out.Result->Valid);
    for (const auto& root : c.roots) {
      auto top = platform::Lstat(root / "A001");
      auto clips = platform::Lstat(root / "A001/CLIPS");
      auto history = platform::Lstat(root / "A001/ascmhl");
      ASSERT_TRUE(top && clips && history);
      EXPECT_EQ(top->mode & 07777, k.wantCard) << std::oct << k.card << " umask " << k.umask;
      EXPECT_EQ(clips->mode & 07777, k.wantClips) << std::oct << k.clips << " umask " << k.umask;
      // The history folder is the program's own and keeps its own mode.
      EXPECT_EQ(history->mode & 07777, 0755u);
    }
  }
}

TEST(Copy, ANameThatIsNotUTF8IsNamedQuotedNeverAsItsValidTwin) {
  card c;
  // One name holds a byte that is not valid UTF-8, and the other is a valid UTF-8 name. The bad
  // file is reported once, under a quoted path with the byte escaped, and is written nowhere. The
  // valid file is copied as usual.
  WriteText(c.src / "CLIPS/take\xff.mov", "bad name");
  WriteText(c.src / "CLIPS/take\xef\xbf\xbd.mov", "valid twin");
  auto out = Copy(Context::Background(), c.request());
  ASSERT_TRUE(out.Result) << (out.Err ? out.Err->Message() : "");
  ASSERT_EQ(out.Result->Issues.size(), 1u);
  EXPECT_EQ(out.Result->Issues[0].Path, "\"A001/CLIPS/take\\xff.mov\"");
  EXPECT_EQ(out.Result->Issues[0].Problem, "file name is not valid UTF-8");
  for (const auto& root : c.roots) {
    EXPECT_EQ(ReadText(root / "A001/CLIPS/take\xef\xbf\xbd.mov"), "valid twin");
    EXPECT_FALSE(fs::exists(root / "A001/CLIPS/take\xff.mov"));
  }
}

TEST(Copy, ADestinationWhoseWritesFailLeavesNoPartialWhileTheOtherVerifies) {
  card c;
  restoreOnExit guard(openPartialFile);
  // Every write into the second clip's partial file on the first destination fails with ENOSPC.
  // The other destination and the other files are untouched.
  hookWrites(c.roots[0], "A001C002.mov",
             [] { return base::Status(base::Fail(base::SystemError(ENOSPC))); });
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], (Issue{"A001/CLIPS/A001C002.mov", c.roots[0].string(),
                                "write failed: no space left on device"}));
  EXPECT_EQ(r.Destinations[0].Failed, 1);
  EXPECT_EQ(r.Destinations[0].Verified, 2);
  EXPECT_EQ(r.Destinations[1].Verified, 3);
  // Records still holds all three files, because hashes come from the source read and not from any
  // one destination.
  EXPECT_EQ(r.Files, 3);  // read completely, whatever the destinations say
  EXPECT_EQ(r.Records.size(), 3u);
  // The failed copy leaves neither a final file nor a partial file on that destination.
  EXPECT_FALSE(fs::exists(c.roots[0] / "A001/CLIPS/A001C002.mov"));
  EXPECT_TRUE(partialsBelow(c.roots[0]).empty());
  EXPECT_EQ(ReadText(c.roots[1] / "A001/CLIPS/A001C002.mov"), patternBytes(5 << 20, 2));
}

TEST(Copy, FilesAlreadyThereAreVerifiedAndDifferentOnesNeverOverwritten) {
  card c;
  WriteText(c.roots[0] / "A001/A001.xml", "<clip/>");
  WriteText(c.roots[1] / "A001/A001.xml", "<other clip/>");
  // The metadata taken before the copy lets SameVersion show that the identical file was not
  // rewritten.
  auto same_before = platform::Lstat(c.roots[0] / "A001/A001.xml").value();
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_EQ(r.Destinations[0].AlreadyThere, 1);
  EXPECT_EQ(r.Destinations[0].Copied, 2);
  EXPECT_EQ(r.Destinations[0].Verified, 3);
  EXPECT_TRUE(
      platform::SameVersion(same_before, platform::Lstat(c.roots[0] / "A001/A001.xml").value()));
  // The differing file on the second destination fails with an issue and keeps its own content.
  EXPECT_EQ(r.Destinations[1].Failed, 1);
  EXPECT_EQ(ReadText(c.roots[1] / "A001/A001.xml"), "<other clip/>");
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Problem,
            "a different file with this name already exists; Tallyvane did not overwrite it");
  EXPECT_EQ(r.Issues[0].Destination, c.roots[1].string());
  EXPECT_FALSE(r.Valid);
}

TEST(Copy, ASourceFileChangedDuringTheCopyFailsOnEveryDestination) {
  card c;
  restoreOnExit guard(openPartialFile);
  // With one block in flight the read cannot end before the second
  // destination wrote the first block, and so changed the source; with
  // more, a busy machine could let the read end first.
  restoreOnExit onePool(bufferPoolFactory);
  // A pool of one block of kBlockSize forces the read to wait for both destinations, so the append
  // below lands before the read of that file ends.
  bufferPoolFactory = [] { return std::make_shared<bufferPool>(kBlockSize, 1); };
  // Each write of the clip into the second destination appends a byte to the source clip, so its
  // content changes during the copy.
  hookWrites(c.roots[1], "A001C002.mov", [&] {
    std::ofstream(c.src / "CLIPS/A001C002.mov", std::ios::app) << "x";
    return base::Status();
  });
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  ASSERT_EQ(r.Issues.size(), 1u);
  // The issue has an empty destination because a changed source fails the file on every
  // destination. Files drops to 2 and the file gets no record.
  EXPECT_EQ(r.Issues[0], (Issue{"A001/CLIPS/A001C002.mov", "",
                                "source changed while it was being copied; copy it again"}));
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(r.Destinations[d].Failed, 1);
    EXPECT_EQ(r.Destinations[d].Verified, 2);
    EXPECT_TRUE(partialsBelow(c.roots[d]).empty());
    EXPECT_FALSE(fs::exists(c.roots[d] / "A001/CLIPS/A001C002.mov"));
  }
  EXPECT_EQ(r.Files, 2);
  EXPECT_EQ(r.Records.size(), 2u);
}

TEST(Copy, CancellingDuringTheThirdOfFiveFilesKeepsTheFirstTwoAndNothingElse) {
  TempDir tmp;
  for (int i = 1; i <= 5; ++i) {
    WriteText(tmp / "card" / ("clip" + std::to_string(i) + ".mov"), patternBytes(100000, i));
  }
  fs::create_directories(tmp / "d1");
  fs::create_directories(tmp / "d2");
  auto [ctx, cancel] = Context::Background().WithCancel();
  restoreOnExit guard(openPartialFile);
  // One helper copies the files strictly one after another, so the
  // cancellation comes after the first two and before the last two.
  restoreOnExit oneHelper(helperCount);
  helperCount = [](size_t) { return size_t{1}; };
  // The cancel fires on the first write of clip3 into d1. With one helper, clip1 and clip2 are
  // already finished by then, and clip4 and clip5 have not started.
  hookWrites(tmp / "d1", "clip3.mov", [cancel] {
    cancel();
    return base::Status();
  });
  Request req;
  req.Sources = {(tmp / "card").string()};
  req.Destinations = {(tmp / "d1").string(), (tmp / "d2").string()};
  req.WriteMHL = true;
  auto out = Copy(ctx, req);
  ASSERT_TRUE(out.Err);
  // A cancelled copy returns both an error and a Result, with Cancelled set and CompletedAt filled
  // in.
  EXPECT_EQ(out.Err->Message(), "context canceled");
  ASSERT_TRUE(out.Result);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.Records.size(), 2u);
  EXPECT_NE(r.CompletedAt, base::SysTime{});
  for (const char* d : {"d1", "d2"}) {
    EXPECT_EQ(ReadText(tmp / d / "card/clip1.mov"), patternBytes(100000, 1));
    EXPECT_EQ(ReadText(tmp / d / "card/clip2.mov"), patternBytes(100000, 2));
    EXPECT_FALSE(fs::exists(tmp / d / "card/clip3.mov"));
    EXPECT_TRUE(partialsBelow(tmp / d).empty());
    // WriteMHL was on, yet no history folder is written for a cancelled copy.
    EXPECT_FALSE(fs::exists(tmp / d / "card/ascmhl"));
  }
}

// Copies `files` files of `size` bytes to two destinations, cancelling as
// the file numbered `cancelAt` is first written on `hooked`, and checks
// what stays: a run of the plan from its start, each file verified in place
// on both destinations, and nothing else (no later file, no partial file).
void expectCancelledCopyKeepsAPrefix(int files, size_t size, int cancelAt, const char* hooked) {
  TempDir tmp;
  // Zero padding keeps names sorting in number order. f017.mov sorts before f100.mov, whereas
  // without padding "f100" would sort before "f17".
  auto name = [](int i) { return fmt::format("f{:03}.mov", i); };
  for (int i = 0; i < files; ++i) WriteText(tmp / "card" / name(i), patternBytes(size, i));
  fs::create_directories(tmp / "d1");
  fs::create_directories(tmp / "d2");
  auto [ctx, cancel] = Context::Background().WithCancel();
  restoreOnExit guard(openPartialFile);
  hookWrites(tmp / hooked, name(cancelAt), [cancel] {
    cancel();
    return base::Status();
  });
  Request req;
  req.Sources = {(tmp / "card").string()};
  req.Destinations = {(tmp / "d1").string(), (tmp / "d2").string()};
  auto out = Copy(ctx, req);
  ASSERT_TRUE(out.Err);
  ASSERT_TRUE(out.Result);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Cancelled);
  // The cancel comes as file cancelAt starts, so at most that many files (numbers 0 to cancelAt -
  // 1) can have records. Helpers may leave fewer.
  ASSERT_LE(r.Records.size(), static_cast<size_t>(cancelAt));
  for (size_t i = 0; i < r.Records.size(); ++i) {
    EXPECT_EQ(r.Records[i].Path, "card/" + name(static_cast<int>(i)));
  }
  for (const char* d : {"d1", "d2"}) {
    for (int i = 0; i < files; ++i) {
      const fs::path copy = tmp / d / "card" / name(i);
      // Files inside the recorded prefix must be in place with the right bytes on both
      // destinations. Every later file must be absent, even one a helper had finished.
      if (static_cast<size_t>(i) < r.Records.size()) {
        EXPECT_EQ(ReadText(copy), patternBytes(size, i)) << copy;
      } else {
        EXPECT_FALSE(fs::exists(copy)) << copy;
      }
    }
    EXPECT_TRUE(partialsBelow(tmp / d).empty());
  }
}

// With the helpers copying several small files at once, a cancellation may
// find later files finished before earlier ones.
TEST(Copy, CancellingWhileHelpersCopyKeepsAPrefixOfThePlanVerified) {
  // Forty files of 20,000 bytes each, cancelled as f017.mov is first written to d1.
  expectCancelledCopyKeepsAPrefix(40, 20000, 17, "d1");
}

// Five small files of one card: the copy flushes, reads back and moves them
// into place as one batch.
struct fiveClips {
  // Each clip is 100,000 bytes, and both destinations start empty.
  TempDir tmp;
  std::vector<fs::path> roots{tmp / "d1", tmp / "d2"};
  fiveClips() {
    for (int i = 1; i <= 5; ++i) {
      WriteText(tmp / "card" / ("clip" + std::to_string(i) + ".mov"), patternBytes(100000, i));
    }
    for (const auto& r : roots) fs::create_directories(r);
  }
  Request request() const {
    Request req;
    req.Sources = {(tmp / "card").string()};
    for (const auto& r : roots) req.Destinations.push_back(r.string());
    return req;
  }
  // A copy cancelled at the third clip: the first two verified and in place
  // on every destination, nothing of the others, not even a partial file.
  void expectCancelledAtTheThird(const CopyOutcome& out) const {
    // The error must be the plain cancellation message, and exactly clip1 and clip2 must have
    // records.
    ASSERT_TRUE(out.Err);
    EXPECT_EQ(out.Err->Message(), "context canceled");
    ASSERT_TRUE(out.Result);
    EXPECT_TRUE(out.Result->Cancelled);
    ASSERT_EQ(out.Result->Records.size(), 2u);
    for (const auto& root : roots) {
      EXPECT_EQ(ReadText(root / "card/clip1.mov"), patternBytes(100000, 1));
      EXPECT_EQ(ReadText(root / "card/clip2.mov"), patternBytes(100000, 2));
      for (const char* gone : {"clip3.mov", "clip4.mov", "clip5.mov"}) {
        EXPECT_FALSE(fs::exists(root / "card" / gone)) << gone;
      }
      EXPECT_TRUE(partialsBelow(root).empty());
    }
  }
};

class failingSync : public forwardingWriter {
 public:
  using forwardingWriter::forwardingWriter;
  // Every flush fails with EIO, while writes still reach the real file.
  base::Status Sync() override { return base::Fail(base::SystemError(EIO)); }
};

// Calls `onSync` as the file is flushed, then flushes it.
class cancellingSync : public forwardingWriter {
 public:
  cancellingSync(std::unique_ptr<partialWriter> inner, std::function<void()> onSync)
      : forwardingWriter(std::move(inner)), onSync_(std::move(onSync)) {}
  // The callback runs before the real flush, so the flush still happens after a cancel.
  base::Status Sync() override {
    onSync_();
    return forwardingWriter::Sync();
  }

 private:
  std::function<void()> onSync_;
};

TEST(Copy, AFlushFailingForOneFileOfABatchFailsOnlyThatFileThere) {
  fiveClips c;
  restoreOnExit guard(openPartialFile);
  auto real = openPartialFile;
  // The lambda captures c and real by reference. This is valid because Copy finishes before they
  // go out of scope.
  openPartialFile = [&](const partialSpot& s) -> base::Result<openedPartial> {
    auto f = real(s);
    // Only clip2's partial file on the first destination gets the failing flush.
    if (!f || s.path != c.roots[0] / "card/clip2.mov.tallyvane-partial") return f;
    f->file = std::make_unique<failingSync>(std::move(f->file));
    return f;
  };
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], (Issue{"card/clip2.mov", c.roots[0].string(),
                                "flush failed: input/output error"}));
  // The first destination verifies the other four clips, and the second verifies all five. The
  // source was read fully, so five records remain.
  EXPECT_EQ(r.Destinations[0].Verified, 4);
  EXPECT_EQ(r.Destinations[0].Failed, 1);
  EXPECT_EQ(r.Destinations[1].Verified, 5);
  EXPECT_EQ(r.Records.size(), 5u);
  EXPECT_FALSE(fs::exists(c.roots[0] / "card/clip2.mov"));
  for (const auto& root : c.roots) EXPECT_TRUE(partialsBelow(root).empty());
  EXPECT_EQ(ReadText(c.roots[1] / "card/clip2.mov"), patternBytes(100000, 2));
}

// The flush of the folder the copies were moved into covers every file of
// the batch there: when it fails, none of them counts as verified on that
// destination, while the other destination verifies them all.
TEST(Copy, AFolderFlushFailingFailsEveryFileItCoversThereAndNoOther) {
  fiveClips c;
  restoreOnExit guard(syncFolder);
  auto real = syncFolder;
  // Only the card folder on the first destination fails its flush. The same folder on the second
  // destination uses the real syncFolder.
  const std::string failing = (c.roots[0] / "card").string();
  syncFolder = [&](const platform::File& folder) -> base::Status {
    if (folder.name() == failing) return base::Fail(base::SystemError(EIO));
    return real(folder);
  };
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  EXPECT_EQ(r.Destinations[0].Verified, 0);
  EXPECT_EQ(r.Destinations[0].Failed, 5);
  EXPECT_EQ(r.Destinations[1].Verified, 5);
  ASSERT_EQ(r.Issues.size(), 5u);
  // Each of the five clips gets its own issue for the first destination, in path order, with the
  // same message.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.Issues[i], (Issue{"card/clip" + std::to_string(i + 1) + ".mov",
                                  c.roots[0].string(), "cannot finish copy: input/output error"}));
  }
  for (const auto& root : c.roots) EXPECT_TRUE(partialsBelow(root).empty());
}

// Cancelling as a file is flushed: it and every file after it are neither
// counted nor left behind, whether or not its flush went through, as it was
// not read back; the files before it are verified and in place.
TEST(Copy, CancellingDuringAFlushCountsNoFileThatWasNotReadBack) {
  fiveClips c;
  auto [ctx, cancel] = Context::Background().WithCancel();
  restoreOnExit guard(openPartialFile);
  restoreOnExit oneHelper(helperCount);
  // One helper makes clip3 follow clip2 strictly, so the cancel falls after the first two clips
  // are done.
  helperCount = [](size_t) { return size_t{1}; };
  auto real = openPartialFile;
  openPartialFile = [&, cancel = cancel](const partialSpot& s) -> base::Result<openedPartial> {
    auto f = real(s);
    // The cancel is attached to the flush of clip3 on the second destination only.
    if (!f || s.path != c.roots[1] / "card/clip3.mov.tallyvane-partial") return f;
    f->file = std::make_unique<cancellingSync>(std::move(f->file), [cancel] { cancel(); });
    return f;
  };
  auto out = Copy(ctx, c.request());
  ASSERT_NO_FATAL_FAILURE(c.expectCancelledAtTheThird(out));
  // Neither destination counts clip3, even though the first may have flushed it.
  for (const auto& d : out.Result->Destinations) EXPECT_EQ(d.Verified, 2);
}

// A cancellation while the next group is copied and the batch before it is
// moved into place.
TEST(Copy, CancellingAcrossBatchesKeepsAPrefixOfThePlanVerified) {
  // 400 files of 3,000 bytes each, cancelled as f290.mov is first written to d2.
  expectCancelledCopyKeepsAPrefix(400, 3000, 290, "d2");
}

// A source file replaced by a link after it was planned is not read through
// the link: it fails, and what the link points to is copied nowhere.
TEST(Copy, ASourceFileReplacedByALinkIsNotFollowed) {
  fiveClips c;
  WriteText(c.tmp / "secret", "not for the backup");
  // The plan is made first, and then clip2 is replaced by a link to a file outside the card.
  auto prepared = PrepareCopy(Context::Background(), c.request());
  ASSERT_TRUE(prepared) << prepared.error().Message();
  fs::remove(c.tmp / "card/clip2.mov");
  fs::create_symlink(c.tmp / "secret", c.tmp / "card/clip2.mov");
  auto out = Copy(Context::Background(), std::move(*prepared));
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0].Path, "card/clip2.mov");
  for (const auto& root : c.roots) {
    EXPECT_FALSE(fs::exists(root / "card/clip2.mov"));
    EXPECT_EQ(ReadText(root / "card/clip1.mov"), patternBytes(100000, 1));
    EXPECT_TRUE(partialsBelow(root).empty());
  }
  // Only clip2 fails, and the four other clips verify. The link's target is copied nowhere.
  EXPECT_EQ(r.Destinations[0].Verified, 4);
}

// Cancelling while a batch is read back keeps the files read back before it
// and leaves no partial file of the others.
TEST(Copy, CancellingDuringTheReadBackOfABatchKeepsTheFilesReadBackBefore) {
  fiveClips c;
  auto [ctx, cancel] = Context::Background().WithCancel();
  restoreOnExit guard(openReadBack);
  restoreOnExit oneHelper(helperCount);
  helperCount = [](size_t) { return size_t{1}; };
  auto real = openReadBack;
  // The hook cancels as clip3's partial is opened for read-back, then still opens it. The copy
  // must discard clip3 rather than count it.
  openReadBack = [&, cancel = cancel](const platform::File& folder, const fs::path& p) {
    if (p.filename() == "clip3.mov.tallyvane-partial") cancel();
    return real(folder, p);
  };
  auto out = Copy(ctx, c.request());
  ASSERT_NO_FATAL_FAILURE(c.expectCancelledAtTheThird(out));
}

TEST(Copy, MoreFilesThanOneBatchAreAllVerified) {
  TempDir tmp;
  for (int i = 0; i < 150; ++i) {
    // 150 files spread over three subfolders, each a different size from 1,000 to 1,149 bytes.
    WriteText(tmp / "card" / ("sub" + std::to_string(i % 3)) / ("f" + std::to_string(i)),
              patternBytes(1000 + i, i));
  }
  fs::create_directories(tmp / "d1");
  Request req;
  req.Sources = {(tmp / "card").string()};
  req.Destinations = {(tmp / "d1").string()};
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  EXPECT_TRUE(out.Result->Valid);
  EXPECT_EQ(out.Result->Records.size(), 150u);
  EXPECT_EQ(out.Result->Destinations[0].Copied, 150);
  EXPECT_EQ(ReadText(tmp / "d1/card/sub2/f149"), patternBytes(1149, 149));
  EXPECT_TRUE(partialsBelow(tmp / "d1").empty());
}

// A system set to fewer open files than the copy keeps open at once (small
// files to four destinations hold a partial file on each) loses none of
// them: the copy raises the limit where the hard limit allows.
TEST(Copy, ManySmallFilesToFourDestinationsUnderALowOpenFileLimitAreAllVerified) {
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // The test needs to lower the soft limit and let the copy raise it again. It is skipped when the
  // hard limit is finite and below 2048.
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 2048) {
    GTEST_SKIP() << "the hard limit of open files is too low to raise";
  }
  TempDir tmp;
  const int files = 1200;
  for (int i = 0; i < files; ++i) {
    WriteText(tmp / "card" / ("sub" + std::to_string(i % 4)) / ("f" + std::to_string(i)),
              patternBytes(100 + i % 300, i));
  }
  Request req;
  req.Sources = {(tmp / "card").string()};
  for (int d = 1; d <= 4; ++d) {
    fs::create_directories(tmp / ("d" + std::to_string(d)));
    req.Destinations.push_back((tmp / ("d" + std::to_string(d))).string());
  }
  struct rlimit low = before;
  // A soft limit of 256 is far below the 1,200 files times four destinations.
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  auto out = Copy(Context::Background(), req);
  // The limit is restored before any assertion, so a failure cannot leave the process with the low
  // limit.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_FALSE(out.Err);
  EXPECT_TRUE(out.Result->Valid);
  for (const auto& d : out.Result->Destinations) EXPECT_EQ(d.Verified, files) << d.Root;
}

// A nanosecond count ends in 2262: a clip dated 2300 keeps its date on every
// copy and in the generation, and its verified hashes are used for it.
TEST(Copy, AFileDatedPast2262KeepsItsDateOnTheCopiesAndInTheGeneration) {
  card c;
  // The time carries nanoseconds. The copies must match it exactly, while the generation text
  // shows whole seconds.
  const base::FileTime y2300{10'413'792'000, 123'456'789};
  ASSERT_TRUE(platform::SetTimes(c.src / "A001.xml", y2300, y2300));
  auto out = Copy(Context::Background(), c.request(true));
  ASSERT_FALSE(out.Err) << out.Err->Message();
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Valid) << (r.Issues.empty() ? "" : r.Issues[0].Problem);
  for (const auto& root : c.roots) {
    EXPECT_EQ(platform::Lstat(root / "A001/A001.xml")->mtime, y2300);
    auto gens = mhl::testing_support::GenerationFiles(root / "A001");
    ASSERT_EQ(gens.size(), 1u);
    const std::string text = ReadText(gens[0]);
    EXPECT_NE(text.find("lastmodificationdate=\"2300-01-01T00:00:00+00:00\">A001.xml</path>"),
              std::string::npos)
        << text;
    // Verifying the written history shows that the hashes recorded for the late-dated file match
    // the copy.
    auto v = mhl::verifyHistory(Context::Background(), root / "A001", nullptr);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_TRUE(v->Valid) << mhl::ToJSON(*v, 2);
  }
}

TEST(Copy, StalePartialFilesAreRemovedAndAPlantedLinkIsNeverWrittenThrough) {
  card c;
  // A leftover partial file on the first destination is removed and counted, and does not fail
  // anything.
  WriteText(c.roots[0] / "A001/CLIPS/old.mov.tallyvane-partial", "left by a crash");
  WriteText(c.tmp / "precious.txt", "untouched");
  fs::create_directories(c.roots[1] / "A001");
  const fs::path planted = c.roots[1] / "A001/A001.xml.tallyvane-partial";
  // A link sits where the second destination's partial for A001.xml would be created. Opening
  // fails with "file exists" instead of writing through the link.
  fs::create_symlink(c.tmp / "precious.txt", planted);
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_EQ(r.Destinations[0].RemovedPartials, 1);
  EXPECT_FALSE(fs::exists(c.roots[0] / "A001/CLIPS/old.mov.tallyvane-partial"));
  EXPECT_TRUE(r.Destinations[0].Failed == 0);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], (Issue{"A001/A001.xml", c.roots[1].string(),
                                "open " + planted.string() + ": file exists"}));
  // The link, its target and its content are unchanged, and the final file is not created there.
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(fs::read_symlink(planted), c.tmp / "precious.txt");
  EXPECT_EQ(ReadText(c.tmp / "precious.txt"), "untouched");
  EXPECT_FALSE(fs::exists(c.roots[1] / "A001/A001.xml"));
}

// The names below a folder, recursively, with what each is.
std::vector<std::string> treeOf(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // Links get a trailing "@". The list is sorted so comparisons do not depend on directory
    // order.
    out.push_back(fs::relative(e.path(), folder).string() + (e.is_symlink() ? "@" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Copy, ALinkInsideADestinationFailsWhatLiesBeyondItAndIsNeverCountedAsPresent) {
  struct Case {
    const char* name;
    const char* linkAt;  // below the first destination
    const char* target;  // below the temporary folder
    int failed;          // folders and files that fail on the first destination
  };
  // The failed count is the linked folder plus everything below it. CLIPS and its two clips make
  // 3, and A001 with CLIPS and three files makes 5.
  for (const Case& k : {Case{"a subfolder leads into the source", "A001/CLIPS", "A001/CLIPS", 3},
                        Case{"the top folder leads into a folder of the source", "A001", "A001/CLIPS", 5},
                        Case{"a subfolder leads elsewhere", "A001/CLIPS", "elsewhere", 3}}) {
    SCOPED_TRACE(k.name);
    card c;
    fs::create_directories(c.tmp / "elsewhere");
    const auto cardBefore = treeOf(c.src);
    const fs::path link = c.roots[0] / k.linkAt;
    fs::create_directories(link.parent_path());
    fs::create_symlink(c.tmp / k.target, link);
    auto out = Copy(Context::Background(), c.request(true));
    ASSERT_FALSE(out.Err) << out.Err->Message();
    const Result& r = *out.Result;
    EXPECT_FALSE(r.Valid);
    const auto& d1 = r.Destinations[0];
    EXPECT_EQ(d1.AlreadyThere, 0);
    EXPECT_EQ(d1.Failed, k.failed);
    // One file (A001.xml) still verifies when only CLIPS is a link, and none does when A001 is.
    EXPECT_EQ(d1.Verified, 3 - (k.failed == 5 ? 3 : 2));
    EXPECT_TRUE(d1.MHLGeneration.empty());
    EXPECT_EQ(d1.MHLNotWritten.size(), 1u);
    int linkIssues = 0;
    for (const auto& i : r.Issues) {
      if (i.Destination != c.roots[0].string()) continue;
      // Each failure on the first destination names the link path in the same words, so the count
      // of such issues equals failed.
      if (i.Problem == link.string() + " is a symbolic link; nothing is written through links") {
        ++linkIssues;
      }
    }
    EXPECT_EQ(linkIssues, k.failed);
    // The card is compared as a tree, so a write through a link into the source would show up
    // here.
    EXPECT_EQ(treeOf(c.src), cardBefore);
    EXPECT_TRUE(fs::is_empty(c.tmp / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(link));
    const auto& d2 = r.Destinations[1];
    EXPECT_EQ(d2.Verified, 3);
    EXPECT_EQ(d2.Failed, 0);
    EXPECT_EQ(d2.MHLGeneration.size(), 1u);
  }
}

TEST(Copy, CopyingACardWithItsOwnHistoryAgainContinuesTheHistoryOnTheDestination) {
  card c;
  // The card gets its own history first, so the copies continue that history rather than starting
  // a new one.
  auto made = mhl::Create(Context::Background(), c.src, mhl::CreateOptions{});
  ASSERT_TRUE(made) << made.error().Message();
  const std::string cardChain = ReadText(c.src / "ascmhl/ascmhl_chain.xml");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto out = Copy(Context::Background(), c.request(true));
    ASSERT_FALSE(out.Err) << out.Err->Message();
    const Result& r = *out.Result;
    EXPECT_TRUE(r.Valid) << (r.Issues.empty() ? "" : r.Issues[0].Problem);
    for (size_t d = 0; d < 2; ++d) {
      const auto& dr = r.Destinations[d];
      // The expected count is 5. Sources that match the destination on the second run are already
      // there.
      EXPECT_EQ(dr.Verified, 5);  // three files and the card's two history files
      EXPECT_EQ(dr.AlreadyThere, run == 1 ? 0 : 5);
      ASSERT_EQ(dr.MHLGeneration.size(), 1u);
      EXPECT_TRUE(fs::path(dr.MHLGeneration[0]).filename().string().starts_with(
          run == 1 ? "0002_A001_" : "0003_A001_"));
      auto v = mhl::verifyHistory(Context::Background(), c.roots[d] / "A001", nullptr);
      ASSERT_TRUE(v) << v.error().Message();
      EXPECT_TRUE(v->Valid) << mhl::ToJSON(*v, 2);
      EXPECT_EQ(v->Generations.size(), static_cast<size_t>(run + 1));
    }
  }
  // Copying never writes into the card's own history.
  EXPECT_EQ(ReadText(c.src / "ascmhl/ascmhl_chain.xml"), cardChain);

  // A destination history that went its own way is not the card's.
  const fs::path chain = c.roots[0] / "A001/ascmhl/ascmhl_chain.xml";
  std::string other = ReadText(chain);
  // Three characters after the "<c4>c4" marker are replaced, so the destination chain no longer
  // matches the card's.
  other.replace(other.find("<c4>c4") + 6, 3, "zzz");
  WriteText(chain, other);
  auto out = Copy(Context::Background(), c.request(false));
  ASSERT_FALSE(out.Err);
  // The altered chain fails on that destination only and is left as written.
  EXPECT_EQ(out.Result->Destinations[0].Failed, 1);
  EXPECT_EQ(out.Result->Destinations[1].Failed, 0);
  EXPECT_EQ(ReadText(chain), other);
}

TEST(Copy, ANameAscMhlCannotHoldKeepsOnlyItsFoldersGenerationFromBeingWritten) {
  card c;
  // The name holds a control character. The file copies, but A001's history cannot record it.
  WriteText(c.src / "CLIPS/odd\x01name.mov", "odd");
  auto out = Copy(Context::Background(), c.request(true));
  ASSERT_FALSE(out.Err) << out.Err->Message();
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  for (size_t d = 0; d < 2; ++d) {
    const auto& dr = r.Destinations[d];
    EXPECT_EQ(dr.Verified, 4);  // the file itself is copied and verified
    EXPECT_TRUE(dr.MHLGeneration.empty());
    ASSERT_EQ(dr.MHLNotWritten.size(), 1u);
    EXPECT_EQ(dr.MHLNotWritten[0],
              "A001: ASC MHL was not written: cannot record \"CLIPS/odd\\x01name.mov\" in ASC "
              "MHL: file name holds a control character");
    EXPECT_FALSE(fs::exists(c.roots[d] / "A001/ascmhl"));
  }
}

TEST(Copy, AscMhlIsRecordedInEveryDestinationFromTheVerifiedHashes) {
  card c;
  WriteText(c.tmp / "single/sound.wav", "wave");
  // Two sources, so each destination gets two generations: one inside A001 and one at the root for
  // the loose file.
  auto req = c.request(true);
  req.Sources.push_back((c.tmp / "single/sound.wav").string());
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_TRUE(r.Valid) << (r.Issues.empty() ? "" : r.Issues[0].Problem);
  for (size_t d = 0; d < 2; ++d) {
    const auto& gens = r.Destinations[d].MHLGeneration;
    ASSERT_EQ(gens.size(), 2u);
    EXPECT_EQ(fs::path(gens[0]).parent_path(), c.roots[d] / "A001/ascmhl");
    EXPECT_EQ(fs::path(gens[1]).parent_path(), c.roots[d] / "ascmhl");
    for (const auto& g : gens) {
      const std::string text = ReadText(g);
      mhl::testing_support::ExpectValidAgainstSchema(text, "ASCMHL.xsd");
      EXPECT_NE(text.find("<xxh128 action=\"original\""), std::string::npos) << text;
      EXPECT_NE(text.find("<md5 action=\"original\""), std::string::npos);
    }
    // The xxh128 of the large clip appears in A001's generation, taken from the verified copy.
    EXPECT_NE(ReadText(gens[0]).find(hash::HashString("xxh128", patternBytes(5 << 20, 2))),
              std::string::npos);
    auto v = mhl::verifyHistory(Context::Background(), c.roots[d] / "A001", nullptr);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_TRUE(v->Valid) << mhl::ToJSON(*v, 2);
    EXPECT_EQ(v->VerifiedFiles, 3);
  }
}

TEST(Copy, AFolderThatCannotBeCreatedKeepsOnlyItsOwnGenerationFromBeingWritten) {
  card c;
  WriteText(c.tmp / "single/sound.wav", "wave");
  // A plain file stands where CLIPS must be created on the second destination, so that folder and
  // both clips in it fail.
  WriteText(c.roots[1] / "A001/CLIPS", "a file where the folder belongs");
  auto req = c.request(true);
  req.Sources.push_back((c.tmp / "single/sound.wav").string());
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  const auto& dr = r.Destinations[1];
  EXPECT_EQ(dr.Failed, 3);  // the folder and both files inside it
  EXPECT_EQ(dr.MHLGeneration.size(), 1u);
  // The loose file's root generation is still written, and only A001's is withheld.
  EXPECT_EQ(fs::path(dr.MHLGeneration[0]).parent_path(), c.roots[1] / "ascmhl");
  ASSERT_EQ(dr.MHLNotWritten.size(), 1u);
  EXPECT_EQ(dr.MHLNotWritten[0],
            "A001: ASC MHL was not written because 3 file(s) in this folder failed, could not be "
            "read, or were not overwritten");
  EXPECT_EQ(r.Destinations[0].MHLGeneration.size(), 2u);
  // Issues come out sorted by path.
  for (size_t i = 1; i < r.Issues.size(); ++i) EXPECT_LE(r.Issues[i - 1].Path, r.Issues[i].Path);
  // The folder's own failure, listed under "A001", sorts before every path below it.
  EXPECT_EQ(r.Issues.front().Path, "A001");
}

TEST(Copy, AFolderOfEmptyFoldersCopiesTheFoldersButIsNotValid) {
  TempDir tmp;
  fs::create_directories(tmp / "card/a/b");
  fs::create_directories(tmp / "d1");
  Request req;
  req.Sources = {(tmp / "card").string()};
  req.Destinations = {(tmp / "d1").string()};
  auto out = Copy(Context::Background(), req);
  ASSERT_FALSE(out.Err);
  // No files means nothing was verified, so the copy is not valid even without issues.
  EXPECT_EQ(out.Result->Files, 0);
  EXPECT_TRUE(out.Result->Issues.empty());
  EXPECT_FALSE(out.Result->Valid);
  EXPECT_TRUE(fs::is_directory(tmp / "d1/card/a/b"));
  // With no algorithms in the request, xxh64 is used.
  EXPECT_EQ(out.Result->Algorithms, std::vector<std::string>{"xxh64"});
}

TEST(Copy, ARefusedRequestGivesNoResult) {
  Request req;
  // An empty request is refused before any work, with no Result and a RequestError.
  auto out = Copy(Context::Background(), req);
  EXPECT_FALSE(out.Result);
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->Message(), "choose at least one source file or folder");
  EXPECT_TRUE(out.Err->As<RequestError>());
}

}  // namespace
}  // namespace tallyvane::transfer
