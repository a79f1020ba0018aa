/*
 * Tests Store::buildFromDisk on real temporary folders. They cover the order of progress phases,
 * hashes checked against external tools, and which files become findings. They also cover a file
 * that changes while read, many unreadable files, a vanished drive, cancellation and an unreadable
 * history. Several tests swap the store's fs() functions (open, stat, readDir, volumeOf) to inject
 * faults, then check that a failed build leaves the previous baseline byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "archive/store.h"
#include "archive/test_support.h"
#include "archive/texts.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh archive store and a footage root that the test creates by writing files
// into it.
struct BuildTest : ::testing::Test {
  testing::TempDir tmp;
  fs::path root = tmp / "footage";
  Store store = Store::Open((tmp / "archive").string(), {.By = "ann"}).value();

  // Creates the folder's directory inside the store so the build has somewhere to write; the root
  // itself is not created here.
  Folder NewFolder(std::string algorithm = "xxh64") {
    Folder f;
    f.ID = newID();
    f.Name = "n";
    f.Root = root.string();
    f.Algorithm = std::move(algorithm);
    f.Source = BaselineSource::Disk;
    fs::create_directories(store.folderDir(f.ID));
    return f;
  }
  // Reads the built baseline back through openBaseline, stopping at the closing line or at the
  // first error.
  std::vector<Entry> Entries(const Folder& f) {
    auto r = openBaseline(store.builtPath(f.ID));
    EXPECT_TRUE(r) << r.error().Message();
    std::vector<Entry> out;
    while (r) {
      auto e = r->peek();
      if (!e || *e == nullptr) break;
      out.push_back(**e);
      r->next();
    }
    return out;
  }
};

TEST_F(BuildTest, EmptyFolderReportsEachPhaseOnce) {
  fs::create_directories(root);
  Folder f = NewFolder();
  std::vector<std::string> phases;
  auto r = store.buildFromDisk(base::Context::Background(), f,
                               [&](Progress p) { phases.push_back(p.Phase); });
  ASSERT_TRUE(r) << r.error().Message();
  // With nothing to hash, each phase is reported exactly once, in order.
  EXPECT_EQ(phases, (std::vector<std::string>{"counting", "hashing", "done"}));
  EXPECT_EQ(r->Files, 0);
  EXPECT_EQ(r->Bytes, 0);
  EXPECT_TRUE(Entries(f).empty());
}

TEST_F(BuildTest, HashesAgreeWithXxhsumAndFindingsAreKept) {
  testing::WriteText(root / "a & b.mov", "hello world");
  testing::WriteText(root / "Day1/A001.mov", std::string(300000, 'x'));
  testing::WriteText(root / "Day1/a001.mov", "twin");
  testing::WriteText(root / "empty", "");
  testing::WriteText(root / "skip.tmp", "x");
  testing::WriteText(root / "Proxies/p.mov", "x");
  fs::create_symlink("/etc/passwd", root / "link");
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
  // A name that is not valid UTF-8 fails during the walk and is listed as unreadable.
  testing::WriteText(root / "bad\xff", "x");
  Folder f = NewFolder();
  // The pattern "proxies" still excludes the folder Proxies, as ExcludedFolders = 1 below shows.
  f.Exclude = {"*.tmp", "proxies"};
  auto r = store.buildFromDisk(base::Context::Background(), f, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  // Four entries: "a & b.mov", both case twins in Day1, and the empty file, which adds 0 to Bytes.
  EXPECT_EQ(r->Files, 4);
  EXPECT_EQ(r->Bytes, 11 + 300000 + 4);
  // Unreadable counts the pipe and the bad name, while the link, skip.tmp and Proxies are counted
  // in their own fields.
  EXPECT_EQ(r->Counts, (Counts{.Unreadable = 2, .Links = 1, .ExcludedFiles = 1,
                               .ExcludedFolders = 1}));
  // LeftOut keeps walk order: the bad name, then the link, then the pipe.
  ASSERT_EQ(r->LeftOut.size(), 3u);
  EXPECT_EQ(r->LeftOut[0].Path, "bad\xff");
  EXPECT_EQ(r->LeftOut[0].Detail, "Could not be read: file name is not valid UTF-8.");
  EXPECT_EQ(Text(r->LeftOut[1].Class), "link");
  EXPECT_EQ(r->LeftOut[2].Detail,
            "Not an ordinary file (a device or pipe), so it cannot be checked.");

  auto entries = Entries(f);
  ASSERT_EQ(entries.size(), 4u);
  std::vector<std::string> paths;
  for (const auto& e : entries) {
    paths.push_back(e.Path);
    EXPECT_EQ(e.Hash, testsupport::Digest({"xxhsum", "-H1", (root / e.Path).string()})) << e.Path;
    EXPECT_EQ(e.Size, static_cast<int64_t>(fs::file_size(root / e.Path)));
    EXPECT_GT(e.ModTime, 0);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"a & b.mov", "Day1/A001.mov", "Day1/a001.mov",
                                             "empty"}));
  EXPECT_EQ(verifyBaseline(store.builtPath(f.ID)).value().Header.Source, BaselineSource::Disk);
}

TEST_F(BuildTest, OtherAlgorithmsAgreeWithTheirTools) {
  testing::WriteText(root / "clip.mov", std::string(70000, 'q'));
  for (auto [alg, tool] : {std::pair{"sha512", "sha512sum"}, {"md5", "md5sum"}}) {
    Folder f = NewFolder(alg);
    ASSERT_TRUE(store.buildFromDisk(base::Context::Background(), f, nullptr));
    EXPECT_EQ(Entries(f).at(0).Hash, testsupport::Digest({tool, (root / "clip.mov").string()}))
        << alg;
  }
}

// A reader that lets a test act between the reads of a file.
class hookedReader : public fileReader {
 public:
  // onRead runs once, before the first read reaches the inner reader; std::exchange empties it so
  // later reads go straight through.
  hookedReader(std::unique_ptr<fileReader> inner, std::function<void()> onRead)
      : inner_(std::move(inner)), onRead_(std::move(onRead)) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override {
    if (onRead_) std::exchange(onRead_, nullptr)();
    return inner_->Read(buf);
  }
  base::Result<platform::FileInfo> Stat() override { return inner_->Stat(); }
  base::Status Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<fileReader> inner_;
  std::function<void()> onRead_;
};

TEST_F(BuildTest, AFileChangedWhileReadIsLeftOut) {
  testing::WriteText(root / "growing.mov", "abc");
  testing::WriteText(root / "steady.mov", "abc");
  Folder f = NewFolder();
  store.fs().open = [&](const std::string& path, int kind)
      -> base::Result<std::unique_ptr<fileReader>> {
    auto inner = openForCheck(path, kind);
    if (!inner) return inner;
    std::function<void()> grow;
    // Only growing.mov gets a hook. The hook rewrites the file to six bytes after it was opened,
    // so the hashing pass sees it change mid-read.
    if (path.ends_with("growing.mov")) {
      grow = [path] { testing::WriteText(path, "abcdef"); };
    }
    return std::make_unique<hookedReader>(std::move(*inner), std::move(grow));
  };
  auto r = store.buildFromDisk(base::Context::Background(), f, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  // Only steady.mov is written; the changed file is listed as a finding and does not fail the
  // build.
  EXPECT_EQ(r->Files, 1);
  ASSERT_EQ(r->LeftOut.size(), 1u);
  EXPECT_EQ(r->LeftOut[0].Path, "growing.mov");
  EXPECT_EQ(r->LeftOut[0].Detail,
            "Could not be read: it changed while it was being read. It is not in the record yet.");
}

TEST_F(BuildTest, LeftOutKeepsTheFirstThousand) {
  Folder f = NewFolder();
  f.Root = "/r";
  store.fs().readDir = [](const std::string&) -> base::Result<std::vector<dirEntry>> {
    std::vector<dirEntry> out;
    // Each of the 1500 entries fails lstat with EACCES. Numbering from 10000 gives every name five
    // digits, so name order matches number order.
    for (int i = 0; i < 1500; ++i) {
      std::string name = "f" + std::to_string(10000 + i);
      out.push_back({name, base::Fail(base::MakePathError("lstat", "/r/" + name, EACCES))});
    }
    return out;
  };
  auto r = store.buildFromDisk(base::Context::Background(), f, nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Counts.Unreadable, 1500);
  ASSERT_EQ(r->LeftOut.size(), 1000u);
  // The first 1000 in walk order are kept, f10000 through f10999, while the count covers all 1500.
  EXPECT_EQ(r->LeftOut.front().Path, "f10000");
  EXPECT_EQ(r->LeftOut.back().Path, "f10999");
  EXPECT_EQ(r->LeftOut.front().Detail, "Could not be read: access is denied.");
  EXPECT_EQ(buildMessage(BaselineSource::Disk, r->Files, r->Bytes, r->Counts),
            "Baseline of 0 files (0 bytes) hashed from the files on disk. 1,500 files could not "
            "be read; they are not in the record yet.");
}

TEST_F(BuildTest, AVanishedDriveFailsTheBuildAndKeepsTheOldBaseline) {
  testing::WriteText(root / "a.mov", "abc");
  testing::WriteText(root / "b.mov", "abc");
  Folder f = NewFolder();
  ASSERT_TRUE(store.buildFromDisk(base::Context::Background(), f, nullptr));
  const std::string path = store.builtPath(f.ID);
  const std::string before = testing::ReadText(path);
  // The drive goes away as the second file is opened.
  auto realStat = store.fs().stat;
  bool gone = false;
  // Once gone is set, every stat fails with ENODEV, so the root check in judgeRead finds a
  // problem.
  store.fs().stat = [&](const std::string& p) -> base::Result<platform::FileInfo> {
    if (gone) return base::Fail(base::MakePathError("stat", p, ENODEV));
    return realStat(p);
  };
  store.fs().open = [&](const std::string& p, int kind) -> base::Result<std::unique_ptr<fileReader>> {
    // Opening b.mov marks the drive gone and fails. With volumeOf giving nothing, the failure
    // becomes ErrFolderGone and the build stops.
    if (p.ends_with("b.mov")) {
      gone = true;
      return base::Fail(base::MakePathError("open", p, ENODEV));
    }
    return openForCheck(p, kind);
  };
  store.fs().volumeOf = [](const std::string&) { return std::nullopt; };
  auto r = store.buildFromDisk(base::Context::Background(), f, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "the drive was disconnected while the baseline was being built; nothing was saved: "
            "the watched folder disappeared during the check");
  // The failed build leaves the earlier baseline untouched.
  EXPECT_EQ(testing::ReadText(path), before);
}

TEST_F(BuildTest, CancellingDuringHashingSavesNothing) {
  testing::WriteText(root / "a.mov", std::string(100000, 'a'));
  Folder f = NewFolder();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto r = store.buildFromDisk(ctx, f, [&, cancel = cancel](Progress p) {
    // Cancels as soon as hashing begins, so hashing a.mov fails with the context's error.
    if (p.Phase == "hashing") cancel();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "building the baseline was cancelled; nothing was saved: context canceled");
  // There was no earlier build, so nothing exists at the baseline path afterwards.
  EXPECT_FALSE(fs::exists(store.builtPath(f.ID)));
}

TEST_F(BuildTest, AHistoryThatCannotBeReadStopsEitherBuildAndKeepsTheOldBaseline) {
  testing::WriteText(root / "a.mov", "abc");
  Folder f = NewFolder();
  ASSERT_TRUE(store.buildFromDisk(base::Context::Background(), f, nullptr));
  const std::string path = store.builtPath(f.ID);
  const std::string before = testing::ReadText(path);
  // Not missing, but not readable either: starting again from seq 0 would
  // apply every decision already in the baseline a second time.
  fs::create_directory(store.folderDir(f.ID) + "/history.jsonl");
  std::vector<std::string> phases;
  auto progress = [&](Progress p) { phases.push_back(p.Phase); };
  auto disk = store.buildFromDisk(base::Context::Background(), f, progress);
  ASSERT_FALSE(disk);
  // A directory in place of the history file gives EISDIR from both builds, passed through with
  // its errno intact.
  EXPECT_EQ(disk.error().Errno(), EISDIR) << disk.error().Message();
  auto mhl = store.buildFromMHL(base::Context::Background(), f, progress);
  ASSERT_FALSE(mhl);
  EXPECT_EQ(mhl.error().Errno(), EISDIR) << mhl.error().Message();
  EXPECT_TRUE(phases.empty()) << "nothing was read before the history";
  EXPECT_EQ(testing::ReadText(path), before);
}

TEST(Progress, RemainingNeedsASecondAndBytesWithinTheTotal) {
  std::vector<Progress> seen;
  progressTracker t([&](Progress p) { seen.push_back(p); }, "hashing");
  t.p().BytesTotal = 10;
  // Bytes done may exceed the total; the report shows 20 of 10 instead of clamping.
  t.addBytes(20);
  t.emit();
  ASSERT_FALSE(seen.empty());
  // Reported at once, Remaining is -1.
  EXPECT_EQ(seen.back().Remaining, -1);
  EXPECT_EQ(seen.back().BytesDone, 20);
  t.fileDone();
  EXPECT_EQ(t.p().FilesTotal, 1) << "the total is raised to the files done";
  base::JsonWriter w;
  WriteJson(w, seen.back());
  // The JSON keeps this key order and prints bytesDone past bytesTotal as it stands.
  EXPECT_TRUE(w.str().starts_with(R"({"phase":"hashing","filesDone":0,"filesTotal":0,)"
                                  R"("bytesDone":20,"bytesTotal":10,"bytesPerSecond":)"))
      << w.str();
}

}  // namespace
}  // namespace tallyvane::archive
