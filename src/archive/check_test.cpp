/*
 * Tests of Store::Check on real folders. Each test writes files under `root`, records them with
 * Add, changes the disk, then checks it. It compares the summary's verdict, message, counts and
 * findings lines, and the kinds of records left in the folder's history. Failures are forced from
 * outside: by replacing `store.fs().open`, lowering the file size limit, holding the lock from a
 * forked process, or running the check as an unprivileged user. Expected findings lines hold
 * placeholders, which are filled with the sizes, times and hashes read from disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/check_fixture.h"
#include "archive/compare.h"
#include "archive/store.h"
#include "archive/test_support.h"
#include "base/testing.h"
#include "mhl/create.h"
#include "platform/files.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

// The raw tick count of the file's own modified time (lstat, so a link is not followed). This is
// the number the findings lines show under modTime and expectedModTime.
int64_t MTime(const fs::path& p) {
  return platform::Lstat(p).value().mtime.time_since_epoch().count();
}

// The xxh64 digest from the xxhsum tool, used to fill the "hash" and "expectedHash" fields, which
// carry "alg":"xxh64".
std::string Xxh(const fs::path& p) { return testsupport::Digest({"xxhsum", "-H1", p.string()}); }

// Searches from the start again after each replacement, so `to` must not contain `from`; the
// placeholders used here never do.
void Replace(std::string& s, const std::string& from, const std::string& to) {
  for (size_t i; (i = s.find(from)) != std::string::npos;) s.replace(i, from.size(), to);
}

// lchown re-owns links themselves rather than their targets. recursive_directory_iterator does not
// descend into linked folders by default, so only the tree itself changes owner.
void ChownTree(const fs::path& top, uid_t id) {
  ASSERT_EQ(lchown(top.c_str(), id, id), 0);
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    ASSERT_EQ(lchown(e.path().c_str(), id, id), 0) << e.path();
  }
}

using CheckTest = testsupport::CheckFixture;
using testsupport::At;

// One real folder per row: two files recorded, one change, one check.
TEST_F(CheckTest, ScenarioTable) {
  // {M0} and {H0} stand for the time and hash recorded when the folder was added. {M} and {H}
  // stand for the present values of the file named in `now`.
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* now;   // the file whose present size, time and hash {M} {H} stand for
    const char* line;  // the one finding; "" for none
    const char* verdict;
    const char* message;
    // Root ignores permission bits, so a file with no permissions is unreadable only to another
    // account.
    bool unprivileged = false;
    // Makes the root disappear while the walk is under way.
    bool rootGoesMidway = false;
  };
  const std::vector<Row> rows = {
      {"renamed",
       [](const fs::path& r) { fs::rename(r / "a.mov", r / "b.mov"); }, "b.mov",
       R"({"class":"moved","path":"b.mov","oldPath":"a.mov","detail":"Moved or renamed from )"
       R"(a.mov; the content is unchanged.","size":5,"modTime":{M},"hash":"{H}","alg":"xxh64",)"
       R"("expectedSize":5,"expectedModTime":{M0},"expectedHash":"{H0}"})",
       "findings", "Problems found: 1 moved or renamed. 1 file unchanged."},
      {"appended",
       [](const fs::path& r) {
         // Appending one byte turns the 5-byte "hello" into 6 bytes, which the expected detail
         // reports as the size change.
         std::ofstream(r / "a.mov", std::ios::app) << "!";
       },
       "a.mov",
       R"({"class":"changed","path":"a.mov","detail":"Edited or replaced: the size changed from )"
       R"(5 bytes to 6 bytes.","size":6,"modTime":{M},"hash":"{H}","alg":"xxh64",)"
       R"("expectedSize":5,"expectedModTime":{M0},"expectedHash":"{H0}"})",
       "findings", "Problems found: 1 changed. 1 file unchanged."},
      {"same size, time restored",
       [](const fs::path& r) {
         // "jello" has the same 5 bytes as "hello". With the old modified time put back, only the
         // hash differs, which is the case reported as possibly corrupted.
         auto before = platform::Lstat(r / "a.mov").value();
         testing::WriteText(r / "a.mov", "jello");
         ASSERT_TRUE(platform::SetTimes(r / "a.mov", before.mtime, before.mtime));
       },
       "a.mov",
       R"({"class":"possibly_corrupted","path":"a.mov","detail":"The content no longer matches )"
       R"(the hash recorded when this folder was last accepted, but its size and modified time )"
       R"(are unchanged. Nobody edited it: this is what silent disk corruption looks like. )"
       R"(Restore it from another copy and check the drive.","size":5,"modTime":{M},)"
       R"("hash":"{H}","alg":"xxh64","expectedSize":5,"expectedModTime":{M0},)"
       R"("expectedHash":"{H0}"})",
       "findings", "Problems found: 1 file possibly corrupted. 1 file unchanged."},
      {"deleted", [](const fs::path& r) { fs::remove(r / "a.mov"); }, "",
       R"({"class":"missing","path":"a.mov","detail":"Not found. It was 5 bytes.",)"
       R"("expectedSize":5,"expectedModTime":{M0},"expectedHash":"{H0}"})",
       "findings", "Problems found: 1 missing. 1 file unchanged."},
      {"new file", [](const fs::path& r) { testing::WriteText(r / "fresh.mov", "brand new"); },
       "fresh.mov",
       R"({"class":"new","path":"fresh.mov","detail":"Not in the record yet.","size":9,)"
       R"("modTime":{M},"hash":"{H}","alg":"xxh64"})",
       "findings", "Problems found: 1 new. 2 files unchanged."},
      {"link added", [](const fs::path& r) { fs::create_symlink("a.mov", r / "link"); }, "",
       R"({"class":"link","path":"link","detail":"A link (symbolic link or junction). Tallyvane )"
       R"(does not follow links, so what it points to is not checked here."})",
       "clean", "All 2 files are unchanged."},
      {"unreadable", [](const fs::path& r) { fs::permissions(r / "a.mov", fs::perms::none); },
       "",
       R"({"class":"unreadable","path":"a.mov","detail":"Could not be read: access is denied.",)"
       R"("size":5,"modTime":{M0},"expectedSize":5,"expectedModTime":{M0},)"
       R"("expectedHash":"{H0}"})",
       "incomplete",
       "Not finished, so this is not a clean result. 1 file could not be read. 1 file "
       "unchanged.",
       /*unprivileged=*/true},
      {"new file unreadable",
       [](const fs::path& r) {
         testing::WriteText(r / "fresh.mov", "brand new");
         fs::permissions(r / "fresh.mov", fs::perms::none);
       },
       "fresh.mov",
       R"({"class":"unreadable","path":"fresh.mov","detail":"A new file that could not be )"
       R"(read: access is denied.","size":9,"modTime":{M}})",
       "incomplete",
       "Not finished, so this is not a clean result. 1 file could not be read. 2 files "
       "unchanged.",
       /*unprivileged=*/true},
      {"folder removed mid-way", nullptr, "", "", "incomplete",
       "Not finished, so this is not a clean result. The drive was disconnected during the "
       "check, after 1 files; files not reached are not reported as missing. 1 file unchanged.",
       false, /*rootGoesMidway=*/true},
  };
  // Every row starts again from the same two files and a freshly added folder, so each row's
  // change is measured against a new baseline.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root);
    fs::remove_all(tmp / "gone");
    testing::WriteText(root / "a.mov", "hello");
    testing::WriteText(root / "keep.mov", "steady");
    // The name "Masters" is reused, so the folder from the previous row is removed first.
    if (!folder.ID.empty()) {
      ASSERT_TRUE(store.RemoveFolder(folder.ID));
    }
    Add();
    // Taken after Add and before the change, these are the values the baseline holds.
    const std::string m0 = std::to_string(MTime(root / "a.mov"));
    const std::string h0 = Xxh(root / "a.mov");
    if (row.change) row.change(root);
    // Resets the file system hooks so that an open hook set by an earlier row does not carry over.
    store.fs() = fileSystem::Defaults();
    if (row.rootGoesMidway) {
      // Renames the root away as soon as keep.mov is about to be opened. By then one file is done,
      // which is the "after 1 files" and the 1 unchanged file in the expected message.
      store.fs().open = [this](const std::string& p, int kind) {
        if (p.ends_with("keep.mov")) fs::rename(root, tmp / "gone");
        return openForCheck(p, kind);
      };
    }
    CheckSummary s;
    // The check runs as another account in another process, which yields false if it still has
    // root rights. The summary is therefore read back from the history instead of from the call.
    if (row.unprivileged) {
      ChownTree(tmp.path(), testing::kUnprivilegedId);
      ASSERT_TRUE(testing::RunUnprivileged([&] {
        if (geteuid() == 0) return false;
        return !store.Check(base::Context::Background(), "Masters").second.has_value();
      })) << "the check as an unprivileged user failed";
      // The store is read by the account that owns it.
      ChownTree(tmp.path(), 0);
      s = LastRecorded();
    } else {
      auto [got, err] = store.Check(base::Context::Background(), "Masters");
      ASSERT_FALSE(err) << err->Message();
      s = got;
      // The returned summary must equal the one written in the check_finished record.
      EXPECT_EQ(s, LastRecorded());
    }
    std::string line = row.line;
    Replace(line, "{M0}", m0);
    Replace(line, "{H0}", h0);
    // An empty `now` means the row has no present file, so {M} and {H} never occur in its line.
    if (*row.now) {
      Replace(line, "{M}", std::to_string(MTime(root / row.now)));
      Replace(line, "{H}", Xxh(root / row.now));
    }
    EXPECT_EQ(Findings(s), line.empty() ? std::vector<std::string>{} : std::vector{line});
    EXPECT_EQ(Text(s.Verdict), row.verdict);
    EXPECT_EQ(s.Message, row.message);
    // Holds for every row: only an incomplete verdict leaves Complete false, even when findings
    // were found.
    EXPECT_EQ(s.Complete, s.Verdict != Verdict::Incomplete);
    EXPECT_EQ(s.FindingsFile.empty(), line.empty());
    // The spill file ".new-<check ID>.tmp" must be gone after every run, whatever its outcome.
    for (const auto& e : fs::directory_iterator(Dir())) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".new-")) << "spill file left";
    }
  }
}

// An excluded file is counted under ExcludedFiles but adds nothing to Files or Bytes: 5 + 6 = 11
// bytes from the two .mov files.
TEST_F(CheckTest, ARunIsRecordedAndCountsItsWork) {
  testing::WriteText(root / "a.mov", "hello");
  testing::WriteText(root / "b.mov", "world!");
  testing::WriteText(root / "skip.tmp", "x");
  Add({"*.tmp"});
  std::vector<std::string> phases;
  CheckOptions opt;
  // Keeps each phase once, in the order it first appears, since progress is reported many times
  // per phase.
  opt.Progress = [&](Progress p) {
    if (phases.empty() || phases.back() != p.Phase) phases.push_back(p.Phase);
  };
  auto [s, err] = store.Check(base::Context::Background(), folder.ID, opt);
  ASSERT_FALSE(err) << err->Message();
  // The 16-character timestamp prefix from the fixed clock plus 6 hexadecimal characters makes 22.
  ASSERT_EQ(s.ID.size(), 22u) << s.ID;
  EXPECT_EQ(s.ID.substr(0, 16), "20240501T100000-");
  EXPECT_EQ(s.ID.find_first_not_of("0123456789abcdef", 16), std::string::npos) << s.ID;
  EXPECT_EQ(s.Trigger, "manual");
  EXPECT_EQ(s.FolderName, "Masters");
  EXPECT_EQ(s.Root, root.string());
  EXPECT_EQ(Text(s.Verdict), "clean");
  EXPECT_TRUE(s.Complete);
  EXPECT_EQ(s.Files, 2);
  EXPECT_EQ(s.Bytes, 11);
  EXPECT_EQ(s.Counts, (Counts{.Unchanged = 2, .ExcludedFiles = 1}));
  EXPECT_EQ(s.Message, "All 2 files are unchanged. 1 file excluded.");
  EXPECT_TRUE(s.FindingsFile.empty());
  // With no findings, the checks folder is never created.
  EXPECT_FALSE(fs::exists(Dir() + "/checks"));
  EXPECT_EQ(phases, (std::vector<std::string>{"checking", "matching moves", "done"}));
  // A full run adds a start record and a finish record, and both carry the run's ID.
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"baseline_created", "check_started",
                                               "check_finished"}));
  EXPECT_EQ(History()[1].CheckID, s.ID);
  EXPECT_EQ(History()[2].CheckID, s.ID);
}

// The root is tested before any compaction, so a skipped run leaves the baseline byte for byte as
// it was and writes only a finish record.
TEST_F(CheckTest, AMissingRootIsSkippedWithOnlyAFinishedRecord) {
  testing::WriteText(root / "a.mov", "hello");
  Add();
  const std::string baseline = testing::ReadText(Dir() + "/baseline.jsonl");
  fs::rename(root, tmp / "elsewhere");
  std::vector<std::string> notes;
  auto [s, err] = store.Check(base::Context::Background(), "Masters", {.Trigger = "scheduled"});
  ASSERT_FALSE(err) << err->Message();
  const std::string reason = "the folder " + root.string() +
                             " is not there (the drive may be mounted somewhere else now, or the "
                             "folder was renamed)";
  EXPECT_EQ(Text(s.Verdict), "not_available");
  EXPECT_EQ(s.Reason, reason);
  EXPECT_EQ(s.Message, "Skipped: " + reason + ".");
  EXPECT_EQ(s.Trigger, "scheduled");
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"baseline_created", "check_finished"}));
  EXPECT_EQ(LastRecorded(), s);
  EXPECT_EQ(testing::ReadText(Dir() + "/baseline.jsonl"), baseline);
}

// Two entries expected and an empty folder found: the run is skipped with the expected count named
// in the reason.
TEST_F(CheckTest, AnEmptyRootWithABaselineIsSkipped) {
  testing::WriteText(root / "a.mov", "hello");
  testing::WriteText(root / "b.mov", "hello");
  Add();
  fs::remove(root / "a.mov");
  fs::remove(root / "b.mov");
  auto [s, err] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err);
  EXPECT_EQ(Text(s.Verdict), "not_available");
  EXPECT_EQ(s.Reason, "the folder " + root.string() +
                          " is empty although 2 files are expected; if it is on a drive that is "
                          "not connected, connect it and check again");
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"baseline_created", "check_finished"}));

  // With nothing recorded, an empty folder is simply clean.
  fs::remove_all(root);
  fs::create_directories(root);
  ASSERT_TRUE(store.RemoveFolder("Masters"));
  Add();
  auto [clean, err2] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err2);
  EXPECT_EQ(Text(clean.Verdict), "clean");
  EXPECT_EQ(clean.Counts, Counts{});
}

// The forked child opens its own store, with its own identity and clock, and takes the check lock.
// It reports 'y' or 'n' through the pipe, then waits until it is killed, holding the lock the
// whole time.
TEST_F(CheckTest, ASecondCheckFromAnotherProcessIsBusy) {
  testing::WriteText(root / "a.mov", "hello");
  Add();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Flushes stdio buffers before fork, so the child does not write the parent's buffered output a
  // second time.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto other = Store::Open(store.Dir(), {.By = "bob", .Via = "scheduled task",
                                           .Now = [] { return At("2024-03-05T09:30:00Z"); }});
    auto lock = other->lockFolder("checking", other->Folder("Masters").value());
    char c = lock ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, 'y');
  auto [s, err] = store.Check(base::Context::Background(), "Masters");
  // The child is killed before any assertion, so a failing assertion cannot leave it running.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(ErrBusy()));
  EXPECT_EQ(err->Message(),
            R"(a check of "Masters" is already running (started 5 Mar 09:30 from the )"
            R"(scheduled task))");
  // A run refused at the lock gets an empty summary and adds no history record.
  EXPECT_EQ(s, CheckSummary{});
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"baseline_created"}));
  // The holder is gone: the lock went with its process.
  EXPECT_FALSE(store.Check(base::Context::Background(), "Masters").second);
}

// Cancels on the 11th open: 10 files are done, and the other 30 count neither as unchanged nor as
// missing. The error is the context's cancellation.
TEST_F(CheckTest, CancellingMidWayReportsWhereItStopped) {
  for (int i = 0; i < 40; ++i) testing::WriteText(root / fmt::format("f{:02}.mov", i), "same");
  Add();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  int opened = 0;
  store.fs().open = [&, cancel = cancel](const std::string& p, int kind) {
    if (++opened == 11) cancel();
    return openForCheck(p, kind);
  };
  auto [s, err] = store.Check(ctx, "Masters");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(base::ErrCanceled()));
  EXPECT_TRUE(s.Cancelled);
  EXPECT_FALSE(s.Complete);
  EXPECT_EQ(Text(s.Verdict), "incomplete");
  EXPECT_EQ(s.Reason, "the check was cancelled after 10 of 40 files");
  EXPECT_EQ(s.Counts, Counts{.Unchanged = 10}) << "files not reached are not missing";
  EXPECT_EQ(LastRecorded(), s);
}

// A findings file that cannot grow past `limit` bytes (as on a full disk):
// the check is incomplete, names the cause, counts exactly the whole lines
// it kept under the final name, and leaves no temporary file.
TEST_F(CheckTest, FindingsThatCannotBeSavedMakeAnIncompleteCheckThatCountsWhatWasSaved) {
  // Sixty-character names make each findings line long. Rewriting every file with longer content
  // gives each file a "changed" finding, 600 in all.
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i) {
    testing::WriteText(root / fmt::format("{:0>60}.mov", i), "before");
  }
  Add();
  for (int i = 0; i < kFiles; ++i) {
    testing::WriteText(root / fmt::format("{:0>60}.mov", i), "after, and longer");
  }
  struct Case {
    const char* name;
    rlim_t limit;
    bool keepsSome;
  } cases[] = {
      {"the first flush fits, the second does not", 100 * 1024, true},
      {"not even the first flush fits", 40 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    struct rlimit small = old;
    small.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto [s, err] = store.Check(base::Context::Background(), "Masters");
    // Restored before any assertion, so a failed check does not leave later writes under the
    // lowered limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);

    ASSERT_TRUE(err);
    EXPECT_EQ(err->Errno(), EFBIG) << err->Message();
    EXPECT_EQ(Text(s.Verdict), "incomplete");
    EXPECT_FALSE(s.Complete);
    EXPECT_EQ(s.Reason, "the findings could not be saved: " + err->Message());
    EXPECT_NE(s.Message.find("not a clean result"), std::string::npos) << s.Message;
    std::vector<std::string> lines = Findings(s);
    // Tolerates an empty last piece, so that only real lines are counted and parsed.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (const std::string& line : lines) {
      EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    // The count must equal the number of whole JSON lines kept in the findings file, not the
    // number of files found changed.
    EXPECT_EQ(s.Counts.Changed, static_cast<int64_t>(lines.size()));
    EXPECT_EQ(s.Counts.Problems(), s.Counts.Changed);
    // At 100 KiB part of the findings survives. At 40 KiB nothing does, so no findings file is
    // named.
    if (c.keepsSome) {
      EXPECT_GT(s.Counts.Changed, 0);
      EXPECT_LT(s.Counts.Changed, kFiles);
    } else {
      EXPECT_EQ(s.FindingsFile, "");
      EXPECT_EQ(s.Counts.Changed, 0);
    }
    EXPECT_EQ(LastRecorded(), s);
    std::vector<std::string> temporary;
    // Any dot-prefixed name left in checks would be a temporary findings file left behind.
    for (const auto& e : fs::directory_iterator(Dir() + "/checks")) {
      if (e.path().filename().string().starts_with(".")) temporary.push_back(e.path());
    }
    EXPECT_TRUE(temporary.empty()) << temporary.front();
  }
}

// Day1 and day1 are two folders here. Once Day1 is replaced by a link to day1, day1/a.mov stays
// unchanged, the link is reported, and Day1/a.mov is unreadable, not missing, since it now lies
// behind a link.
TEST_F(CheckTest, CaseTwinsStayTwoFolders) {
  testing::WriteText(root / "Day1/a.mov", "upper");
  testing::WriteText(root / "day1/a.mov", "lower");
  Add();
  fs::remove_all(root / "Day1");
  fs::create_symlink("day1", root / "Day1");
  auto [s, err] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err);
  EXPECT_EQ(s.Counts, (Counts{.Unchanged = 1, .Unreadable = 1, .Links = 1}));
  auto lines = Findings(s);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with(
      R"({"class":"unreadable","path":"Day1/a.mov","detail":"Could not be checked: it is now )"
      R"(inside a link (a symbolic link or junction), and links are not followed.")"))
      << lines[1];
}

// Both files hold one content. The file now at sub/two.mov pairs with the missing entry of the
// same name, two.mov, leaving one.mov missing rather than claiming it.
TEST_F(CheckTest, MovesPreferTheSameName) {
  testing::WriteText(root / "one.mov", "twin content");
  testing::WriteText(root / "two.mov", "twin content");
  Add();
  fs::remove(root / "one.mov");
  fs::create_directories(root / "sub");
  fs::rename(root / "two.mov", root / "sub/two.mov");
  auto [s, err] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err);
  auto lines = Findings(s);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with(R"({"class":"moved","path":"sub/two.mov","oldPath":"two.mov")"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"({"class":"missing","path":"one.mov")")) << lines[1];
}

// A renamed file is one file, though the walk first meets it missing at its
// old path and new at its new one; a truly new and a truly missing file
// count one each.
TEST_F(CheckTest, ProgressCountsAMovedFileOnce) {
  // Each "content i" is 9 bytes, fresh.mov is 5 and gone.mov is 4. That gives 7 files done (5
  // moved, 1 new, 1 missing), 45 + 5 = 50 bytes done, and 50 + 4 = 54 bytes expected.
  for (int i = 0; i < 5; ++i) {
    testing::WriteText(root / fmt::format("f{}.mov", i), fmt::format("content {}", i));
  }
  testing::WriteText(root / "gone.mov", "gone");
  Add();
  for (int i = 0; i < 5; ++i) {
    fs::rename(root / fmt::format("f{}.mov", i), root / fmt::format("renamed-f{}.mov", i));
  }
  fs::remove(root / "gone.mov");
  testing::WriteText(root / "fresh.mov", "fresh");
  std::optional<Progress> last;
  CheckOptions opt;
  opt.Progress = [&](Progress p) { last = p; };
  auto [s, err] = store.Check(base::Context::Background(), folder.ID, opt);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(s.Counts, (Counts{.Missing = 1, .New = 1, .Moved = 5}));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Phase, "done");
  EXPECT_EQ(last->FilesDone, 7) << "five moved, one new, one missing";
  EXPECT_EQ(last->FilesTotal, 7);
  EXPECT_EQ(last->BytesDone, 5 * 9 + 5);
  EXPECT_EQ(last->BytesTotal, 5 * 9 + 5 + 4) << "the missing file's bytes stay expected";
  EXPECT_EQ(s.Files, 7);
  EXPECT_EQ(LastRecorded(), s);
}

// Among many files of one content, each new file takes the missing one of
// its exact name, then of its name in another case, then the first left in
// path order.
TEST_F(CheckTest, MovesAmongEqualContentsTakeNamesThenPathOrder) {
  // All four files are empty, so every new file matches every missing one. e/y.mov takes b/y.mov
  // by exact name, and f/Z.MOV takes c/z.mov by name in another case. e/q.mov takes a/x.mov, the
  // first left in path order, so d/w.mov stays missing.
  for (const char* name : {"a/x.mov", "b/y.mov", "c/z.mov", "d/w.mov"}) {
    testing::WriteText(root / name, "");
  }
  Add();
  fs::remove_all(root / "a");
  fs::remove_all(root / "b");
  fs::remove_all(root / "c");
  fs::remove_all(root / "d");
  for (const char* name : {"e/q.mov", "e/y.mov", "f/Z.MOV"}) testing::WriteText(root / name, "");
  auto [s, err] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err);
  std::vector<std::string> moves;
  for (const std::string& line : Findings(s)) {
    auto f = DecodeFinding(nlohmann::json::parse(line)).value();
    moves.push_back(std::string(Text(f.Class)) + " " + f.Path +
                    (f.OldPath.empty() ? "" : " <- " + f.OldPath));
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"moved e/q.mov <- a/x.mov", "moved e/y.mov <- b/y.mov",
                                             "moved f/Z.MOV <- c/z.mov", "missing d/w.mov"}));
}

// An entry recorded in md5 and a new file hashed in the folder's xxh64
// cannot be told to hold the same content, so no move is claimed.
TEST_F(CheckTest, MovesNeverCrossAlgorithms) {
  // The baseline comes from an md5 MHL history. The renamed file therefore shows as one missing
  // and one new, and the single excluded folder is the one mhl::Create added to the root.
  testing::WriteText(root / "a.mov", "same bytes");
  testing::WriteText(root / "keep.mov", "k");
  mhl::CreateOptions o;
  o.Formats = {mhl::Format("md5")};
  ASSERT_TRUE(mhl::Create(base::Context::Background(), root, std::move(o)));
  FolderSpec wanted{"Masters", root.string()};
  wanted.FromMHL = true;
  auto added = store.AddFolder(base::Context::Background(), wanted);
  ASSERT_TRUE(added) << added.error().Message();
  folder = added->Folder;
  fs::rename(root / "a.mov", root / "b.mov");
  CheckSummary s = Check();
  EXPECT_EQ(s.Counts, (Counts{.Unchanged = 1, .Missing = 1, .New = 1, .ExcludedFolders = 1}));
}

// A clean check of a baseline taken from an xxh64 MHL history, with a generation asked for. It
// adds the generation file and ends the history with start, finish and generation records, in that
// order.
TEST_F(CheckTest, AGenerationFollowsACleanCheckOfAnASCMHLBaselineOnly) {
  testing::WriteText(root / "a.mov", "hello");
  mhl::CreateOptions o;
  o.Formats = {mhl::Format("xxh64")};
  ASSERT_TRUE(mhl::Create(base::Context::Background(), root, std::move(o)));
  FolderSpec wanted{"Card", root.string()};
  wanted.FromMHL = true;
  auto added = store.AddFolder(base::Context::Background(), wanted);
  ASSERT_TRUE(added) << added.error().Message();
  folder = added->Folder;
  auto [s, err] = store.Check(base::Context::Background(), "Card", {.AddMHLGeneration = true});
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(Text(s.Verdict), "clean");
  EXPECT_FALSE(s.MHLGeneration.empty());
  EXPECT_EQ(s.MHLNote, "ASC MHL generation 2 added (" +
                           fs::path(s.MHLGeneration).filename().string() + ").");
  EXPECT_TRUE(s.MHLGeneration.ends_with(".mhl")) << s.MHLGeneration;
  auto h = History();
  ASSERT_EQ(h.back().Kind, RecordKind::MHLGeneration);
  EXPECT_EQ(h.back().Paths, std::vector<std::string>{s.MHLGeneration});
  EXPECT_EQ(h.back().Note, "ASC MHL verification generation added after a clean check.");
  // Its start says beforehand that a generation follows a clean run.
  ASSERT_EQ(h[h.size() - 3].Kind, RecordKind::CheckStarted);
  EXPECT_TRUE(h[h.size() - 3].AddsMHLGeneration);

  // A folder added from the disk, not from an MHL history. Asking for a generation adds none, no
  // record of it says one follows, and the note explains why.
  FolderSpec disk{"Disk", (tmp / "other").string()};
  testing::WriteText(tmp / "other/b.mov", "x");
  ASSERT_TRUE(store.AddFolder(base::Context::Background(), disk));
  auto [d, derr] = store.Check(base::Context::Background(), "Disk", {.AddMHLGeneration = true});
  ASSERT_FALSE(derr);
  EXPECT_TRUE(d.MHLGeneration.empty());
  const auto diskHistory = store.History("Disk", 0).value().records;
  for (const auto& r : diskHistory) EXPECT_FALSE(r.AddsMHLGeneration);
  EXPECT_EQ(d.MHLNote,
            "No ASC MHL generation was added: that is done only after a clean, complete check of "
            "a folder whose baseline came from its ASC MHL history.");
}

}  // namespace
}  // namespace tallyvane::archive
