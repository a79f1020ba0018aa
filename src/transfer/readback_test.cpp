/*
 * Tests for verifyDestinations and readBack. A fixture copies one patterned source file to two
 * destination roots through copyPipeline. Each test then disturbs one destination with a
 * pre-existing file, a flipped byte, a late write, a failing open hook, a failed copy or a
 * cancelled context, and checks each verdict, the files left on disk and the progress credited.
 * copy() must run before verify(), because verify() reads the partial paths from the copiedFile
 * that copy() returned. Swapped hooks are put back through restoreOnExit or by reassigning the
 * saved value.
 */
#include "transfer/readback.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "transfer/copy_testing.h"
#include "transfer/partial.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

// Copies one file to two destinations through the pipeline and leaves the
// read-back to the test.
struct copied2 : twoRoots {
  std::vector<hash::Algorithm> algs;
  copyPipeline pipeline;
  recordingProgress progress{2};
  fileJob job;
  std::string bytes;

  // Defaults to xxh128 over 300000 bytes. The pipeline is built for two destinations, matching
  // twoRoots and recordingProgress{2}, and gets its own bufferPool.
  explicit copied2(std::vector<hash::Algorithm> a = {"xxh128"}, size_t size = 300000)
      : algs(a), pipeline(2, a, std::make_shared<bufferPool>()) {
    bytes = patternBytes(size, 3);
    WriteText(src / "A001.mov", bytes);
    job = jobFor(src / "A001.mov", roots, "A001.mov");
  }
  // A failed copy is reported with EXPECT, not ASSERT, so the test goes on with an empty
  // copiedFile instead of aborting inside a helper.
  copiedFile copy() {
    auto r = pipeline.copyFile(Context::Background(), job, progress);
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(copiedFile{});
  }
  // An error yields an empty vector, so callers that index it first need the size check that the
  // first test does with ASSERT_EQ.
  std::vector<verdict> verify(const copiedFile& c, const Context& ctx = Context::Background()) {
    auto r = verifyDestinations(ctx, pipeline, job, c, progress);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? std::move(*r) : std::vector<verdict>{};
  }
};

// On the normal path each destination's partial is moved to the final name and stamped with the
// source's modTime. rb is released, so none is handed back. Verified progress equals the file
// size, here 300000, and each destination counts exactly one finished file.
TEST(VerifyDestinations, MovesEveryMatchedCopyIntoPlaceAndCreditsTheBytes) {
  copied2 t;
  auto c = t.copy();
  auto v = t.verify(c);
  ASSERT_EQ(v.size(), 2u);
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_TRUE(v[d].matched);
    EXPECT_EQ(v[d].problem, "");
    EXPECT_FALSE(v[d].rb.has_value());
    EXPECT_EQ(v[d].values.at("xxh128"), digestOf("xxh128", t.bytes));
    EXPECT_EQ(v[d].info.size, static_cast<int64_t>(t.bytes.size()));
    EXPECT_EQ(v[d].info.mtime, t.job.modTime);
    EXPECT_EQ(ReadText(t.roots[d] / "A001.mov"), t.bytes);
    EXPECT_FALSE(fs::exists(t.roots[d] / "A001.mov.tallyvane-partial"));
    EXPECT_EQ(t.progress.verifiedOn(d), static_cast<int64_t>(t.bytes.size()));
    EXPECT_EQ(t.progress.finishedOn(d), 1);
  }
}

// The existing copy is pinned to 1'000'000'000 seconds so that its time can be told apart from the
// source's. SameVersion before and after shows the file was neither rewritten nor re-stamped.
TEST(VerifyDestinations, AnIdenticalFileAlreadyThereIsVerifiedAndLeftUntouched) {
  copied2 t;
  WriteText(t.roots[0] / "A001.mov", t.bytes);
  const platform::FileTime old{std::chrono::seconds(1'000'000'000)};
  ASSERT_TRUE(platform::SetTimes(t.roots[0] / "A001.mov", old, old));
  auto before = platform::Lstat(t.roots[0] / "A001.mov").value();
  auto c = t.copy();
  ASSERT_TRUE(c.outcomes[0].existing);
  auto v = t.verify(c);
  EXPECT_TRUE(v[0].matched);
  EXPECT_TRUE(v[0].existing);
  EXPECT_EQ(v[0].info.mtime, old);  // its own time, not the source's
  EXPECT_TRUE(platform::SameVersion(before, platform::Lstat(t.roots[0] / "A001.mov").value()));
  EXPECT_TRUE(v[1].matched);
  EXPECT_FALSE(v[1].existing);
}

// A differing regular file and a directory under the final name give different problems, and only
// the second names the path. Neither case writes over the item already there.
TEST(VerifyDestinations, ADifferentFileAlreadyThereIsNotOverwritten) {
  copied2 t;
  WriteText(t.roots[1] / "A001.mov", "someone else's clip");
  auto c = t.copy();
  auto v = t.verify(c);
  EXPECT_TRUE(v[0].matched);
  EXPECT_FALSE(v[1].matched);
  EXPECT_EQ(v[1].problem,
            "a different file with this name already exists; Tallyvane did not overwrite it");
  EXPECT_EQ(ReadText(t.roots[1] / "A001.mov"), "someone else's clip");

  // The same fixture is copied again, so the directory case runs on a fresh copiedFile with new
  // partials.
  fs::remove(t.roots[1] / "A001.mov");
  fs::create_directory(t.roots[1] / "A001.mov");
  auto v2 = t.verify(t.copy());
  EXPECT_EQ(v2[1].problem, "an item with this name already exists and cannot be read (" +
                               (t.roots[1] / "A001.mov").string() +
                               " is not a regular file); Tallyvane did not overwrite it");
}

// One byte at offset 1000 of destination 0's partial is flipped by XOR with 1. Both algorithms see
// the difference and are listed in the order given to the fixture.
TEST(VerifyDestinations, ACopyThatDiffersNamesEveryDifferingAlgorithmAndIsDeleted) {
  copied2 t({"md5", "xxh64"});
  auto c = t.copy();
  {
    std::fstream f(c.outcomes[0].partial, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1000);
    f.put(static_cast<char>(t.bytes[1000] ^ 1));
  }
  // The flip changed the times; give the copy the source's time back so
  // only the content differs.
  ASSERT_TRUE(platform::SetTimes(c.outcomes[0].partial, t.job.modTime, t.job.modTime));
  auto v = t.verify(c);
  EXPECT_FALSE(v[0].matched);
  EXPECT_EQ(v[0].problem, "copy does not match the source (md5, xxh64); the bad copy was deleted");
  EXPECT_FALSE(fs::exists(c.outcomes[0].partial));
  EXPECT_FALSE(fs::exists(t.roots[0] / "A001.mov"));
  EXPECT_TRUE(v[1].matched);
}

// A file written under the final name between copy and verify wins. The verified partial is
// deleted instead of being moved over it.
TEST(VerifyDestinations, AFileAppearingUnderTheFinalNameIsNeverReplaced) {
  copied2 t;
  auto c = t.copy();
  WriteText(t.roots[0] / "A001.mov", "appeared");
  auto v = t.verify(c);
  EXPECT_FALSE(v[0].matched);
  EXPECT_EQ(v[0].problem,
            "a file with this name appeared during the copy; nothing was overwritten");
  EXPECT_EQ(ReadText(t.roots[0] / "A001.mov"), "appeared");
  EXPECT_FALSE(fs::exists(c.outcomes[0].partial));
}

// Another copy of the same file, run into the same folder at the same
// time, moved its verified copy into place first: that file is the file,
// found there, and this copy's partial file goes.
TEST(VerifyDestinations, TheSameFileAppearingUnderTheFinalNameCountsAsAlreadyThere) {
  copied2 t;
  auto c = t.copy();
  WriteText(t.roots[0] / "A001.mov", t.bytes);
  auto before = platform::Lstat(t.roots[0] / "A001.mov").value();
  auto v = t.verify(c);
  EXPECT_TRUE(v[0].matched);
  EXPECT_TRUE(v[0].existing);
  EXPECT_EQ(v[0].problem, "");
  EXPECT_FALSE(v[0].rb.has_value());
  // SameFile shows that the verdict's info describes the file found under the final name, not the
  // deleted partial.
  EXPECT_TRUE(platform::SameFile(v[0].info, before));
  EXPECT_EQ(v[0].values.at("xxh128"), digestOf("xxh128", t.bytes));
  EXPECT_FALSE(fs::exists(c.outcomes[0].partial));
  EXPECT_TRUE(platform::SameVersion(before, platform::Lstat(t.roots[0] / "A001.mov").value()));
  EXPECT_TRUE(v[1].matched);
  EXPECT_FALSE(v[1].existing);
}

// onFinishVerify runs after each destination's read-back. Appending to destination 1's partial at
// that point has to be caught before the move, and the copy is then deleted rather than put in
// place.
TEST(VerifyDestinations, ACopyWrittenToAfterItsReadBackIsNotMovedIntoPlace) {
  copied2 t;
  auto c = t.copy();
  t.progress.onFinishVerify = [&](size_t d) {
    if (d == 1) std::ofstream(c.outcomes[1].partial, std::ios::app) << "late write";
  };
  auto v = t.verify(c);
  EXPECT_TRUE(v[0].matched);
  EXPECT_FALSE(v[1].matched);
  EXPECT_EQ(v[1].problem,
            "copy cannot be read back (file changed while it was read back); the unverified copy "
            "was deleted");
  EXPECT_FALSE(fs::exists(t.roots[1] / "A001.mov"));
  EXPECT_FALSE(fs::exists(c.outcomes[1].partial));
}

// Only opens under root 0 fail, with EIO, so one destination fails while the other still verifies.
// The guard restores the real openReadBack even if an assertion ends the test early.
TEST(VerifyDestinations, AReadBackThatCannotOpenDeletesTheUnverifiedCopy) {
  copied2 t;
  auto c = t.copy();
  restoreOnExit guard(openReadBack);
  auto real = openReadBack;
  openReadBack = [&](const platform::File& folder,
                     const fs::path& p) -> base::Result<safeio::VerifyFile> {
    if (p.parent_path() == t.roots[0])
      return base::Fail(base::MakePathError("open", p.string(), EIO));
    return real(folder, p);
  };
  auto v = t.verify(c);
  // The problem embeds the open error's text, so EIO appears as its strerror text, "input/output
  // error".
  EXPECT_EQ(v[0].problem, "copy cannot be read back (open " + c.outcomes[0].partial.string() +
                              ": input/output error); the unverified copy was deleted");
  EXPECT_FALSE(fs::exists(c.outcomes[0].partial));
  EXPECT_TRUE(v[1].matched);
  // A failed read-back still counts the file as finished for that destination, so totals add up.
  EXPECT_EQ(t.progress.finishedOn(0), 1);
}

// The partial is removed first, so the substituted copy problem leaves nothing behind on disk.
TEST(VerifyDestinations, ACopyProblemIsPassedOnAndItsShareCreditedAtOnce) {
  copied2 t;
  auto c = t.copy();
  removePartial(c.outcomes[1].partial);
  // This stands in for a copy that failed while writing. verify passes the problem text on
  // unchanged.
  c.outcomes[1] = destOutcome{"write failed: no space left on device", false, {}};
  auto v = t.verify(c);
  EXPECT_EQ(v[1].problem, "write failed: no space left on device");
  EXPECT_EQ(t.progress.finishedOn(1), 1);
  // The failed destination is finished at once, but none of its bytes count as verified.
  EXPECT_EQ(t.progress.verifiedOn(1), 0);
  EXPECT_TRUE(v[0].matched);
}

// Direct, cache-bypassing opens fail with EINVAL, while cached opens go to the default hook. Every
// destination still matches, is marked cached and keeps the cause in its note.
TEST(VerifyDestinations, AVolumeRefusingDirectReadsStillVerifiesThroughTheCache) {
  copied2 t;
  auto c = t.copy();
  safeio::VerifyHooks saved = safeio::VerifyIO();
  safeio::VerifyIO().openAt = [](const platform::File& dir, const std::string& name,
                                 const std::string& display,
                                 bool direct) -> base::Result<platform::OpenedFile> {
    if (direct) return base::Fail(base::MakePathError("open", display, EINVAL));
    return safeio::VerifyHooks::Defaults().openAt(dir, name, display, false);
  };
  auto v = t.verify(c);
  // Restored before the EXPECTs below, so a failing check cannot leave the hook swapped for later
  // tests.
  safeio::VerifyIO() = saved;
  for (const auto& one : v) {
    EXPECT_TRUE(one.matched);
    EXPECT_TRUE(one.cached);
    EXPECT_NE(one.note.find("invalid argument"), std::string::npos) << one.note;
  }
}

// The context is cancelled before verification starts. The whole call then fails with the
// context's error instead of giving per-destination verdicts, and no partial reaches its final
// name.
TEST(VerifyDestinations, CancellationReturnsTheContextsErrorAndMovesNothing) {
  copied2 t({"xxh64"}, 3 * kBlockSize);
  auto c = t.copy();
  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  auto r = verifyDestinations(ctx, t.pipeline, t.job, c, t.progress);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context canceled");
  for (const auto& root : t.roots) EXPECT_FALSE(fs::exists(root / "A001.mov"));
}

// All three digests are computed from one read of 5,000,000 bytes. The callback's byte counts sum
// to the file size.
TEST(ReadBack, HashesEveryAlgorithmInOnePass) {
  TempDir tmp;
  const std::string bytes = patternBytes(5'000'000);
  WriteText(tmp / "f", bytes);
  int64_t seen = 0;
  auto folder = platform::OpenFolder(tmp.path());
  ASSERT_TRUE(folder) << folder.error().Message();
  auto r = readBack(Context::Background(), *folder, tmp / "f", {"sha256", "xxh3", "blake3"},
                    [&](int64_t n) { seen += n; });
  ASSERT_TRUE(r) << r.error().Message();
  for (const char* a : {"sha256", "xxh3", "blake3"}) {
    EXPECT_EQ(r->digests.at(a), digestOf(a, bytes)) << a;
  }
  EXPECT_EQ(seen, 5'000'000);
  EXPECT_EQ(r->info.size, 5'000'000);
  // readBack hands its handle to the caller, who closes it; Close reports success.
  EXPECT_TRUE(r->rb.Close());
}

}  // namespace
}  // namespace tallyvane::transfer
