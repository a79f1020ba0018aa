/*
 * Tests for the walk of a copy source and for a listing's test against an existing destination
 * folder, each built on a fresh temporary folder. Most tests call walkSource and compare the
 * items, skipped entries, issues and counts it returns. Where the file system cannot produce a
 * case, such as an unreadable folder under root, a listing whose types disagree with the disk, or
 * a cancellation during a listing, a test swaps the replaceable readFolder for a wrapper. It
 * restores the saved function afterwards so later tests see the real listing.
 */
#include "transfer/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/testing.h"
#include "platform/test_mounts.h"
#include "transfer/test_volumes.h"

namespace tallyvane::transfer {
namespace {

namespace fs = std::filesystem;

// Renders each item's relative path with a trailing "/" for folders, so the source folder itself,
// whose rel is empty, shows as "/".
std::vector<std::string> Rels(const sourceListing& l) {
  std::vector<std::string> rels;
  for (const item& it : l.items) rels.push_back(it.dir ? it.rel + "/" : it.rel);
  return rels;
}

// Makes one folder fail to list, as an unreadable folder does for a user
// without rights (tests run as root, where permissions do not stop reads).
class UnreadableFolder {
 public:
  // saved_ is set before the body runs, so every path other than `folder` still reaches whichever
  // readFolder was in place at construction.
  explicit UnreadableFolder(fs::path folder) : saved_(readFolder) {
    // The lambda captures `this` and reads saved_ through it, so the object must outlive every
    // call; the destructor removes the lambda before that can fail.
    readFolder = [this, folder](const fs::path& p) -> base::Result<std::vector<FolderEntry>> {
      if (p == folder) return base::Fail(base::MakePathError("open", p.string(), EACCES));
      return saved_(p);
    };
  }
  // Puts back the function current at construction; when several of these are stacked, they must
  // end in reverse order.
  ~UnreadableFolder() { readFolder = saved_; }

 private:
  decltype(readFolder) saved_;
};

// Byte order puts '.' before uppercase before lowercase, and a folder's contents come right after
// it: "a/" and "a/z.wav" precede "a.txt" because "a" sorts before "a.txt". The ascmhl folder is
// walked like any other.
TEST(WalkSourceTest, FolderFirstThenEntriesInByteOrder) {
  testing::TempDir dir;
  fs::path src = dir / "A001";
  testing::WriteText(src / "b.mov", "bb");
  testing::WriteText(src / "B.mov", "B");
  testing::WriteText(src / "a" / "z.wav", "zzz");
  testing::WriteText(src / "a.txt", "a");
  fs::create_directories(src / "empty");
  testing::WriteText(src / ".hidden", "h");
  testing::WriteText(src / "ascmhl" / "0001.mhl", "m");

  auto l = walkSource(base::Context::Background(), src);
  ASSERT_TRUE(l.has_value()) << l.error().Message();
  EXPECT_FALSE(l->single);
  EXPECT_EQ(Rels(*l), (std::vector<std::string>{"/", ".hidden", "B.mov", "a/", "a/z.wav", "a.txt",
                                                "ascmhl/", "ascmhl/0001.mhl", "b.mov", "empty/"}));
  EXPECT_EQ(l->files, 6);
  // The six files are .hidden 1, B.mov 1, z.wav 3, a.txt 1, 0001.mhl 1 and b.mov 2, or 9 bytes;
  // folders add nothing.
  EXPECT_EQ(l->bytes, 1 + 1 + 3 + 1 + 1 + 2);
  EXPECT_TRUE(l->issues.empty());
  EXPECT_TRUE(l->skipped.empty());
  EXPECT_EQ(l->items[0].abs(), src);
  // Index 4 is "a/z.wav" in the order checked above; abs() joins the source with rel.
  EXPECT_EQ(l->items[4].abs(), src / "a" / "z.wav");
  EXPECT_EQ(l->items[4].size, 3);
  for (const item& it : l->items) EXPECT_EQ(it.srcRoot(), src);
}

TEST(WalkSourceTest, KeepsModificationTimes) {
  testing::TempDir dir;
  testing::WriteText(dir / "src" / "clip.mov", "x");
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(dir / "src" / "clip.mov", when);
  auto l = walkSource(base::Context::Background(), dir / "src");
  ASSERT_TRUE(l.has_value());
  // Index 1 is the file, since index 0 is the source folder. The expected value is the written
  // time converted to the system clock at nanosecond precision.
  EXPECT_EQ(l->items[1].modTime, std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                     std::chrono::file_clock::to_sys(when)));
}

TEST(WalkSourceTest, SingleFile) {
  testing::TempDir dir;
  testing::WriteText(dir / "clip.mov", "12345");
  auto l = walkSource(base::Context::Background(), dir / "clip.mov");
  ASSERT_TRUE(l.has_value());
  EXPECT_TRUE(l->single);
  ASSERT_EQ(l->items.size(), 1u);
  // A file source is one item with an empty rel, and its abs() is the source path itself.
  EXPECT_EQ(l->items[0].rel, "");
  EXPECT_EQ(l->items[0].abs(), dir / "clip.mov");
  EXPECT_EQ(l->items[0].size, 5);
  EXPECT_FALSE(l->items[0].dir);
  EXPECT_EQ(l->files, 1);
  EXPECT_EQ(l->bytes, 5);
}

TEST(WalkSourceTest, RefusesSourcesThatAreNeitherFileNorFolder) {
  testing::TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A link named as the source fails the walk instead of being followed, just like a pipe.
  for (const char* name : {"link", "pipe"}) {
    auto l = walkSource(base::Context::Background(), dir / name);
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error().Message(), (dir / name).string() + " is not a regular file or folder");
  }
  // A missing source fails with the lstat error text, not with an issue.
  auto missing = walkSource(base::Context::Background(), dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "lstat " + (dir / "missing").string() + ": no such file or directory");
}

TEST(WalkSourceTest, SkipsLinksSpecialFilesAndPartialCopies) {
  testing::TempDir dir;
  fs::path src = dir / "card";
  testing::WriteText(src / "clip.mov", "c");
  testing::WriteText(dir / "outside" / "secret", "s");
  fs::create_directory_symlink(dir / "outside", src / "dirlink");
  fs::create_symlink(src / "clip.mov", src / "filelink");
  ASSERT_EQ(mkfifo((src / "fifo").c_str(), 0600), 0);
  testing::WriteText(src / "sub" / "CLIP.MOV.TALLYVANE-PARTIAL", "p");
  testing::WriteText(src / "x.tallyvane-partial", "p");

  auto l = walkSource(base::Context::Background(), src);
  ASSERT_TRUE(l.has_value());
  // "sub/" stays as a folder although its only file is skipped. The linked "outside" folder is
  // never entered, so "secret" is absent.
  EXPECT_EQ(Rels(*l), (std::vector<std::string>{"/", "clip.mov", "sub/"}));
  // Skipped entries follow walk order. The partial suffix is matched in both upper and lower case.
  EXPECT_EQ(l->skipped, (std::vector<std::string>{
                            "dirlink (link or special file)",
                            "fifo (link or special file)",
                            "filelink (link or special file)",
                            "sub/CLIP.MOV.TALLYVANE-PARTIAL (unfinished Tallyvane copy)",
                            "x.tallyvane-partial (unfinished Tallyvane copy)",
                        }));
  EXPECT_EQ(l->files, 1);
}

// A killed run's temporary file, in the exact form its writer makes, is
// no file of the card; a user's file that looks like one is.
TEST(WalkSourceTest, SkipsTheProgramsTemporaryFilesButNotLookAlikes) {
  testing::TempDir dir;
  fs::path src = dir / "card";
  const std::string hex = "0123456789abcdef0123456789abcdef";
  // Only the exact form counts as the program's file: the prefix, 32 hex digits and ".tmp". A
  // non-hex tail, 31 digits, or a missing ".tmp" leaves a user's file that is copied.
  for (const std::string& name : std::vector<std::string>{
           ".tallyvane-manifest-" + hex + ".tmp", "sub/.tallyvane-" + hex + ".tmp",
           ".tallyvane-preflight-" + hex + ".tmp", ".tallyvane-manifest-notHex.tmp",
           ".tallyvane-manifest-" + hex.substr(1) + ".tmp", "sub/.tallyvane-output-" + hex + "0"}) {
    testing::WriteText(src / name, "x");
  }
  auto l = walkSource(base::Context::Background(), src);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(Rels(*l),
            (std::vector<std::string>{"/", ".tallyvane-manifest-" + hex.substr(1) + ".tmp",
                                      ".tallyvane-manifest-notHex.tmp", "sub/",
                                      "sub/.tallyvane-output-" + hex + "0"}));
  EXPECT_EQ(l->skipped, (std::vector<std::string>{
                            ".tallyvane-manifest-" + hex + ".tmp (unfinished Tallyvane file)",
                            ".tallyvane-preflight-" + hex + ".tmp (unfinished Tallyvane file)",
                            "sub/.tallyvane-" + hex + ".tmp (unfinished Tallyvane file)",
                        }));
  // A folder the copy made before, holding such a file, still is this card's.
  testing::WriteText(dir / "dest" / "sub" / (".tallyvane-" + hex + ".tmp"), "x");
  // This name is a file of the listing with the same rel and size, both 1 byte, so it matches as a
  // card file rather than being ignored.
  testing::WriteText(dir / "dest" / ".tallyvane-manifest-notHex.tmp", "x");
  EXPECT_TRUE(l->matches(dir / "dest"));
  // "42" is not the exact temporary form and the file is not in the listing, so the folder no
  // longer matches.
  testing::WriteText(dir / "dest" / ".tallyvane-preflight-42.tmp", "x");
  EXPECT_FALSE(l->matches(dir / "dest"));
}

TEST(WalkSourceTest, EntryThatChangedTypeSinceTheListingIsNotARegularFile) {
  testing::TempDir dir;
  fs::path src = dir / "card";
  fs::create_directories(src);
  ASSERT_EQ(mkfifo((src / "was-a-file").c_str(), 0600), 0);
  testing::WriteText(src / "was-a-folder", "now a file");
  // The fake listing reports a fifo as regular and a file as a folder, and gives no lstat info, so
  // the walk must look each name up itself.
  auto saved = readFolder;
  readFolder = [&](const fs::path& p) -> base::Result<std::vector<FolderEntry>> {
    if (p != src) return saved(p);
    return std::vector<FolderEntry>{{"was-a-file", fs::file_type::regular},
                                    {"was-a-folder", fs::file_type::directory}};
  };
  auto l = walkSource(base::Context::Background(), src);
  // Restored before any ASSERT can return early, so a failure does not leave the fake listing in
  // place for later tests.
  readFolder = saved;
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->skipped, (std::vector<std::string>{"was-a-file (not a regular file)",
                                                  "was-a-folder (not a regular file)"}));
  EXPECT_EQ(l->files, 0);
}

TEST(WalkSourceTest, VolumeRootSkipsWindowsSystemFoldersAtItsTopOnly) {
  testing::TempDir dir;
  fs::path card = dir / "card";
  testing::WriteText(card / "System Volume Information" / "IndexerVolumeGuid", "g");
  testing::WriteText(card / "$RECYCLE.BIN" / "x", "x");
  testing::WriteText(card / "DCIM" / "$RECYCLE.BIN" / "y", "y");
  testing::WriteText(card / "DCIM" / "System Volume Information" / "z", "z");
  testvolumes::FakeVolumes volumes;
  // Mounting the card folder as a fake volume makes it a volume root, which is what turns on the
  // Windows system folder rule.
  volumes.Mount(card, "CARD");

  auto l = walkSource(base::Context::Background(), card);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->skipped, (std::vector<std::string>{
                            "$RECYCLE.BIN (Windows system folder at the drive root)",
                            "System Volume Information (Windows system folder at the drive root)",
                        }));
  // The same names one level down are ordinary folders and are copied with their contents.
  EXPECT_EQ(Rels(*l), (std::vector<std::string>{
                          "/", "DCIM/", "DCIM/$RECYCLE.BIN/", "DCIM/$RECYCLE.BIN/y",
                          "DCIM/System Volume Information/", "DCIM/System Volume Information/z"}));

  // The same folders in a source that is no volume root are copied.
  auto folder = walkSource(base::Context::Background(), card / "DCIM");
  // Walking DCIM directly makes it the source, which is no volume root, so nothing is skipped.
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->skipped.empty());
}

TEST(WalkSourceTest, UnreadableSubfolderIsOneIssueAndTheRestIsPlanned) {
  testing::TempDir dir;
  fs::path src = dir / "card";
  testing::WriteText(src / "a.mov", "a");
  testing::WriteText(src / "locked" / "inside.mov", "i");
  testing::WriteText(src / "z.mov", "z");
  // Listing "locked" fails with EACCES, while the other folders are listed for real.
  UnreadableFolder locked(src / "locked");

  auto l = walkSource(base::Context::Background(), src);
  ASSERT_TRUE(l.has_value());
  // The unreadable folder is still an item, but nothing below it is. The walk goes on to z.mov
  // after the failure.
  EXPECT_EQ(Rels(*l), (std::vector<std::string>{"/", "a.mov", "locked/", "z.mov"}));
  ASSERT_EQ(l->issues.size(), 1u);
  EXPECT_EQ(l->issues[0].Path, "locked");
  EXPECT_EQ(l->issues[0].Destination, "");
  EXPECT_EQ(l->issues[0].Problem, "cannot be read, so it was not copied: open " +
                                      (src / "locked").string() + ": permission denied");
  EXPECT_EQ(l->unreadable, 1);
  // Only a.mov and z.mov count; inside.mov was never seen.
  EXPECT_EQ(l->files, 2);
}

TEST(WalkSourceTest, UnreadableSourceFolderIsAnIssueWithAnEmptyPath) {
  testing::TempDir dir;
  fs::create_directories(dir / "card");
  UnreadableFolder locked(dir / "card");
  auto l = walkSource(base::Context::Background(), dir / "card");
  ASSERT_TRUE(l.has_value());
  // The source folder stays an item even when its own listing fails, and the issue's empty Path
  // names the source itself.
  EXPECT_EQ(Rels(*l), std::vector<std::string>{"/"});
  ASSERT_EQ(l->issues.size(), 1u);
  EXPECT_EQ(l->issues[0].Path, "");
  EXPECT_EQ(l->unreadable, 1);
}

TEST(WalkSourceTest, NamesThatAreNotUTF8AreIssuesNotCopies) {
  testing::TempDir dir;
  fs::path src = dir / "card";
  testing::WriteText(src / "ok.mov", "ok");
  testing::WriteText(src / "bad\xff.mov", "bad");
  fs::create_directory_symlink(src, src / "link\xfe");
  auto l = walkSource(base::Context::Background(), src);
  ASSERT_TRUE(l.has_value());
  // Neither the non-UTF-8 file nor the link is an item, but for different reasons.
  EXPECT_EQ(Rels(*l), (std::vector<std::string>{"/", "ok.mov"}));
  ASSERT_EQ(l->issues.size(), 1u);
  EXPECT_EQ(l->issues[0].Path, "bad\xff.mov");  // the exact name; the plan quotes it
  EXPECT_EQ(l->issues[0].Problem, "file name is not valid UTF-8");
  EXPECT_EQ(l->unreadable, 1);
  // The link is reported as skipped, not as an issue, so `unreadable` counts only the file.
  EXPECT_EQ(l->skipped, std::vector<std::string>{"link\xef\xbf\xbd (link or special file)"});
}

TEST(WalkSourceTest, DoesNotEnterAnotherMountedFileSystem) {
  testing::TempDir dir;
  fs::path src = dir / "card";
  testing::WriteText(src / "a.mov", "a");
  fs::create_directories(src / "mnt");
  auto [mount, why] = platform::testmounts::Tmpfs(src / "mnt", 1 << 20);
  // Making a tmpfs mount may be refused; the test is then skipped with the reason rather than
  // failed.
  if (!mount) GTEST_SKIP() << why;
  testing::WriteText(src / "mnt" / "other.mov", "o");

  auto l = walkSource(base::Context::Background(), src);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(Rels(*l), (std::vector<std::string>{"/", "a.mov"}));
  // A mount point inside the source is skipped with the same reason as a link, and its contents
  // are never listed.
  EXPECT_EQ(l->skipped, std::vector<std::string>{"mnt (link or special file)"});
}

TEST(WalkSourceTest, StopsWhenCancelled) {
  testing::TempDir dir;
  testing::WriteText(dir / "card" / "a.mov", "a");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Cancelled before the walk starts, so the result is the cancel error, not a partial listing.
  cancel();
  auto l = walkSource(ctx, dir / "card");
  ASSERT_FALSE(l.has_value());
  EXPECT_TRUE(l.error().Is(base::ErrCanceled()));
}

TEST(WalkSourceTest, CancellationInTheMiddleStopsBeforeTheNextFolder) {
  testing::TempDir dir;
  testing::WriteText(dir / "card" / "A" / "a.mov", "a");
  testing::WriteText(dir / "card" / "B" / "b.mov", "b");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::vector<std::string> listed;
  auto saved = readFolder;
  readFolder = [&](const fs::path& p) -> base::Result<std::vector<FolderEntry>> {
    listed.push_back(p.lexically_relative(dir.path()).string());
    // The cancel happens during A's listing, which still returns its entries. The walk checks the
    // context before listing the next folder.
    if (p.filename() == "A") cancel();
    return saved(p);
  };
  auto l = walkSource(ctx, dir / "card");
  readFolder = saved;
  ASSERT_FALSE(l.has_value());
  EXPECT_TRUE(l.error().Is(base::ErrCanceled()));
  // Paths are recorded relative to the temporary folder; only the source and A were listed.
  EXPECT_EQ(listed, (std::vector<std::string>{"card", "card/A"}));  // B never listed
}

TEST(ItemTest, DestinationAndDisplayPaths) {
  auto card = std::make_shared<const sourceRoot>(sourceRoot{"/cards/A001", "A001"});
  auto notes = std::make_shared<const sourceRoot>(sourceRoot{"/cards/notes.txt", "notes.txt"});
  // Aggregate order is root, rel, size, modTime, dir, and mode stays 0.
  item folderItem{card, "", 0, {}, true};
  item fileInFolder{card, "CLIP/C001.MOV", 5, {}, false};
  item fileSource{notes, "", 5, {}, false};
  EXPECT_EQ(folderItem.abs(), fs::path("/cards/A001"));
  EXPECT_EQ(fileInFolder.abs(), fs::path("/cards/A001/CLIP/C001.MOV"));
  EXPECT_EQ(fileSource.abs(), fs::path("/cards/notes.txt"));
  // A folder source lands under its top name, and its files lie below that.
  EXPECT_EQ(folderItem.destPath("/backup"), fs::path("/backup/A001"));
  EXPECT_EQ(fileInFolder.destPath("/backup"), fs::path("/backup/A001/CLIP/C001.MOV"));
  // A file source lands directly in the destination root under its top name.
  EXPECT_EQ(fileSource.destPath("/backup"), fs::path("/backup/notes.txt"));
  EXPECT_EQ(folderItem.displayPath(), "A001");
  EXPECT_EQ(fileInFolder.displayPath(), "A001/CLIP/C001.MOV");
  EXPECT_EQ(fileSource.displayPath(), "notes.txt");
}

TEST(MatchesTest, UnreadableExistingFolderDoesNotMatch) {
  testing::TempDir dir;
  testing::WriteText(dir / "src" / "a.mov", "a");
  auto l = walkSource(base::Context::Background(), dir / "src");
  ASSERT_TRUE(l.has_value());
  testing::WriteText(dir / "dest" / "sub" / "a.mov", "a");
  EXPECT_FALSE(l->matches(dir / "dest"));  // a.mov at the wrong place
  fs::remove_all(dir / "dest" / "sub");
  testing::WriteText(dir / "dest" / "a.mov", "a");
  EXPECT_TRUE(l->matches(dir / "dest"));
  // An existing folder that cannot be listed does not match, even though an empty one would.
  UnreadableFolder locked(dir / "dest");
  EXPECT_FALSE(l->matches(dir / "dest"));
}

}  // namespace
}  // namespace tallyvane::transfer
