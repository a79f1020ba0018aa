/*
 * Tests the checksum-list writer through WriteManifestToFileContext and writeManifestContext. They
 * cover walk order, the exact text layout checked against external checksum tools, and round trips
 * through parseManifest and VerifyManifestFromFileContext. They also cover leaving out the list
 * itself and earlier temporary files, reporting unreadable items both in the error and as "#
 * UNREADABLE:" lines, and failures that must keep any earlier list and leave no temporary file
 * behind. AfterReadHook lets a test cancel or change a file between reads. Several tests run tools
 * under /usr/bin (mkfifo, sha256sum, b3sum, xxhsum), so they need those installed.
 */
#include "hash/manifest_writer.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/testing.h"
#include "hash/manifest_hashing.h"
#include "hash/manifest_reader.h"
#include "hash/manifest_verifier.h"
#include "platform/files.h"
#include "safeio/tempfile.h"

namespace tallyvane::hash {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// Default single-algorithm request used by WriteList and by most cases.
const std::vector<Algorithm> kSha256 = {"sha256"};

void MakeFifo(const fs::path& path) {
  // ASSERT inside a void helper returns only from the helper, so a failed mkfifo records a fatal
  // failure but the calling test keeps running.
  ASSERT_EQ(testing::Run({"/usr/bin/mkfifo", path.string()}).status, 0) << path;
}

// Files left in `dir` whose names start with the list's temporary prefix.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  // Looks only at the top level of `dir`, not into subfolders, which is enough because the
  // writer's temporary file sits beside the output.
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(kManifestTempPrefix)) out.push_back(name);
  }
  return out;
}

// Returns "path algorithm" for each parsed entry in file order; header and "# UNREADABLE:" lines
// are not entries and never appear here.
std::vector<std::string> Paths(const std::string& list) {
  StringSource source(list);
  auto parsed = parseManifest(source);
  // On a parse failure this records a test failure and returns an empty vector, so the caller's
  // comparison fails as well.
  EXPECT_TRUE(parsed.has_value()) << parsed.error().Message();
  std::vector<std::string> out;
  if (parsed) {
    for (const auto& e : parsed->entries) out.push_back(e.Path + " " + e.Algorithm);
  }
  return out;
}

base::Status WriteList(const fs::path& base, const fs::path& out,
                       const std::vector<Algorithm>& algorithms = kSha256, bool recursive = true) {
  return WriteManifestToFileContext(base::Context::Background(), base, algorithms, recursive, out);
}

// The first field of a checksum tool's output for one file.
std::string ToolDigest(const std::string& tool, const fs::path& file) {
  auto run = testing::Run({"/usr/bin/" + tool, file.string()});
  EXPECT_EQ(run.status, 0) << tool << ": " << run.err;
  // Keeps the text before the first space; with no space, find gives npos and substr returns the
  // whole output.
  return run.out.substr(0, run.out.find(' '));
}

// The walk sorts each folder's names by byte, then descends. So "B.txt" ('B' is 0x42) comes before
// "a" ('a' is 0x61). The name "a" sorts before "a.txt" as a shorter prefix, so a/x.bin is listed
// before a.txt, even though by whole path '/' (0x2F) would sort after '.' (0x2E).
TEST(WriteManifest, WalksDepthFirstInByteOrderOfNames) {
  testing::TempDir dir;
  WriteText(dir / "card/b.txt", "b");
  WriteText(dir / "card/a.txt", "a");
  WriteText(dir / "card/a/x.bin", "x");
  WriteText(dir / "card/B.txt", "B");
  ASSERT_TRUE(WriteList(dir / "card", dir / "deep.txt").has_value());
  EXPECT_EQ(
      Paths(ReadText(dir / "deep.txt")),
      (std::vector<std::string>{"B.txt sha256", "a/x.bin sha256", "a.txt sha256", "b.txt sha256"}));
  // The non-recursive walk lists only the top level, so a/x.bin drops out, and the header records
  // the mode.
  ASSERT_TRUE(WriteList(dir / "card", dir / "flat.txt", kSha256, false).has_value());
  EXPECT_EQ(Paths(ReadText(dir / "flat.txt")),
            (std::vector<std::string>{"B.txt sha256", "a.txt sha256", "b.txt sha256"}));
  EXPECT_NE(ReadText(dir / "flat.txt").find("# Recursive: false\n"), std::string::npos);
}

TEST(WriteManifest, WritesTheExactFormatWithDigestsThatChecksumToolsAgreeWith) {
  testing::TempDir dir;
  WriteText(dir / "A001/clip one.mov", "frame data\n");
  WriteText(dir / "A001/sub/audio.wav", std::string(100000, 'w'));
  std::vector<Algorithm> algorithms = {"sha256", "blake3", "xxh64"};
  ASSERT_TRUE(WriteList(dir / "A001", dir / "list.txt", algorithms).has_value());

  std::string text = ReadText(dir / "list.txt");
  const std::string first = "# Tallyvane manifest v2\n# Generated: ";
  ASSERT_TRUE(text.starts_with(first)) << text;
  // Whole seconds in UTC: 2026-12-14T13:30:00Z.
  std::string generated = text.substr(first.size(), 20);
  // Index 10 is the separator between the date and the time.
  EXPECT_TRUE(base::ParseRFC3339(generated).has_value()) << generated;
  EXPECT_EQ(generated[10], 'T');
  EXPECT_EQ(generated.back(), 'Z');
  // The base path header holds only the folder's last component. Algorithm names are upper-cased
  // and kept in the requested order, and a blank line ends the header.
  const std::string rest =
      "\n# Base path: A001\n# Algorithms: SHA256, BLAKE3, XXH64\n# Recursive: true\n\n";
  ASSERT_EQ(text.substr(first.size() + 20, rest.size()), rest);
  std::string body = text.substr(first.size() + 20 + rest.size());
  auto clip = dir / "A001/clip one.mov";
  auto wav = dir / "A001/sub/audio.wav";
  // -H1 makes xxhsum print the 64-bit digest that XXH64 entries must match.
  auto xxh = [](const fs::path& f) {
    auto run = testing::Run({"/usr/bin/xxhsum", "-H1", f.string()});
    return run.out.substr(0, run.out.find(' '));
  };
  // Each line is digest, two spaces, path relative to the base, two spaces, bracketed algorithm.
  // Files follow walk order, and all algorithms for one file are grouped in the requested order. A
  // name with a space is written as is.
  EXPECT_EQ(body, ToolDigest("sha256sum", clip) + "  clip one.mov  [SHA256]\n" +
                      ToolDigest("b3sum", clip) + "  clip one.mov  [BLAKE3]\n" + xxh(clip) +
                      "  clip one.mov  [XXH64]\n" + ToolDigest("sha256sum", wav) +
                      "  sub/audio.wav  [SHA256]\n" + ToolDigest("b3sum", wav) +
                      "  sub/audio.wav  [BLAKE3]\n" + xxh(wav) + "  sub/audio.wav  [XXH64]\n");
  // The list is created readable and writable by its owner only, with no other permission bits.
  EXPECT_EQ(fs::status(dir / "list.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteManifest, AnyNameTheFormatCanHoldReadsBackAndVerifiesClean) {
  testing::TempDir dir;
  // These names mix a leading '#', names differing only by case, and names holding the two-space
  // "[SHA256]" separator. A parser splitting naively could confuse them with comment lines or the
  // digest field.
  const std::vector<std::string> names = {
      "with space.mov", "#hash.mov", "dir # x/file", "Ünïcödé/名前.mov", "-leading-dash",
      "Clip.MOV",       "clip.mov",  "CLIP.mov",     "x  [SHA256]",      "tab-free  double  blank",
      "emoji 🎬.r3d",    ".hidden"};
  for (size_t i = 0; i < names.size(); ++i) {
    WriteText(dir / "card" / names[i], "content " + std::to_string(i));
  }
  std::vector<Algorithm> algorithms = {"md5", "sha1", "xxh128"};
  ASSERT_TRUE(WriteList(dir / "card", dir / "list.txt", algorithms).has_value());
  // Twelve names times three algorithms gives 36 entries; none may be dropped or merged.
  EXPECT_EQ(Paths(ReadText(dir / "list.txt")).size(), names.size() * algorithms.size());

  auto result =
      VerifyManifestFromFileContext(base::Context::Background(), dir / "list.txt", dir / "card");
  ASSERT_FALSE(result.error) << result.error->Message();
  // The verifier's total counts files, not entries, so three algorithms per file still give
  // twelve.
  EXPECT_EQ(result.total, static_cast<int64_t>(names.size()));
  EXPECT_EQ(result.passed, static_cast<int64_t>(names.size()));
  EXPECT_TRUE(result.problems.empty()) << testing::ReadText(dir / "list.txt");
}

TEST(WriteManifest, ListInsideTheBaseFolderLeavesItselfOut) {
  testing::TempDir dir;
  WriteText(dir / "card/a.mov", "a");
  WriteText(dir / "card/list.txt", "old list");
  // The old list at the output path is not hashed into the new one, so the result holds a.mov
  // alone.
  ASSERT_TRUE(WriteList(dir / "card", dir / "card/list.txt").has_value());
  EXPECT_EQ(Paths(ReadText(dir / "card/list.txt")), std::vector<std::string>{"a.mov sha256"});
  // The temporary file used to replace the list inside the card is gone afterwards.
  EXPECT_TRUE(Leftovers(dir / "card").empty());
  // Reached through a link to the folder, it is still recognised.
  fs::create_symlink(dir / "card", dir / "alias");
  // The base is reached through a symbolic link here, yet the output inside it is still matched
  // and left out.
  ASSERT_TRUE(WriteList(dir / "alias", dir / "card/list.txt").has_value());
  EXPECT_EQ(Paths(ReadText(dir / "card/list.txt")), std::vector<std::string>{"a.mov sha256"});
  auto verified =
      VerifyManifestFromFileContext(base::Context::Background(), dir / "card/list.txt", "");
  EXPECT_EQ(verified.passed, 1);
  EXPECT_TRUE(verified.problems.empty());
}

TEST(WriteManifest, LeftoversOfEarlierRunsAreNoFilesOfTheCard) {
  testing::TempDir dir;
  // A 32-character lowercase hex tail is the form a leftover must have to be skipped.
  const std::string hex32 = "00112233445566778899aabbccddeeff";
  const std::vector<std::string> leftovers = {".tallyvane-manifest-" + hex32 + ".tmp",
                                              ".tallyvane-output-" + hex32,
                                              ".tallyvane-evidence-" + hex32 + ".tmp",
                                              "sub/.tallyvane-" + hex32 + ".tmp",
                                              "sub/.tallyvane-preflight-" + hex32 + ".tmp",
                                              "sub/b.mov.tallyvane-partial",
                                              "c.MOV.tallyvane-partial"};
  WriteText(dir / "card/a.mov", "a");
  WriteText(dir / "card/sub/b.mov", "b");
  // Named like one but not of the form: the user's own files, listed.
  const std::vector<std::string> lookalikes = {
      ".tallyvane-notes.tmp", ".tallyvane-1.tmp", ".tallyvane-manifest-ABC.tmp",
      ".tallyvane-preflight-42.tmp", "x.tallyvane-partial.mov"};
  for (const std::string& name : lookalikes) WriteText(dir / "card" / name, "notes");
  for (const std::string& name : leftovers) WriteText(dir / "card" / name, "half a list");
  ASSERT_TRUE(WriteList(dir / "card", dir / "card/list.txt").has_value());
  // Byte order puts the '.'-prefixed names before "a.mov", and none of the seven leftovers
  // appears.
  EXPECT_EQ(Paths(ReadText(dir / "card/list.txt")),
            (std::vector<std::string>{
                ".tallyvane-1.tmp sha256", ".tallyvane-manifest-ABC.tmp sha256",
                ".tallyvane-notes.tmp sha256", ".tallyvane-preflight-42.tmp sha256", "a.mov sha256",
                "sub/b.mov sha256", "x.tallyvane-partial.mov sha256"}));
  // Tidying the leftovers away, as the next run does, does not break the list.
  for (const std::string& name : leftovers) fs::remove(dir / "card" / name);
  auto verified =
      VerifyManifestFromFileContext(base::Context::Background(), dir / "card/list.txt", "");
  EXPECT_EQ(verified.passed, 7);
  EXPECT_TRUE(verified.problems.empty());
}

TEST(WriteManifest, PipesAndUnlistableNamesBecomeUnreadableLinesWithoutHanging) {
  testing::TempDir dir;
  WriteText(dir / "card/good.mov", "good");
  MakeFifo(dir / "card/pipe");
  // The byte in this name is not valid UTF-8, so the name cannot be written as a list entry.
  WriteText(dir / "card" / std::string("bad\xff.mov"), "x");
  // A folder whose own name is invalid is reported once under its own name. The walk does not
  // descend into it, so inner.mov never appears.
  WriteText(dir / "card" / std::string("bad\xfe/inner.mov"), "x");
  WriteText(dir / "card/back\\slash", "x");
  WriteText(dir / "card/ctl\x01.mov", "x");
  auto st = WriteList(dir / "card", dir / "list.txt");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(ErrUnreadableEntries()));
  const auto* details = st.error().As<UnreadableEntriesError>();
  ASSERT_NE(details, nullptr);
  // Reasons come sorted by name in byte order: "bac" before "bad" ('c' < 'd'), and "bad\xfe"
  // before "bad\xff.mov".
  std::vector<std::string> want = {
      "back\\slash: file name contains a backslash",
      "bad\xfe: file name is not valid UTF-8",
      "bad\xff.mov: file name is not valid UTF-8",
      "ctl\x01.mov: manifest filename cannot contain control characters",
      "pipe: not a regular file",
  };
  EXPECT_EQ(details->Entries, want);
  // The message opens with the count and then names items in the same sorted order.
  EXPECT_TRUE(st.error().Message().starts_with(
      "5 item(s) could not be read and are not in the manifest (back\\slash: "))
      << st.error().Message();

  std::string text = ReadText(dir / "list.txt");
  // In the list, names are quoted with backslashes doubled and control or invalid bytes written as
  // \x escapes, followed by the reason in parentheses.
  EXPECT_NE(text.find("# UNREADABLE: \"back\\\\slash\" (file name contains a backslash)\n"),
            std::string::npos);
  EXPECT_NE(text.find("# UNREADABLE: \"bad\\xff.mov\" (file name is not valid UTF-8)\n"),
            std::string::npos);
  EXPECT_NE(text.find("# UNREADABLE: \"ctl\\x01.mov\" (manifest filename cannot contain "
                      "control characters)\n"),
            std::string::npos);
  EXPECT_NE(text.find("# UNREADABLE: \"pipe\" (not a regular file)\n"), std::string::npos);
  // Only the regular, representable file becomes an entry; the five others exist only as comment
  // lines.
  EXPECT_EQ(Paths(text), std::vector<std::string>{"good.mov sha256"});
  // The verifier accepts a list that holds "# UNREADABLE:" lines and reports no problem for them.
  auto verified = VerifyManifestFromFileContext(base::Context::Background(), dir / "list.txt",
                                                (dir / "card").string());
  EXPECT_EQ(verified.passed, 1);
  EXPECT_TRUE(verified.problems.empty());
}

TEST(WriteManifest, SevenUnreadableItemsNameFiveAndCountTheRest) {
  testing::TempDir dir;
  WriteText(dir / "card/ok", "ok");
  for (int i = 1; i <= 7; ++i) MakeFifo(dir / "card" / ("p" + std::to_string(i)));
  auto st = WriteList(dir / "card", dir / "list.txt");
  ASSERT_FALSE(st.has_value());
  // The message names at most five items and counts the rest: 7 - 5 leaves "and 2 more".
  EXPECT_EQ(st.error().Message(),
            "7 item(s) could not be read and are not in the manifest (p1: not a regular file; "
            "p2: not a regular file; p3: not a regular file; p4: not a regular file; p5: not a "
            "regular file; and 2 more)");
  EXPECT_TRUE(fs::exists(dir / "list.txt"));
  // The plain unreadable-items error means the list was written.
  EXPECT_TRUE(ListInPlaceDespite(st.error()));
}

TEST(WriteManifest, FailuresLeaveNoListAndNoTemporaryFile) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> setup;
    std::string want;
  };
  const Case cases[] = {
      {"empty folder", [](const fs::path&) {}, "manifest contains no file entries"},
      {"only unreadable items", [](const fs::path& c) { MakeFifo(c / "pipe"); },
       "manifest contains no file entries: 1 item(s) could not be read and are not in the "
       "manifest (pipe: not a regular file)"},
      {"symbolic link",
       [](const fs::path& c) {
         WriteText(c / "a.mov", "a");
         // A symbolic link in the card fails the whole write rather than becoming an "#
         // UNREADABLE:" line.
         fs::create_symlink("/etc/passwd", c / "link");
       },
       R"(manifest source "link" is a symbolic link; select its real directory instead)"},
      {"link to a folder",
       [](const fs::path& c) {
         WriteText(c / "a.mov", "a");
         fs::create_directory_symlink("/etc", c / "sub");
       },
       R"(manifest source "sub" is a symbolic link; select its real directory instead)"},
      {"reserved device name", [](const fs::path& c) { WriteText(c / "dir/CON.txt", "x"); },
       R"(reserved device filename "CON.txt")"},
      {"colon in a name", [](const fs::path& c) { WriteText(c / "a:b", "x"); },
       R"(unsafe or unrepresentable manifest filename "a:b")"},
      {"trailing full stop", [](const fs::path& c) { WriteText(c / "name.", "x"); },
       R"(unsafe manifest path component in "name.")"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    fs::create_directories(dir / "card");
    c.setup(dir / "card");
    // An earlier list sits at the output path so each case can check that it survives untouched.
    WriteText(dir / "out/list.txt", "previous");
    auto st = WriteList(dir / "card", dir / "out/list.txt");
    ASSERT_FALSE(st.has_value()) << c.name;
    EXPECT_EQ(st.error().Message(), c.want) << c.name;
    EXPECT_EQ(ReadText(dir / "out/list.txt"), "previous") << c.name;
    EXPECT_FALSE(ListInPlaceDespite(st.error())) << c.name;
    EXPECT_TRUE(Leftovers(dir / "out").empty()) << c.name;
  }
}

TEST(WriteManifest, ADeadWritersTemporaryFileGoesAndALiveOnesStays) {
  testing::TempDir tmp;
  WriteText(tmp / "card/a.mov", "clip");
  fs::create_directories(tmp / "lists");
  const std::string dead =
      std::string(kManifestTempPrefix) + std::string(32, 'd') + std::string(kManifestTempSuffix);
  WriteText(tmp / "lists" / dead, "# Tallyvane manifest v2\nhalf a li");
  auto dir = platform::OpenFolder(tmp / "lists");
  ASSERT_TRUE(dir);
  // Made by the same temporary-file routine the writer uses, and kept in scope through the write
  // below.
  auto live = safeio::CreateTemp(
      *dir, [] { return safeio::NewTempName(safeio::kManifestTemp); }, 0600);
  ASSERT_TRUE(live) << live.error().Message();

  ASSERT_TRUE(WriteList(tmp / "card", tmp / "lists/card.txt"));
  // The writer removes the unheld leftover but keeps the one made by CreateTemp, which stays the
  // only leftover.
  EXPECT_EQ(Leftovers(tmp / "lists"), std::vector<std::string>{live->name});
  EXPECT_EQ(Paths(ReadText(tmp / "lists/card.txt")), std::vector<std::string>{"a.mov sha256"});
}

TEST(WriteManifest, RefusesBadRequestsBeforeTouchingAnything) {
  testing::TempDir dir;
  WriteText(dir / "card/a", "a");
  fs::create_directories(dir / "folder.txt");
  fs::create_symlink(dir / "card/a", dir / "link.txt");
  struct Case {
    std::vector<Algorithm> algorithms;
    fs::path base, out;
    std::string want;
  };
  // Algorithm names must be lower-case known names with no repeats, and at least one is needed.
  // Each bad request fails with its own message.
  const Case cases[] = {
      {{}, dir / "card", dir / "l.txt", "at least one manifest algorithm is required"},
      {{"SHA256"},
       dir / "card",
       dir / "l.txt",
       R"(invalid or duplicate manifest algorithm "SHA256")"},
      {{"md5", "sha1", "md5"},
       dir / "card",
       dir / "l.txt",
       R"(invalid or duplicate manifest algorithm "md5")"},
      {{"md6"}, dir / "card", dir / "l.txt", R"(invalid or duplicate manifest algorithm "md6")"},
      {kSha256, dir / "card", dir / "folder.txt", "manifest destination must be a regular file"},
      {kSha256, dir / "card", "/", "manifest destination must be a regular file"},
      {kSha256, dir / "card", dir / "link.txt", "manifest destination must be a regular file"},
      {kSha256, dir / "none", dir / "l.txt",
       "open manifest base directory: open " + (dir / "none").string() +
           ": no such file or directory"},
      {kSha256, dir / "card\nx", dir / "l.txt", "base path cannot contain line breaks or NUL"},
  };
  for (const Case& c : cases) {
    auto st = WriteList(c.base, c.out, c.algorithms);
    ASSERT_FALSE(st.has_value()) << c.want;
    EXPECT_EQ(st.error().Message(), c.want);
  }
  // No refused request created the output or left a temporary file in the test folder.
  EXPECT_FALSE(fs::exists(dir / "l.txt"));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
  // A missing output folder is not created.
  auto st = WriteList(dir / "card", dir / "no/such/list.txt");
  ASSERT_FALSE(st.has_value());
  // The output's parent folders are never created; the request fails instead.
  EXPECT_FALSE(fs::exists(dir / "no"));
}

// Installs a hook for one test and removes it again.
class AfterReadHook {
 public:
  explicit AfterReadHook(std::function<void(const std::string&)> hook) {
    testhooks::SetAfterManifestRead(std::move(hook));
  }
  ~AfterReadHook() { testhooks::SetAfterManifestRead(nullptr); }
};

TEST(WriteManifest, CancellationBeforeTheStartLeavesTheOldListInPlace) {
  testing::TempDir dir;
  WriteText(dir / "card/a", "a");
  WriteText(dir / "list.txt", "previous");
  // WithCancel returns a context and the function that cancels it.
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto st = WriteManifestToFileContext(ctx, dir / "card", kSha256, true, dir / "list.txt");
  ASSERT_FALSE(st.has_value());
  // Canceled before any work, the call reports cancellation and leaves the old list and no
  // temporary file.
  EXPECT_EQ(st.error().Message(), "context canceled");
  EXPECT_EQ(ReadText(dir / "list.txt"), "previous");
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(WriteManifest, CancellationLeavesTheOldListInPlace) {
  testing::TempDir dir;
  WriteText(dir / "card/a", "a");
  WriteText(dir / "card/b", "b");
  WriteText(dir / "card/c", "c");
  WriteText(dir / "list.txt", "previous");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  std::vector<std::string> read;
  // Cancels right after the first read, which tests that cancellation is checked before the next
  // file is opened.
  AfterReadHook hook([&](const std::string& rel) {
    read.push_back(rel);
    cancel();
  });
  auto st = WriteManifestToFileContext(ctx, dir / "card", kSha256, true, dir / "list.txt");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "context canceled");
  EXPECT_EQ(read, std::vector<std::string>{"a"});  // b and c were never read
  EXPECT_EQ(ReadText(dir / "list.txt"), "previous");
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(WriteManifest, FileChangedWhileHashedIsUnreadable) {
  testing::TempDir dir;
  WriteText(dir / "card/a.mov", "growing");
  WriteText(dir / "card/b.mov", "steady");
  AfterReadHook hook([&](const std::string& rel) {
    // Appending after a.mov has been read makes the writer see the file change; that file alone
    // becomes unreadable.
    if (rel == "a.mov") std::ofstream(dir / "card/a.mov", std::ios::app) << "more";
  });
  auto st = WriteList(dir / "card", dir / "list.txt");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(),
            "1 item(s) could not be read and are not in the manifest (a.mov: file changed while "
            "hashing; retry after writes finish)");
  std::string text = ReadText(dir / "list.txt");
  EXPECT_NE(text.find("# UNREADABLE: \"a.mov\" (file changed while hashing; retry after writes "
                      "finish)\n"),
            std::string::npos);
  // The steady file is still listed, so one changed file does not abort the list.
  EXPECT_EQ(Paths(text), std::vector<std::string>{"b.mov sha256"});
}

TEST(WriteManifest, CancellationInTheMiddleOfAFileWritesNoList) {
  testing::TempDir dir;
  // 100000 bytes take more than one read, so the hook fires once per piece read, not once per
  // file.
  WriteText(dir / "card/a.mov", std::string(100000, 'a'));
  WriteText(dir / "card/b.mov", "b");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  int reads = 0;
  AfterReadHook hook([&](const std::string&) {
    // Canceling after the first piece stops the walk inside a.mov. No list is written, and
    // list.txt did not exist before.
    if (++reads == 1) cancel();
  });
  auto st = WriteManifestToFileContext(ctx, dir / "card", kSha256, true, dir / "list.txt");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "context canceled");
  EXPECT_EQ(reads, 1);  // the next piece was never read
  EXPECT_FALSE(fs::exists(dir / "list.txt"));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

class FailingSink : public ByteSink {
 public:
  // Every write fails, so the first flush to the sink ends the walk.
  base::Status Write(std::string_view) override { return base::Fail("write out: disk full"); }
};

TEST(WriteManifest, SinkErrorsEndTheList) {
  testing::TempDir dir;
  for (int i = 0; i < 100; ++i) WriteText(dir / "card" / ("f" + std::to_string(i)), "x");
  FailingSink sink;
  auto st =
      writeManifestContext(base::Context::Background(), dir / "card", kSha256, true, sink, {});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "write out: disk full");
}

TEST(WriteManifest, SinkReceivesTheListAndExcludedPathsAreLeftOut) {
  testing::TempDir dir;
  WriteText(dir / "card/keep", "k");
  WriteText(dir / "card/skip", "s");
  StringSink sink;
  // The excluded file is matched by its full path. An empty path in the exclude list is accepted
  // and excludes nothing shown here.
  const fs::path exclude[] = {dir / "card/skip", fs::path()};
  ASSERT_TRUE(writeManifestContext(base::Context::Background(), dir / "card/", kSha256, false, sink,
                                   exclude)
                  .has_value());
  EXPECT_EQ(Paths(sink.text()), std::vector<std::string>{"keep sha256"});
  // A trailing slash on the base does not leave an empty last component; the header still reads
  // "card".
  EXPECT_NE(sink.text().find("# Base path: card\n"), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::hash
