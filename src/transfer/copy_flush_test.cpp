#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "transfer/copy.h"
#include "transfer/copy_testing.h"
#include "transfer/flush.h"
#include "transfer/partial.h"
#include "transfer/pipeline.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;
using base::Context;

// Five small files of one card and two empty destinations on one file
// system, whose flush may stand in for every copy's own.
struct clipsOnOneFileSystem {
  TempDir tmp;
  std::vector<fs::path> roots{tmp / "d1", tmp / "d2"};
  clipsOnOneFileSystem() {
    for (int i = 1; i <= 5; ++i) {
      WriteText(tmp / "card" / ("clip" + std::to_string(i) + ".mov"), patternBytes(10000, i));
    }
    for (const auto& r : roots) fs::create_directories(r);
  }
  bool shared() const {
    auto root = platform::OpenFolder(roots[0]);
    return root && platform::FileSystemSyncCoversFiles(*root);
  }
  Request request() const {
    Request req;
    req.Sources = {(tmp / "card").string()};
    for (const auto& r : roots) req.Destinations.push_back(r.string());
    return req;
  }
  fs::path partial(size_t dest, int clip) const {
    return roots[dest] / "card" / ("clip" + std::to_string(clip) + ".mov.tallyvane-partial");
  }
};

// Makes the copy of `clip` on `dest` a failingOwnFlush.
void failOwnFlushOf(const clipsOnOneFileSystem& c, size_t dest, int clip) {
  auto real = openPartialFile;
  const fs::path target = c.partial(dest, clip);
  openPartialFile = [real, target](const partialSpot& s) -> base::Result<openedPartial> {
    auto f = real(s);
    if (!f || s.path != target) return f;
    const platform::File* file = f->file->handle();
    f->file = std::make_unique<failingOwnFlush>(std::move(f->file), file);
    return f;
  };
}

void expectOnlyFailed(const CopyOutcome& out, const clipsOnOneFileSystem& c,
                      const std::string& path) {
  ASSERT_FALSE(out.Err);
  const Result& r = *out.Result;
  EXPECT_FALSE(r.Valid);
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0],
            (Issue{path, c.roots[0].string(), "flush failed: input/output error"}));
  EXPECT_EQ(r.Destinations[0].Verified, 4);
  EXPECT_EQ(r.Destinations[0].Failed, 1);
  EXPECT_EQ(r.Destinations[1].Verified, 5);
  EXPECT_FALSE(fs::exists(c.roots[0] / path));
  EXPECT_EQ(ReadText(c.roots[1] / path), ReadText(c.tmp / path));
}

// A flush of the file system that fails says nothing of which copy it
// failed for: every copy it was to cover is then flushed on its own, and
// only the one whose own flush fails is failed.
TEST(CopyFlush, AFailedFileSystemFlushFailsOnlyTheCopiesWhoseOwnFlushFails) {
  clipsOnOneFileSystem c;
  if (!c.shared()) GTEST_SKIP() << "the file system's flush does not cover its files here";
  restoreOnExit guardOpen(openPartialFile);
  countedFileSystemSync counted(/*failing=*/1 << 30);
  failOwnFlushOf(c, 0, 2);
  ASSERT_NO_FATAL_FAILURE(expectOnlyFailed(Copy(Context::Background(), c.request()), c,
                                           "card/clip2.mov"));
  EXPECT_GT(counted.calls.load(), 0);
}

// Where the file system's flush goes through, it stands in for the flush of
// every copy it covers; the copies are read back and in place as ever.
TEST(CopyFlush, CopiesOnOneFileSystemShareItsFlushes) {
  clipsOnOneFileSystem c;
  if (!c.shared()) GTEST_SKIP() << "the file system's flush does not cover its files here";
  countedFileSystemSync counted;
  auto out = Copy(Context::Background(), c.request());
  ASSERT_FALSE(out.Err);
  EXPECT_TRUE(out.Result->Valid);
  for (const auto& d : out.Result->Destinations) EXPECT_EQ(d.Verified, 5);
  // One flush of the file system covers every copy of the batch, on both
  // destinations.
  EXPECT_EQ(counted.calls.load(), 1);
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "card/clip" + std::to_string(i) + ".mov";
    for (const auto& root : c.roots) EXPECT_EQ(ReadText(root / name), ReadText(c.tmp / name));
  }
}

}  // namespace
}  // namespace tallyvane::transfer
