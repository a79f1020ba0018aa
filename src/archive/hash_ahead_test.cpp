/*
 * Checks that reading ahead with several tasks changes nothing the caller can see compared with a
 * run of one task. The fixture builds a tree of hundreds of small files mixed with entries of
 * every kind. Each test then compares one-task and many-task runs: the stored baseline, a check's
 * findings, summary and last progress report, the items handed over with their digests, and the
 * bytes counted. The task count is set on the store's file system before each hashAhead or check
 * is built, and workersFor reads it back from there.
 */
#include "archive/hash_ahead.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive/check_fixture.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;
using testsupport::CheckFixture;

struct HashAheadTest : CheckFixture {
  // Enough files in enough folders that the walk runs well ahead of the
  // file being handed over, with every kind of entry in between.
  void Tree() {
    // Six folders of 60 files give 360 files; with the folders and the odd entries below, a full
    // walk hands over more than 360 items, as the order test asserts.
    for (int d = 0; d < 6; ++d) {
      for (int i = 0; i < 60; ++i) {
        testing::WriteText(root / fmt::format("day{}/clip{:03}.mov", d, i),
                           fmt::format("clip {} of day {}", i, d));
      }
    }
    // An empty file hashes with no bytes read, so it adds nothing to BytesDone in either run.
    testing::WriteText(root / "day0/empty.mov", "");
    // Matches the "*.tmp" pattern the tests pass to Add, so the walk must leave it out whatever
    // the task count.
    testing::WriteText(root / "day1/skip.tmp", "excluded");
    // Two folders whose names differ only in case: both runs must hand their twins over in the
    // same order.
    testing::WriteText(root / "Day2/twin.mov", "upper");
    testing::WriteText(root / "day2/twin.mov", "lower");
    // Larger than one read of the cache-bypassing reader.
    testing::WriteText(root / "day3/large.mov", std::string(5 * 1024 * 1024 + 7, 'L'));
    // A relative link to day4/clip000.mov. The first pass of the edit loop removes that file, so
    // during the check this link points at nothing.
    fs::create_symlink("clip000.mov", root / "day4/link.mov");
    // A named pipe is not a plain file, and opening one for reading waits for a writer, so it must
    // pass through the walk the way a one-task run treats it.
    ASSERT_EQ(mkfifo((root / "day5/pipe").c_str(), 0600), 0);
  }

  // workersFor returns this count while no opener is staged, as the first test asserts.
  void Workers(int n) { store.fs().hashWorkers = n; }

  // What one check leaves behind for comparison: its summary, the text of its findings file, and
  // the last progress report.
  struct run {
    CheckSummary summary;
    std::string findings;
    Progress last;
  };
  // Checks the "Masters" folder with `workers` tasks, keeping only the last Progress callback. The
  // findings text is read only when the summary names a file.
  run CheckWith(int workers) {
    Workers(workers);
    run r;
    CheckOptions opt;
    opt.Progress = [&](Progress p) { r.last = p; };
    auto [s, err] = store.Check(base::Context::Background(), "Masters", opt);
    EXPECT_FALSE(err) << err->Message();
    r.summary = s;
    if (!s.FindingsFile.empty()) r.findings = testing::ReadText(Dir() + "/" + s.FindingsFile);
    return r;
  }
};

// Reading ahead changes nothing that is stored: the baseline, the findings
// and the check's record are what one file at a time gives.
TEST_F(HashAheadTest, StoredFilesMatchAOneAtATimeRun) {
  Tree();
  Add({"*.tmp"});
  Workers(1);
  // The baseline written with one task is the reference that every later rebuild must match byte
  // for byte.
  ASSERT_TRUE(store.buildFromDisk(base::Context::Background(), folder, nullptr));
  const std::string serial = testing::ReadText(BaselinePath());
  for (int workers : {2, 4, 7}) {
    Workers(workers);
    ASSERT_EQ(hashAhead::workersFor(store.fs()), workers);
    auto rebuilt = store.buildFromDisk(base::Context::Background(), folder, nullptr);
    ASSERT_TRUE(rebuilt) << rebuilt.error().Message();
    EXPECT_TRUE(testing::ReadText(BaselinePath()) == serial) << workers << " tasks";
  }

  // i runs 0, 7, …, 56, nine values. Each pass edits a file in day1, moves one from day2 to day5
  // and removes one from day4, so Changed, Moved and Missing each get nine.
  for (int i = 0; i < 60; i += 7) {
    testing::WriteText(root / fmt::format("day1/clip{:03}.mov", i), "edited");
    fs::rename(root / fmt::format("day2/clip{:03}.mov", i),
               root / fmt::format("day5/moved{:03}.mov", i));
    fs::remove(root / fmt::format("day4/clip{:03}.mov", i));
  }
  testing::WriteText(root / "day0/fresh.mov", "fresh");
  run one = CheckWith(1);
  run many = CheckWith(4);
  // These guards keep the comparisons below from passing between two checks that found nothing.
  EXPECT_GT(one.summary.Counts.Changed, 0);
  EXPECT_GT(one.summary.Counts.Moved, 0);
  EXPECT_GT(one.summary.Counts.Missing, 0);
  EXPECT_EQ(one.findings, many.findings);
  EXPECT_EQ(one.summary.Counts, many.summary.Counts);
  EXPECT_EQ(one.summary.Files, many.summary.Files);
  EXPECT_EQ(one.summary.Bytes, many.summary.Bytes);
  EXPECT_EQ(one.summary.Message, many.summary.Message);
  EXPECT_EQ(one.summary.Verdict, many.summary.Verdict);
  // Bytes are counted as each file is handed over rather than as it is read, so the final progress
  // must match the one-task run exactly.
  EXPECT_EQ(one.last.FilesDone, many.last.FilesDone);
  EXPECT_EQ(one.last.FilesTotal, many.last.FilesTotal);
  EXPECT_EQ(one.last.BytesDone, many.last.BytesDone);
  EXPECT_EQ(one.last.BytesTotal, many.last.BytesTotal);
}

// Items reach the caller in walk order, each file's hash with it, and an
// error from the caller stops the walk at that item however far the
// reading had gone.
TEST_F(HashAheadTest, HandsItemsOverInOrderAndStopsAtTheCallersError) {
  Tree();
  Add({"*.tmp"});
  excluder ex = newExcluder(folder.Exclude, folder.Unwatched);
  // Walks with `workers` tasks and returns each item's relative path, followed by its digest or
  // error text for files, together with the bytes counted; a `stopAt` of -1 never stops.
  auto visit = [&](int workers, int stopAt) {
    Workers(workers);
    progressTracker tracker(nullptr, "hashing");
    hashAhead ahead(store, base::Context::Background(), folder.Root, folder.Algorithm, tracker);
    std::vector<std::string> seen;
    auto st = ahead.walk(ex, [&](const walkItem& item) -> base::Status {
      // Failing before item number `stopAt` is recorded leaves exactly `stopAt` lines in `seen`.
      if (static_cast<int>(seen.size()) == stopAt) return base::Fail("stop here");
      std::string line = item.rel;
      if (item.kind == itemFile) {
        auto h = ahead.hash(item, folder.Algorithm);
        line += " " + (h ? h->digest : h.error().Message());
      }
      seen.push_back(line);
      return {};
    });
    if (stopAt < 0) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      EXPECT_FALSE(st);
    }
    return std::pair(seen, tracker.p().BytesDone);
  };
  const auto serial = visit(1, -1);
  ASSERT_GT(serial.first.size(), 360u);
  EXPECT_EQ(visit(4, -1), serial);
  // Four tasks stopped at item 100 must have handed over exactly the one-task run's first 100
  // lines, even though reading may have gone further.
  auto stopped = visit(4, 100);
  ASSERT_EQ(stopped.first.size(), 100u);
  EXPECT_TRUE(std::equal(stopped.first.begin(), stopped.first.end(), serial.first.begin()));
}

// A file asked for with another algorithm than the one read ahead is read
// again, and only that reading counts.
TEST_F(HashAheadTest, AnotherAlgorithmReadsTheFileAgain) {
  // Five bytes plus six bytes gives the 11 that BytesDone must show for every algorithm and task
  // count. A file read again counts instead of its read-ahead, never on top of it.
  testing::WriteText(root / "a.mov", "hello");
  testing::WriteText(root / "b.mov", "world!");
  Add();
  excluder ex = newExcluder(folder.Exclude, folder.Unwatched);
  auto digests = [&](int workers, const std::string& alg) {
    Workers(workers);
    progressTracker tracker(nullptr, "hashing");
    // Reads ahead with xxh64, so asking for sha256 makes every file be read again when it is
    // handed over.
    hashAhead ahead(store, base::Context::Background(), folder.Root, "xxh64", tracker);
    std::vector<std::string> out;
    auto st = ahead.walk(ex, [&](const walkItem& item) -> base::Status {
      auto h = ahead.hash(item, alg);
      if (!h) return std::unexpected(h.error());
      out.push_back(h->digest);
      return {};
    });
    EXPECT_TRUE(st);
    EXPECT_EQ(tracker.p().BytesDone, 11);
    return out;
  };
  EXPECT_EQ(digests(3, "sha256"), digests(1, "sha256"));
  EXPECT_EQ(digests(3, "xxh64"), digests(1, "xxh64"));
  // Guards against both algorithms quietly returning the read-ahead digests.
  EXPECT_NE(digests(3, "sha256"), digests(3, "xxh64"));
}

TEST_F(HashAheadTest, AStagedOpenerIsCalledOneFileAtATime) {
  store.fs().hashWorkers = 4;
  EXPECT_EQ(hashAhead::workersFor(store.fs()), 4);
  // Staging an opener, even one that only forwards to openForCheck, drops workersFor to 1.
  store.fs().open = [](const std::string& p, int kind) { return openForCheck(p, kind); };
  EXPECT_EQ(hashAhead::workersFor(store.fs()), 1);
}

}  // namespace
}  // namespace tallyvane::archive
