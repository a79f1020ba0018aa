/*
 * Tests of the folder walk, run both against a real temporary folder through
 * fileSystem::Defaults() and against a fake whose listings come from a table. The Walk helper
 * reduces each reported item to its relative path, kind and error text, and either hands back the
 * walk's status or expects it to succeed. The tests cover walk order, the classification of links,
 * pipes and bad names, skipping the store, exclusions, unreadable entries, failures at the root,
 * stopping on a callback error or a cancellation, very deep trees, the sentences for root
 * problems, short read-error texts and opening files for hashing.
 */
#include "archive/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "archive/errors.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

// One reported item, cut down to what the tests compare; err is empty when the item carried no
// error.
struct Seen {
  std::string rel;
  itemKind kind;
  std::string err;
};

// With `result` null, a failed walk becomes a test failure; with it given, the status is stored
// there for the caller to check and no expectation is made.
std::vector<Seen> Walk(const fileSystem& fsys, const std::string& root, const excluder& ex = {},
                       const std::string& store = "", base::Status* result = nullptr) {
  std::vector<Seen> seen;
  // The callback always succeeds, so every item the walk reports is collected.
  auto st = walk(base::Context::Background(), fsys, store, root, ex, [&](const walkItem& item) {
    seen.push_back({item.rel, item.kind, item.err ? item.err->Message() : ""});
    return base::Status{};
  });
  if (result) *result = st;
  else EXPECT_TRUE(st) << st.error().Message();
  return seen;
}

std::vector<std::string> Rels(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) out.push_back(s.rel);
  return out;
}

TEST(Walk, ReportsEntriesInPathOrder) {
  testing::TempDir tmp;
  for (const char* f : {"B.txt", "a.txt", "a b/c.txt", "x/y", "x.y", "A.txt"}) {
    testing::WriteText(tmp / f, "x");
  }
  auto seen = Walk(fileSystem::Defaults(), tmp.path().string());
  // Worked order: "a b" comes before "a.txt" because a space (0x20) sorts below '.' (0x2e);
  // "A.txt" and "a.txt" are equal once lower-cased, so their own bytes decide ('A' 0x41 before 'a'
  // 0x61); the folder "x" is a prefix of "x.y" and is walked depth-first, so "x/y" precedes "x.y".
  EXPECT_EQ(Rels(seen),
            (std::vector<std::string>{"a b/c.txt", "A.txt", "a.txt", "B.txt", "x/y", "x.y"}));
  for (const auto& s : seen) EXPECT_EQ(s.kind, itemFile) << s.rel;
}

TEST(Walk, ClassifiesLinksSpecialFilesAndBadNames) {
  testing::TempDir tmp;
  testing::WriteText(tmp / "dir/inside.txt", "x");
  fs::create_directory_symlink(tmp / "dir", tmp / "link-to-dir");
  fs::create_symlink("/nonexistent", tmp / "dangling");
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // Bytes that are not valid UTF-8 in a file name and in a folder name.
  testing::WriteText(tmp / "bad\xff.txt", "x");
  testing::WriteText(tmp / "bad\xfe" / "hidden.txt", "x");

  auto seen = Walk(fileSystem::Defaults(), tmp.path().string());
  std::map<std::string, Seen> by;
  for (const auto& s : seen) by[s.rel] = s;
  // Six items: the folder "dir" is not itself an item, the link to it is not entered, and the file
  // inside the bad-named folder is never reached.
  EXPECT_EQ(by.size(), 6u) << ::testing::PrintToString(Rels(seen));
  EXPECT_EQ(by["link-to-dir"].kind, itemLink);
  EXPECT_EQ(by["dangling"].kind, itemLink);
  EXPECT_EQ(by["pipe"].kind, itemNotRegular);
  EXPECT_EQ(by["dir/inside.txt"].kind, itemFile);
  EXPECT_EQ(by["bad\xff.txt"].kind, itemUnreadable);
  EXPECT_EQ(by["bad\xff.txt"].err, "file name is not valid UTF-8");
  EXPECT_EQ(by["bad\xfe"].kind, itemUnreadable);  // not entered
}

TEST(Walk, SkipsTheStoreAndDoesNotEnterExcludedFolders) {
  testing::TempDir tmp;
  testing::WriteText(tmp / "store/folders/x/baseline.jsonl", "x");
  testing::WriteText(tmp / "Proxies/p.mov", "x");
  testing::WriteText(tmp / "clip.TMP", "x");
  testing::WriteText(tmp / "keep.mov", "x");
  // The results show that the patterns match regardless of case: "proxies" matches "Proxies" and
  // "*.tmp" matches "clip.TMP".
  excluder ex = newExcluder({"proxies", "*.tmp"}, {});
  auto seen = Walk(fileSystem::Defaults(), tmp.path().string(), ex, (tmp / "store").string());
  // The store and its baseline file are absent, and the excluded folder is reported once without
  // its p.mov.
  ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(Rels(seen));
  EXPECT_EQ(seen[0].rel, "clip.TMP");
  EXPECT_EQ(seen[0].kind, itemExcludedFile);
  EXPECT_EQ(seen[1].rel, "keep.mov");
  EXPECT_EQ(seen[2].rel, "Proxies");
  EXPECT_EQ(seen[2].kind, itemExcludedFolder);
}

TEST(Walk, StoreReachedThroughAnotherPathIsSkippedToo) {
  testing::TempDir tmp;
  testing::WriteText(tmp / "root/store/registry.lock", "");
  testing::WriteText(tmp / "root/file", "x");
  // The store's path as the store knows it goes through a link.
  fs::create_directory_symlink(tmp / "root/store", tmp / "store-link");
  auto seen = Walk(fileSystem::Defaults(), (tmp / "root").string(), {},
                   (tmp / "store-link").string());
  EXPECT_EQ(Rels(seen), (std::vector<std::string>{"file"}));
}

// A file system whose listings come from a table; "!" marks a folder that
// cannot be listed.
fileSystem Fake(std::map<std::string, std::vector<std::string>> tree, bool rootGone = false) {
  // Starting from Defaults keeps the system's classify and open; only readDir, stat and volumeOf
  // are replaced below.
  fileSystem f = fileSystem::Defaults();
  // The table sits behind a shared_ptr so every copy of the hooks, and every copy of the
  // fileSystem, reads the same table.
  auto shared = std::make_shared<std::map<std::string, std::vector<std::string>>>(std::move(tree));
  f.readDir = [shared](const std::string& dir) -> base::Result<std::vector<dirEntry>> {
    auto it = shared->find(dir);
    // A folder without a table entry fails to list with EIO; this is how "!locked" becomes an
    // unlistable folder.
    if (it == shared->end()) return base::Fail(base::MakePathError("open", dir, EIO));
    std::vector<dirEntry> out;
    for (const auto& name : it->second) {
      platform::FileInfo info;
      // An entry counts as a folder when its joined path is a table key or its name starts with
      // "!".
      bool folder = shared->count(dir + "/" + name) != 0 || name.starts_with("!");
      info.mode = folder ? S_IFDIR | 0755 : S_IFREG | 0644;
      // "vanished" and "denied" carry per-entry lstat errors (ENOENT, EACCES) in place of
      // information.
      if (name == "vanished") {
        out.push_back({name, base::Fail(base::MakePathError("lstat", dir + "/" + name, ENOENT))});
      } else if (name == "denied") {
        out.push_back({name, base::Fail(base::MakePathError("lstat", dir + "/" + name, EACCES))});
      } else {
        out.push_back({name, info});
      }
    }
    return out;
  };
  f.stat = [shared, rootGone](const std::string& p) -> base::Result<platform::FileInfo> {
    // stat succeeds, as a folder, only for table keys; with rootGone every stat fails with ENOENT.
    if (rootGone || shared->count(p) == 0) return base::Fail(base::MakePathError("stat", p, ENOENT));
    platform::FileInfo info;
    info.mode = S_IFDIR | 0755;
    return info;
  };
  f.volumeOf = [](const std::string&) { return std::nullopt; };
  return f;
}

TEST(Walk, UnreadableEntriesAndFoldersAreItems) {
  auto f = Fake({{"/r", {"a", "!locked", "vanished", "denied", "z"}}});
  auto seen = Walk(f, "/r");
  // Five names give four items: the entry whose lstat failed with ENOENT is not reported at all,
  // while EACCES becomes itemUnreadable. "!locked" comes first because '!' (0x21) sorts below the
  // letters.
  ASSERT_EQ(seen.size(), 4u) << ::testing::PrintToString(Rels(seen));
  EXPECT_EQ(seen[0].rel, "!locked");
  EXPECT_EQ(seen[0].kind, itemFolderUnreadable);
  EXPECT_EQ(seen[0].err, "open /r/!locked: input/output error");
  EXPECT_EQ(seen[1].rel, "a");
  EXPECT_EQ(seen[2].rel, "denied");
  EXPECT_EQ(seen[2].kind, itemUnreadable);
  EXPECT_EQ(seen[2].err, "lstat /r/denied: permission denied");
  EXPECT_EQ(seen[3].rel, "z");
}

TEST(Walk, RootListingFailuresEndTheWalk) {
  base::Status st;
  // An empty table makes both the listing and the stat of /r fail, so the walk reports the root as
  // gone rather than returning the listing error.
  Walk(Fake({}), "/r", {}, "", &st);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrFolderGone()));  // the root is gone as well

  auto f = Fake({{"/r", {}}});
  // Here /r still stats as a folder, so the listing's own error comes back unchanged.
  f.readDir = [](const std::string& d) -> base::Result<std::vector<dirEntry>> {
    return base::Fail(base::MakePathError("open", d, EACCES));
  };
  Walk(f, "/r", {}, "", &st);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "open /r: permission denied");
}

TEST(Walk, CallbackErrorAndCancellationStopTheWalk) {
  auto f = Fake({{"/r", {"a", "b", "c"}}});
  int calls = 0;
  auto st = walk(base::Context::Background(), f, "", "/r", {}, [&](const walkItem&) {
    // Failing on the second call must stop the walk after "b" and return the callback's error as
    // it is.
    return ++calls == 2 ? base::Status(base::Fail("stop")) : base::Status{};
  });
  EXPECT_EQ(calls, 2);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "stop");

  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto g = Fake({{"/r", {"a", "sub"}}, {"/r/sub", {"b"}}});
  calls = 0;
  st = walk(ctx, g, "", "/r", {}, [&, cancel = cancel](const walkItem&) {
    ++calls;
    // Cancelling while "a" is reported must be noticed before "sub" is listed, so its "b" is never
    // reported.
    cancel();
    return base::Status{};
  });
  EXPECT_EQ(calls, 1);  // noticed before the sub-folder is listed
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrCanceled()));
}

// With "/r" as root, each level adds "/d", so rel is "d/" repeated 3000 times plus "leaf": 6000 +
// 4 = 6004 characters.
TEST(Walk, DeepTreesDoNotExhaustTheStack) {
  // Deeper than any path the kernel opens (4096 bytes), one listing per level.
  constexpr size_t kDepth = 3000;
  fileSystem f = Fake({});
  f.readDir = [](const std::string& dir) -> base::Result<std::vector<dirEntry>> {
    platform::FileInfo info;
    // Levels below the root, from the path length: "/r/d/d" has size 6, and (6 - 2) / 2 = 2.
    bool bottom = (dir.size() - 2) / 2 == kDepth;
    info.mode = bottom ? S_IFREG | 0644 : S_IFDIR | 0755;
    return std::vector<dirEntry>{{bottom ? "leaf" : "d", info}};
  };
  auto seen = Walk(f, "/r");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rel.size(), kDepth * 2 + 4);
  EXPECT_TRUE(seen[0].rel.ends_with("d/leaf"));
}

TEST(Walk, RootProblems) {
  fileSystem f = Fake({{"/media/ann/CARD", {}}});
  // Builds a stat hook from a map of path to errno: paths not in the map give ENOENT, 0 succeeds,
  // and a ".mov" path is a regular file while anything else is a folder.
  auto statOf = [](std::map<std::string, int> results) {
    return [results](const std::string& p) -> base::Result<platform::FileInfo> {
      auto it = results.find(p);
      int err = it == results.end() ? ENOENT : it->second;
      if (err != 0) return base::Fail(base::MakePathError("stat", p, err));
      platform::FileInfo info;
      info.mode = p.ends_with(".mov") ? S_IFREG | 0644 : S_IFDIR | 0755;
      return info;
    };
  };
  // Builds a volumeOf hook that returns the same expected volume, made from these arguments, for
  // every path; a share name is set only for a network volume.
  auto volume = [](std::string mp, bool network, bool mounted) {
    return [=](const std::string&) -> std::optional<platform::ExpectedVolume> {
      return platform::ExpectedVolume{mp, network ? "//nas/footage" : "", network, mounted};
    };
  };

  f.stat = statOf({{"/data/root", 0}});
  EXPECT_EQ(f.rootProblem("/data/root"), "");
  f.stat = statOf({{"/data/clip.mov", 0}});
  EXPECT_EQ(f.rootProblem("/data/clip.mov"), "/data/clip.mov is not a folder");

  // The drive's mount point is missing or empty: the drive is unplugged.
  f.stat = statOf({});
  f.volumeOf = volume("/media/ann/CARD", false, false);
  // A value-initialised Result holds an empty listing, so the mount point lists as empty; an empty
  // mount point and a missing one give the same sentence.
  f.readDir = [](const std::string&) { return base::Result<std::vector<dirEntry>>{}; };
  EXPECT_EQ(f.rootProblem("/media/ann/CARD/Day1"), "drive /media/ann/CARD is not connected");
  f.readDir = [](const std::string& d) -> base::Result<std::vector<dirEntry>> {
    return base::Fail(base::MakePathError("open", d, ENOENT));
  };
  EXPECT_EQ(f.rootProblem("/media/ann/CARD/Day1"), "drive /media/ann/CARD is not connected");

  // Mounted, but the folder is not on it.
  f.stat = statOf({{"/media/ann/CARD", 0}});
  f.volumeOf = volume("/media/ann/CARD", false, true);
  EXPECT_EQ(f.rootProblem("/media/ann/CARD/Day1"),
            "the folder /media/ann/CARD/Day1 is not there (the drive may be mounted somewhere "
            "else now, or the folder was renamed)");

  // A network share that does not answer.
  f.stat = statOf({{"/mnt/nas", EHOSTDOWN}, {"/mnt/nas/Day1", EHOSTDOWN}});
  // EHOSTDOWN on a network volume names the share rather than the folder.
  f.volumeOf = volume("/mnt/nas", true, true);
  EXPECT_EQ(f.rootProblem("/mnt/nas/Day1"), "the network share //nas/footage cannot be reached");

  // With no expected volume, the sentence embeds the stat error's own text.
  f.stat = statOf({{"/data/root", EACCES}});
  f.volumeOf = [](const std::string&) { return std::nullopt; };
  EXPECT_EQ(f.rootProblem("/data/root"),
            "the folder /data/root cannot be opened: stat /data/root: permission denied");
}

TEST(Walk, DescribeReadError) {
  struct Case {
    int err;
    const char* want;
  } cases[] = {
      {EACCES, "access is denied"},
      {EPERM, "access is denied"},
      {ETXTBSY, "another program has it open and does not let others read it"},
      {EIO, "the disk reported a read error (CRC), which means the data on the disk is damaged"},
      {ENODEV, "the drive stopped responding"},
      {ENOMEDIUM, "the drive stopped responding"},
      {EHOSTDOWN, "the network connection was lost"},
      {ESTALE, "the network connection was lost"},
      {ENOENT, "open /x/a.mov: no such file or directory"},
  };
  for (const auto& c : cases) {
    // Each errno sits one Wrap below the outer error, so describeReadError has to find it through
    // the chain; Wrap copies the cause's errno.
    base::Error wrapped = base::Error::Wrap("outer", base::MakePathError("open", "/x/a.mov", c.err));
    // ENOENT gets no short text: its expected result is the inner error's own message.
    EXPECT_EQ(describeReadError(c.err == ENOENT ? *wrapped.Cause() : wrapped), c.want) << c.err;
  }
  EXPECT_EQ(describeReadError(ErrNameNotUTF8()), "file name is not valid UTF-8");
  EXPECT_EQ(describeReadError(ErrChangedWhileRead()), "it changed while it was being read");
}

TEST(Walk, OpenForCheckReadsPastTheCacheAndRefusesNonFiles) {
  testing::TempDir tmp;
  testing::WriteText(tmp / "f", "hello");
  // For an ordinary file the cache-bypassing reader is chosen, so Streaming() is non-null; Read
  // still fills a caller's buffer, returning the 5 bytes of "hello" into 16.
  auto r = openForCheck((tmp / "f").string(), kindFile);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_NE((*r)->Streaming(), nullptr);
  uint8_t buf[16];
  auto n = (*r)->Read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *n), "hello");
  EXPECT_TRUE((*r)->Close());

  fs::create_symlink(tmp / "f", tmp / "l");
  // Opened as kind 0, a symbolic link is refused rather than followed.
  auto l = openForCheck((tmp / "l").string(), kindFile);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Message(), (tmp / "l").string() + " is not a regular file");
}

}  // namespace
}  // namespace tallyvane::archive
