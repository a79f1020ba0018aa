/*
 * Tests writeGeneration and its helpers against real folders: numbering, refusals, recovery from a
 * pending marker, removal of stale temporary files, failures part of the way through, crashes at
 * each step, and locking across processes and threads. The fixture points XDG_RUNTIME_DIR at a
 * temporary folder, where the lock files are created. It also resets the process-wide WriteHooks
 * before and after each test, since tests replace its rename, sleep, step and lockLimit members to
 * inject failures, delays and crashes. ReaderView checks the result the way a reader would see it.
 * The crash cases fork a child that ends at a named step, and the parent then inspects what the
 * child left behind.
 */
#include "mhl/write.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "mhl/format.h"
#include "mhl/lock.h"
#include "mhl/parse.h"
#include "mhl/replace.h"
#include "mhl/test_support.h"
#include "platform/locks.h"
#include "safeio/stable.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing_support::At;

// Only the comment and the creation time vary; the creation time becomes the file name's suffix,
// so 2025-03-14T09:30:15Z gives "_2025-03-14_093015Z.mhl" in the first test.
generation Gen(std::string_view comment, std::string_view created = "2025-03-14T09:30:15Z") {
  generation g =
      testing_support::Made(created, "host", "1.0", "in-place", {".DS_Store", "ascmhl", "ascmhl/"});
  g.Comment = std::string(comment);
  return g;
}

// Sorted so that comparisons do not depend on the order in which the directory is iterated.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a reader sees: the chain as completed by a valid pending marker, each
// listed generation present with the recorded C4. Returns the listed names in
// order; a damaged view fails the test.
std::vector<std::string> ReaderView(const fs::path& history) {
  // The raw read result is passed on so that chainWithPending can tell a missing chain (completed
  // by the marker alone) from a chain that could not be read (not completed), as
  // ChainWithPendingNeverListsAGenerationTwice shows.
  auto read = safeio::ReadFileShared(history / kChainFile);
  auto [pendingText, pending] = chainWithPending(history, read);
  // With no usable marker and an unreadable chain, value_or("") makes the view an empty history.
  std::string text = pending ? pendingText : read.value_or("");
  std::vector<std::string> names;
  if (text.empty()) return names;
  auto chain = parseChain(text);
  EXPECT_TRUE(chain) << chain.error().Message();
  if (!chain) return names;
  // Sequence numbers must run 1, 2, 3 with no gap, so a chain like the 1, 2, 7 one planted below
  // would fail here; ReaderView is only used on histories these tests wrote.
  int64_t expected = 1;
  for (const auto& l : chain->Lists) {
    EXPECT_EQ(l.Sequence, std::to_string(expected++));
    auto bytes = safeio::ReadFileShared(history / l.Path);
    EXPECT_TRUE(bytes) << l.Path;
    if (bytes) {
      EXPECT_EQ(C4OfBytes(*bytes), l.C4) << l.Path;
    }
    names.push_back(l.Path);
  }
  return names;
}

class WriteGenerationTest : public ::testing::Test {
 protected:
  // WriteHooks is process-wide, so hooks left by an earlier test are cleared here. The root is
  // named "Card 01" because that name appears in every expected generation file name.
  void SetUp() override {
    if (const char* old = getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    WriteHooks() = historyWriteHooks::Defaults();
    root_ = dir_ / "Card 01";
    fs::create_directories(root_);
    history_ = root_ / "ascmhl";
  }
  // Restores the environment exactly, unsetting XDG_RUNTIME_DIR when it was absent before rather
  // than setting it empty.
  void TearDown() override {
    WriteHooks() = historyWriteHooks::Defaults();
    if (oldRuntime_) {
      setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Empty when XDG_RUNTIME_DIR was unset, which tells TearDown to unset it again.
  std::optional<std::string> oldRuntime_;
  testing::TempDir runtime_;
  testing::TempDir dir_;
  fs::path root_;
  fs::path history_;
};

// The first write creates "ascmhl" itself. The folder then holds only the generation and the
// chain, with no lock, marker or temporary file left inside. The second write passes {1} as the
// loaded history and gets number 2.
TEST_F(WriteGenerationTest, FirstGenerationCreatesTheHistory) {
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("first"));
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->name, "0001_Card 01_2025-03-14_093015Z.mhl");
  EXPECT_EQ(w->sequence, 1);
  const std::string bytes = testing::ReadText(history_ / w->name);
  EXPECT_EQ(bytes, marshal(Gen("first")));
  EXPECT_EQ(w->c4, C4OfBytes(bytes));
  EXPECT_EQ(testing::ReadText(history_ / kChainFile), marshalChain({{1, w->name, w->c4}}));
  EXPECT_EQ(Names(history_), (std::vector<std::string>{w->name, "ascmhl_chain.xml"}));

  auto second =
      writeGeneration(root_, std::vector<int64_t>{1}, Gen("second", "2025-03-15T10:00:00Z"));
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->name, "0002_Card 01_2025-03-15_100000Z.mhl");
  EXPECT_EQ(ReaderView(history_), (std::vector<std::string>{w->name, second->name}));
  testing_support::ExpectValidAgainstSchema(testing::ReadText(history_ / second->name),
                                            "ASCMHL.xsd");
  testing_support::ExpectValidAgainstSchema(testing::ReadText(history_ / kChainFile),
                                            "ASCMHLDirectory.xsd");
}

// The new number is one more than the highest of the chain and the loaded numbers. Here that is
// max(1, 2, 7, 1) + 1 = 8, and gaps are kept rather than filled. In an empty history, {3, 9, 4}
// gives 10, padded to four digits as "0010_".
TEST_F(WriteGenerationTest, NumbersAfterTheHighestOfChainAndLoadedHistory) {
  fs::create_directories(history_);
  testing::WriteText(
      history_ / kChainFile,
      marshalChain({{1, "0001_a.mhl", "c4a"}, {2, "0002_a.mhl", "c4b"}, {7, "0007_a.mhl", "c4c"}}));
  auto w = writeGeneration(root_, std::vector<int64_t>{1}, Gen("x"));
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->sequence, 8);
  auto chain = parseChain(testing::ReadText(history_ / kChainFile)).value();
  ASSERT_EQ(chain.Lists.size(), 4u);
  EXPECT_EQ(chain.Lists[3].Sequence, "8");

  testing::TempDir other;
  auto nine = writeGeneration(other.path(), std::vector<int64_t>{3, 9, 4}, Gen("y"));
  ASSERT_TRUE(nine) << nine.error().Message();
  EXPECT_EQ(nine->sequence, 10);
  EXPECT_TRUE(nine->name.starts_with("0010_"));
}

// The replaced 14 characters are exactly `sequencenr="1"`. The refusal comes before anything is
// written, so the folder and the chain's bytes stay as they were.
TEST_F(WriteGenerationTest, RefusesAChainWithAnInvalidSequenceNumber) {
  fs::create_directories(history_);
  std::string chain = marshalChain({{1, "0001_a.mhl", "c4a"}});
  chain.replace(chain.find("sequencenr=\"1\""), 14, "sequencenr=\"x1\"");
  testing::WriteText(history_ / kChainFile, chain);
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "ascmhl_chain.xml has an invalid sequence number \"x1\"");
  EXPECT_EQ(Names(history_), std::vector<std::string>{"ascmhl_chain.xml"});
  EXPECT_EQ(testing::ReadText(history_ / kChainFile), chain);
}

// Numbering after INT64_MAX would overflow, so the write is refused and no file is added.
TEST_F(WriteGenerationTest, RefusesToNumberPastTheLargestNumber) {
  fs::create_directories(history_);
  testing::WriteText(history_ / kChainFile,
                     marshalChain({{INT64_MAX, "9223372036854775807_a.mhl", "c4a"}}));
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "cannot number a generation after generation 9223372036854775807");
  EXPECT_EQ(Names(history_), std::vector<std::string>{"ascmhl_chain.xml"});
}

// A folder occupying the generation's name counts as taken; it is neither replaced nor removed.
TEST_F(WriteGenerationTest, RefusesANameThatIsTaken) {
  fs::create_directories(history_ / "0001_Card 01_2025-03-14_093015Z.mhl");
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(),
            "cannot create generation 0001_Card 01_2025-03-14_093015Z.mhl: a file with that name "
            "already exists");
  EXPECT_EQ(Names(history_), std::vector<std::string>{"0001_Card 01_2025-03-14_093015Z.mhl"});
}

// A symbolic link at "ascmhl" is refused and its target stays empty. A regular file at that path
// is refused as not a folder.
TEST_F(WriteGenerationTest, NeverWritesThroughAPlantedHistoryLink) {
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink("../elsewhere", history_);
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(),
            history_.string() + " is a symbolic link; an ASC MHL history is never written "
                                "through a link");
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

  fs::remove(history_);
  testing::WriteText(history_, "not a folder");
  auto file = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(), history_.string() + " is not a folder");
}

// A trailing slash is dropped. "/", "." and names containing ':' or '\' fall back to "root". A
// newline and the byte 0xff each become one underscore.
TEST(GenerationFolderName, UsesTheRootsOwnNameWhenItCan) {
  struct Case {
    std::string root, want;
  } cases[] = {
      {"/media/Card 01", "Card 01"},
      {"/media/card/", "card"},
      {"/", "root"},
      {"/x/a:b", "root"},
      {"/x/a\\b", "root"},
      {".", "root"},
      {"/x/Card\n01", "Card_01"},
      {"/x/Card\xff", "Card_"},
  };
  for (const Case& c : cases) EXPECT_EQ(generationFolderName(c.root), c.want) << c.root;
}

// A name needs at least four leading digits, a non-empty part after the underscore and a final
// ".mhl"; a bare "12345.mhl" is accepted too. generationFileName drops the fraction of a second,
// converts to UTC (11:30:15+02:00 becomes 093015Z), pads to four digits and keeps longer numbers
// whole.
TEST(GenerationNames, MatchThePattern) {
  EXPECT_EQ(generationNameSequence("0003_A001_2025-03-14_093015Z.mhl"), 3);
  EXPECT_EQ(generationNameSequence("12345.mhl"), 12345);
  EXPECT_EQ(generationNameSequence("123_x.mhl"), std::nullopt);
  EXPECT_EQ(generationNameSequence("0001_.mhl"), std::nullopt);
  EXPECT_EQ(generationNameSequence("0001_x.mhl.tmp"), std::nullopt);
  EXPECT_EQ(generationFileName(3, "A001", At("2025-03-14T09:30:15.9+00:00")),
            "0003_A001_2025-03-14_093015Z.mhl");
  EXPECT_EQ(generationFileName(12345, "A", At("2025-03-14T11:30:15+02:00")),
            "12345_A_2025-03-14_093015Z.mhl");
}

// Writes `name` with the bytes of a generation and returns its C4.
std::string PutGeneration(const fs::path& history, const std::string& name,
                          std::string_view comment) {
  // Uses the same bytes a write would produce, so the returned C4 matches what a marker must
  // record.
  std::string bytes = marshal(Gen(comment));
  testing::WriteText(history / name, bytes);
  return C4OfBytes(bytes);
}

// Writes the text unchecked, so that markers that are not valid can be planted.
void PutMarker(const fs::path& history, std::string_view json) {
  testing::WriteText(history / kPendingFile, json);
}

// The planted marker names an existing file with the right C4 and the next number after the
// chain's last (2 after 1), so readers already see it. The next write puts it into the chain first
// and numbers its own generation 3, even though only {1} was passed, and the marker is gone
// afterwards.
TEST_F(WriteGenerationTest, CompletesAnInterruptedWriteBeforeItsOwn) {
  auto first = writeGeneration(root_, std::vector<int64_t>{}, Gen("one"));
  ASSERT_TRUE(first);
  std::string c4 = PutGeneration(history_, "0002_x.mhl", "interrupted");
  PutMarker(history_, R"({"file":"0002_x.mhl","sequence":2,"c4":")" + c4 + R"("})");
  EXPECT_EQ(ReaderView(history_), (std::vector<std::string>{first->name, "0002_x.mhl"}));

  auto w = writeGeneration(root_, std::vector<int64_t>{1}, Gen("three", "2025-03-16T00:00:00Z"));
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->sequence, 3);
  EXPECT_EQ(ReaderView(history_), (std::vector<std::string>{first->name, "0002_x.mhl", w->name}));
  EXPECT_FALSE(fs::exists(history_ / kPendingFile));
}

// Each case must fail readPending: a missing file, a wrong C4, a number that is not next (3 after
// 1), a number written as a string, a name with a backslash, text after the JSON, and no JSON at
// all. Readers then see only the first generation, and finishInterruptedWrite removes the marker
// without touching the chain.
TEST_F(WriteGenerationTest, DiscardsAMarkerThatIsNotValid) {
  auto first = writeGeneration(root_, std::vector<int64_t>{}, Gen("one"));
  ASSERT_TRUE(first);
  std::string chainBefore = testing::ReadText(history_ / kChainFile);
  std::string c4 = PutGeneration(history_, "0002_x.mhl", "unlisted");
  std::string other = PutGeneration(history_, "0002_y\\z.mhl", "backslash");
  struct Case {
    std::string marker;
  } cases[] = {
      {R"({"file":"0002_missing.mhl","sequence":2,"c4":")" + c4 + R"("})"},
      {R"({"file":"0002_x.mhl","sequence":2,"c4":"c4wrong"})"},
      {R"({"file":"0002_x.mhl","sequence":3,"c4":")" + c4 + R"("})"},
      {R"({"file":"0002_x.mhl","sequence":"2","c4":")" + c4 + R"("})"},
      {R"({"file":"0002_y\\z.mhl","sequence":2,"c4":")" + other + R"("})"},
      {R"({"file":"0002_x.mhl","sequence":2,"c4":")" + c4 + R"("} trailing)"},
      {"not json"},
  };
  for (const Case& c : cases) {
    PutMarker(history_, c.marker);
    EXPECT_FALSE(readPending(history_)) << c.marker;
    EXPECT_EQ(ReaderView(history_), std::vector<std::string>{first->name}) << c.marker;
    ASSERT_TRUE(finishInterruptedWrite(history_)) << c.marker;
    EXPECT_FALSE(fs::exists(history_ / kPendingFile)) << c.marker;
    EXPECT_EQ(testing::ReadText(history_ / kChainFile), chainBefore) << c.marker;
  }
  // Key names match in any letter case and unknown keys are ignored.
  PutMarker(history_, R"({"FILE":"0002_x.mhl","Sequence":2,"c4":")" + c4 + R"(","extra":[1]})");
  auto p = readPending(history_);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->file, "0002_x.mhl");
  EXPECT_EQ(p->sequence, 2);
}

// The marker lists 0002_x.mhl as number 2. A missing chain (ENOENT) yields a chain of the pending
// generation alone. An EIO read error, a chain that already lists the file or the number, and a
// broken document all yield no completion. Otherwise the pending line is appended, and surrounding
// spaces in existing paths are trimmed on the way.
TEST_F(WriteGenerationTest, ChainWithPendingNeverListsAGenerationTwice) {
  fs::create_directories(history_);
  std::string c4 = PutGeneration(history_, "0002_x.mhl", "pending");
  PutMarker(history_, R"({"file":"0002_x.mhl","sequence":2,"c4":")" + c4 + R"("})");
  auto missing = base::Result<std::string>(
      std::unexpected(base::MakePathError("open", "ascmhl_chain.xml", ENOENT)));
  auto [alone, flag] = chainWithPending(history_, missing);
  EXPECT_TRUE(flag);
  EXPECT_EQ(alone, marshalChain({{2, "0002_x.mhl", c4}}));
  auto denied = base::Result<std::string>(
      std::unexpected(base::MakePathError("open", "ascmhl_chain.xml", EIO)));
  EXPECT_FALSE(chainWithPending(history_, denied).second);
  EXPECT_FALSE(chainWithPending(history_, marshalChain({{1, "0002_x.mhl", "c4"}})).second);
  EXPECT_FALSE(chainWithPending(history_, marshalChain({{2, "0002_other.mhl", "c4"}})).second);
  EXPECT_FALSE(chainWithPending(history_, std::string("<broken")).second);
  auto [appended, ok] = chainWithPending(history_, marshalChain({{1, " 0001_a.mhl ", "c4a"}}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(appended, marshalChain({{1, "0001_a.mhl", "c4a"}, {2, "0002_x.mhl", c4}}));
}

// Only the regular file named ".tallyvane-" plus 32 lowercase hex digits plus ".tmp" is removed.
// Each near miss stays: folders, another digit count, upper-case hex, another suffix, and a ".tmp"
// name without the prefix.
TEST_F(WriteGenerationTest, RemovesStaleTemporaryFilesOnly) {
  const std::string hex = "0123456789abcdef0123456789abcdef";
  fs::create_directories(history_ / (".tallyvane-" + hex + ".tmp.d"));
  fs::create_directories(history_ / ".tallyvane-dir.tmp");
  testing::WriteText(history_ / (".tallyvane-" + hex + ".tmp"), "stale");
  // Only alike: another count of digits, upper-case hex.
  testing::WriteText(history_ / ".tallyvane-1234.tmp", "kept");
  testing::WriteText(history_ / ".tallyvane-0123456789ABCDEF0123456789abcdef.tmp", "kept");
  testing::WriteText(history_ / ".tallyvane-keep.txt", "kept");
  testing::WriteText(history_ / "x.tmp", "kept");
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(Names(history_),
            (std::vector<std::string>{".tallyvane-0123456789ABCDEF0123456789abcdef.tmp",
                                      ".tallyvane-" + hex + ".tmp.d", ".tallyvane-1234.tmp",
                                      ".tallyvane-dir.tmp", ".tallyvane-keep.txt", w->name,
                                      "ascmhl_chain.xml", "x.tmp"}));
}

// The hook fails only the rename onto the chain file, so the generation had already been moved
// into place. Afterwards the new generation and the chain's temporary file are both gone, and the
// chain's bytes are unchanged.
TEST_F(WriteGenerationTest, AFailedChainWriteLeavesTheHistoryUnchanged) {
  auto first = writeGeneration(root_, std::vector<int64_t>{}, Gen("one"));
  ASSERT_TRUE(first);
  std::string chainBefore = testing::ReadText(history_ / kChainFile);
  WriteHooks().rename = [](const platform::File& dir, const std::string& from,
                           const std::string& to) {
    if (to == kChainFile)
      return base::Status(base::Fail(base::MakeLinkError("rename", from, to, EIO)));
    return platform::RenameAt(dir, from, to);
  };
  auto w = writeGeneration(root_, std::vector<int64_t>{1}, Gen("two", "2025-03-15T00:00:00Z"));
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Message().starts_with("rename .tallyvane-")) << w.error().Message();
  EXPECT_EQ(Names(history_), (std::vector<std::string>{first->name, "ascmhl_chain.xml"}));
  EXPECT_EQ(testing::ReadText(history_ / kChainFile), chainBefore);
}

// A generation is written out while it is produced: a write that fails
// part of the way (here the file size limit) leaves no file, no marker and
// the chain as it was, and the next write succeeds.
TEST_F(WriteGenerationTest, AWriteFailingPartWayLeavesTheHistoryUnchanged) {
  auto first = writeGeneration(root_, std::vector<int64_t>{}, Gen("one"));
  ASSERT_TRUE(first);
  const std::string chainBefore = testing::ReadText(history_ / kChainFile);
  generation big = Gen("two", "2025-03-15T00:00:00Z");
  for (int i = 0; i < 5000; ++i) {
    fileRecord f{"clip" + std::to_string(i) + ".mov", 1000 + i, At("2025-03-14T08:00:00Z"), {}};
    f.Hashes.push_back(
        {Format("xxh64"), "0123456789abcdef", "original", At("2025-03-14T09:00:00Z")});
    big.Files.push_back(std::move(f));
  }
  // More than 384 KiB, so the 200 KiB limit set below is reached part of the way through the
  // write.
  ASSERT_GT(marshal(big).size(), 3 * 128 * 1024u);

  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldSignal = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard limit stays as it was, so the old soft limit can be
  // restored.
  small.rlim_cur = 200 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = writeGeneration(root_, std::vector<int64_t>{1}, big);
  // Restored before any ASSERT, because a failing ASSERT returns early and would leave the limit
  // in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);

  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Errno(), EFBIG) << failed.error().Message();
  EXPECT_EQ(Names(history_), (std::vector<std::string>{first->name, "ascmhl_chain.xml"}));
  EXPECT_EQ(testing::ReadText(history_ / kChainFile), chainBefore);
  EXPECT_EQ(ReaderView(history_), (std::vector<std::string>{first->name}));

  // The retry with the same generation gets number 2, so the failed attempt used up no number.
  auto again = writeGeneration(root_, std::vector<int64_t>{1}, big);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->sequence, 2);
  EXPECT_EQ(testing::ReadText(history_ / again->name), marshal(big));
  EXPECT_EQ(ReaderView(history_), (std::vector<std::string>{first->name, again->name}));
}

// The hook plants a file at the generation's name after the check has passed. The move into place
// then fails, and only the planted file is left: no marker, no temporary file and no chain.
TEST_F(WriteGenerationTest, AFailedMoveIntoPlaceRemovesTheMarker) {
  // Another program takes the generation's name after the check.
  WriteHooks().step = [this](std::string_view step) {
    if (step == "marker written")
      testing::WriteText(history_ / "0001_Card 01_2025-03-14_093015Z.mhl", "x");
  };
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Message().starts_with(
      "cannot create generation 0001_Card 01_2025-03-14_093015Z.mhl: rename "))
      << w.error().Message();
  EXPECT_EQ(Names(history_), std::vector<std::string>{"0001_Card 01_2025-03-14_093015Z.mhl"});
}

// A crash at each step of the write: the child process ends abruptly at the
// named step (its `occurrence`-th time), as a power cut would end it.
struct CrashCase {
  // A step name passed to WriteHooks().step.
  std::string step;
  // Which call of that step ends the child; "replace prepared" is reached twice in one write.
  int occurrence;
  // Whether readers should see generation 2 after the crash.
  bool newVisible;
};

class CrashTest : public WriteGenerationTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashTest, LeavesTheOldOrTheNewHistoryAndTheNextWriteRecovers) {
  auto first = writeGeneration(root_, std::vector<int64_t>{}, Gen("one"));
  ASSERT_TRUE(first);
  const CrashCase& c = GetParam();
  // Forked after the first write, so the parent's history and hooks are set up before the child
  // changes its own hooks.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int seen = 0;
    WriteHooks().step = [&](std::string_view step) {
      // _exit ends the child at once, skipping destructors and any cleanup the write would do.
      if (step == c.step && ++seen == c.occurrence) _exit(0);
    };
    (void)writeGeneration(root_, std::vector<int64_t>{1}, Gen("two", "2025-03-15T00:00:00Z"));
    // Exit status 3 means the crash point was never reached; the parent accepts only 0.
    _exit(3);  // the write got past the crash point
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::string second = "0002_Card 01_2025-03-15_000000Z.mhl";
  std::vector<std::string> old = {first->name};
  std::vector<std::string> full = {first->name, second};
  // From "moved into place" on, the marker completes the chain for readers, so the new generation
  // is visible even before the chain file is rewritten.
  EXPECT_EQ(ReaderView(history_), c.newVisible ? full : old);

  auto next = writeGeneration(root_, std::vector<int64_t>{1}, Gen("three", "2025-03-16T00:00:00Z"));
  ASSERT_TRUE(next) << next.error().Message();
  std::vector<std::string> want = c.newVisible ? full : old;
  want.push_back(next->name);
  EXPECT_EQ(ReaderView(history_), want);
  // The next number follows whatever readers saw: 3 when generation 2 became visible, 2 when it
  // did not.
  EXPECT_EQ(next->sequence, static_cast<int64_t>(want.size()));
  std::vector<std::string> files = want;
  files.push_back("ascmhl_chain.xml");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(Names(history_), files);  // no marker, no temporary file, no unlisted generation
}

// The cases run in the order the write reaches its steps; visibility turns true at "moved into
// place" and stays true through "done".
INSTANTIATE_TEST_SUITE_P(EveryStep, CrashTest,
                         ::testing::Values(CrashCase{"temporary written", 1, false},
                                           CrashCase{"replace prepared", 1, false},
                                           CrashCase{"marker written", 1, false},
                                           CrashCase{"moved into place", 1, true},
                                           CrashCase{"replace prepared", 2, true},
                                           CrashCase{"chain written", 1, true},
                                           CrashCase{"done", 1, true}));

// Both children pass an empty loaded history and the same creation time. Only the lock and the
// chain read under it can give them distinct numbers, and the names must differ only in their
// 0001/0002 prefix.
TEST_F(WriteGenerationTest, TwoProcessesWriteOneAfterTheOther) {
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Hold the lock a while so that the other process has to wait for it.
      WriteHooks().step = [](std::string_view step) {
        if (step == "marker written") std::this_thread::sleep_for(200ms);
      };
      auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen(i == 0 ? "a" : "b"));
      _exit(w ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto view = ReaderView(history_);
  EXPECT_EQ(view, (std::vector<std::string>{"0001_Card 01_2025-03-14_093015Z.mhl",
                                            "0002_Card 01_2025-03-14_093015Z.mhl"}));
  std::vector<std::string> comments;
  for (const auto& name : view) {
    std::string text = testing::ReadText(history_ / name);
    // "<comment>" is nine characters long, and each comment is a single letter.
    comments.push_back(text.substr(text.find("<comment>") + 9, 1));
  }
  std::sort(comments.begin(), comments.end());
  EXPECT_EQ(comments, (std::vector<std::string>{"a", "b"}));
}

// Threads of one process must also exclude each other; the four writes get numbers 1 to 4 in some
// order.
TEST_F(WriteGenerationTest, TwoTasksOfOneProcessWriteOneAfterTheOther) {
  // Filled with failures first, so a task that never ran shows up as a failed result.
  std::vector<base::Result<writtenGeneration>> results(4, base::Fail("not run"));
  {
    // The jthreads join when this block ends, before the results are read.
    std::vector<std::jthread> tasks;
    for (size_t i = 0; i < results.size(); ++i) {
      tasks.emplace_back([&, i] {
        // The history's path spelled differently still names the same lock.
        fs::path root = i % 2 ? root_ : root_ / "." / ".." / "Card 01";
        results[i] = writeGeneration(root, std::vector<int64_t>{}, Gen("t"));
      });
    }
  }
  std::vector<int64_t> numbers;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().Message();
    numbers.push_back(r->sequence);
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(ReaderView(history_).size(), 4u);
}

// A 100 ms lockLimit makes the writer give up quickly. The error carries ErrLockHeld, and once the
// held lock is closed the same write succeeds.
TEST_F(WriteGenerationTest, GivesUpWhenAnotherProgramHoldsTheLock) {
  auto path = historyLockFile(historyKey(history_));
  ASSERT_TRUE(path) << path.error().Message();
  auto held = lockFile(*path, 1s);  // another open file: excluded like another process
  ASSERT_TRUE(held) << held.error().Message();
  WriteHooks().lockLimit = 100ms;
  auto w = writeGeneration(root_, std::vector<int64_t>{}, Gen("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "another Tallyvane program is writing the ASC MHL history in " +
                                     root_.string() +
                                     "; try again when it has finished (lock held)");
  EXPECT_TRUE(w.error().Is(platform::ErrLockHeld()));
  (void)held->Close();
  EXPECT_TRUE(writeGeneration(root_, std::vector<int64_t>{}, Gen("x")));
}

// The key lowercases non-ASCII letters too and resolves "." and "..". Lock files are created under
// <XDG_RUNTIME_DIR>/tallyvane.
TEST_F(WriteGenerationTest, HistoryKeyIsTheCleanLowerCasedAbsolutePath) {
  EXPECT_EQ(historyKey("/Media/Card/./x/../ascmhl/"), "/media/card/ascmhl");
  EXPECT_EQ(historyKey("/media/ÉTÉ/ascmhl"), "/media/été/ascmhl");
  auto a = historyLockFile(historyKey("/a/ascmhl"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->parent_path(), runtime_.path() / "tallyvane");
  // printf '/a/ascmhl' | sha256sum: the first 8 bytes.
  EXPECT_EQ(a->filename(), "tallyvane-mhl-b1d3cd5ac04cfbcb.lock");
}

// Waits start at 5 ms and double up to 320 ms. EBUSY is retried until the rename succeeds. ENOENT
// is not retried: one call and no wait. EACCES keeps being retried with real sleeps until the
// function gives up.
TEST(ReplaceWithRetry, RetriesBusyRenamesWithGrowingWaits) {
  testing::TempDir dir;
  auto folder = platform::OpenFolder(dir.path());
  ASSERT_TRUE(folder);
  std::vector<int64_t> waits;
  int calls = 0;
  int failing = 2;
  int err = EBUSY;
  WriteHooks().sleep = [&](std::chrono::milliseconds d) { waits.push_back(d.count()); };
  WriteHooks().rename = [&](const platform::File&, const std::string& from, const std::string& to) {
    ++calls;
    if (calls <= failing)
      return base::Status(base::Fail(base::MakeLinkError("rename", from, to, err)));
    return base::Status();
  };
  EXPECT_TRUE(replaceWithRetry(*folder, "a", "b"));
  EXPECT_EQ(waits, (std::vector<int64_t>{5, 10}));

  calls = 0;
  waits.clear();
  err = ENOENT;
  auto r = replaceWithRetry(*folder, "a", "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(waits.empty());

  calls = 0;
  waits.clear();
  failing = 1000;
  err = EACCES;
  WriteHooks().sleep = [&](std::chrono::milliseconds d) {
    waits.push_back(d.count());
    std::this_thread::sleep_for(d);
  };
  EXPECT_FALSE(replaceWithRetry(*folder, "a", "b"));
  ASSERT_GE(waits.size(), 8u);
  EXPECT_EQ(std::vector<int64_t>(waits.begin(), waits.begin() + 8),
            (std::vector<int64_t>{5, 10, 20, 40, 80, 160, 320, 320}));
  // A plain TEST has no TearDown, so the hooks are reset here by hand.
  WriteHooks() = historyWriteHooks::Defaults();
}

// The target is replaced and no temporary file is left beside it. A missing parent folder surfaces
// as ENOENT.
TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  testing::WriteText(dir / "target", "old");
  ASSERT_TRUE(writeFileAtomic(dir / "target", "new"));
  EXPECT_EQ(testing::ReadText(dir / "target"), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"target"});
  auto missing = writeFileAtomic(dir / "no" / "target", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Errno(), ENOENT);
}

}  // namespace
}  // namespace tallyvane::mhl
