#include "transfer/flush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "transfer/copy_testing.h"
#include "transfer/partial.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;
using namespace transfer::testing;

// A destination root on a file system whose flush covers its files.
struct sharedRoot {
  TempDir tmp;
  destRoot root = std::make_shared<const platform::File>(platform::OpenFolder(tmp.path()).value());

  bool covers() const { return platform::FileSystemSyncCoversFiles(*root); }

  enum class writer { plain, ownFlushFails, noHandle };
  // An unflushed copy named `name` in the root, written with a few bytes.
  destOutcome copy(const std::string& name, writer kind = writer::plain) const {
    destOutcome o;
    o.folder = root;
    o.device = root->Stat().value().device;
    o.partial = tmp / name;
    auto opened = openPartialFile(partialSpot{root.get(), name, o.partial}).value();
    o.hold = opened.hold;
    auto f = std::move(opened.file);
    EXPECT_TRUE(f->Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("copy"), 4)));
    if (kind == writer::ownFlushFails) {
      const platform::File* file = f->handle();
      f = std::make_unique<failingOwnFlush>(std::move(f), file);
    } else if (kind == writer::noHandle) {
      f = std::make_unique<forwardingWriter>(std::move(f));
    }
    o.unflushed = std::move(f);
    return o;
  }
};

// An error a flush of the file system reports may belong to a copy written
// meanwhile that a later flush would not report again: once one failed,
// every later copy there is left to its own flush, even when the file
// system's flush would now go through.
TEST(SharedFlush, AfterAFileSystemFlushFailedEveryLaterCopyIsFlushedOnItsOwn) {
  sharedRoot r;
  if (!r.covers()) GTEST_SKIP() << "the file system's flush does not cover its files here";
  countedFileSystemSync counted(/*failing=*/1);
  sharedFlush flusher({r.root});

  destOutcome first = r.copy("first");
  auto left = flusher.flushTogether({{0, &first}});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(first.unflushed);
  flushPartial(first);
  EXPECT_EQ(first.problem, "");

  destOutcome later = r.copy("later", sharedRoot::writer::ownFlushFails);
  destOutcome fine = r.copy("fine");
  left = flusher.flushTogether({{0, &later}, {0, &fine}});
  ASSERT_EQ(left.size(), 2u);
  for (auto& [d, o] : left) flushPartial(*o);
  EXPECT_EQ(later.problem, "flush failed: input/output error");
  EXPECT_FALSE(fs::exists(r.tmp / "later"));
  EXPECT_EQ(fine.problem, "");
  EXPECT_EQ(ReadText(r.tmp / "fine"), "copy");
  EXPECT_EQ(counted.calls.load(), 1);
}

// Copies that share a flush are closed once it went through; a writer that
// hands out no file, or a copy in a folder on another device than its root,
// is left to its own flush.
TEST(SharedFlush, OnlyCopiesOnTheRootsFileSystemThroughAHandleShareItsFlush) {
  sharedRoot r;
  if (!r.covers()) GTEST_SKIP() << "the file system's flush does not cover its files here";
  countedFileSystemSync counted;
  sharedFlush flusher({r.root, nullptr});

  destOutcome shared = r.copy("shared");
  destOutcome noHandle = r.copy("nohandle", sharedRoot::writer::noHandle);
  destOutcome elsewhere = r.copy("elsewhere");
  elsewhere.device += 1;
  destOutcome noRoot = r.copy("noroot");

  EXPECT_TRUE(flusher.shares(0, shared));
  EXPECT_FALSE(flusher.shares(0, noHandle));
  EXPECT_FALSE(flusher.shares(0, elsewhere));
  EXPECT_FALSE(flusher.shares(1, noRoot));
  auto left = flusher.flushTogether({{0, &shared}});
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(shared.unflushed);
  EXPECT_EQ(shared.problem, "");
  EXPECT_EQ(counted.calls.load(), 1);
  for (destOutcome* o : {&noHandle, &elsewhere, &noRoot}) discardPartial(*o);
}

}  // namespace
}  // namespace tallyvane::transfer
