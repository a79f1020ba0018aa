#include "archive/decisions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/check_fixture.h"
#include "platform/files.h"
#include "safeio/atomic.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

using DecisionTest = testsupport::CheckFixture;

// Rewrites a file with other bytes of the same length and gives it back its
// modification time: what silent corruption looks like.
void Corrupt(const fs::path& p) {
  auto before = platform::Lstat(p).value();
  std::string text = testing::ReadText(p);
  text[0] = static_cast<char>(text[0] ^ 1);
  testing::WriteText(p, text);
  ASSERT_TRUE(platform::SetTimes(p, before.mtime, before.mtime));
}

TEST(CleanRel, TypedPaths) {
  EXPECT_EQ(cleanRel("  \\Day1\\A001.mov/ "), "Day1/A001.mov");
  EXPECT_EQ(cleanRel(" / "), "");
  EXPECT_EQ(exactRel("/ lead\\x.mov /"), " lead\\x.mov ");
  EXPECT_EQ(typedForms("Day1\\a.mov"), (std::vector<std::string>{"Day1\\a.mov", "Day1/a.mov"}));
  EXPECT_TRUE(typedForms(" // ").empty());
}

TEST_F(DecisionTest, AnAcceptedChangeIsUnchangedAtTheNextCheck) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "b");
  Add();
  testing::WriteText(root / "a.mov", "edited");
  CheckSummary s = Check();
  ASSERT_EQ(s.Counts.Changed, 1);
  auto [r, err] = store.Accept("Masters", {"A.MOV"});  // a look-up ignores case
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(r, (DecisionResult{1, {}, "1 change accepted into the record."}));
  Record rec = History().back();
  EXPECT_EQ(rec.Kind, RecordKind::Accept);
  EXPECT_EQ(rec.CheckID, s.ID);
  EXPECT_EQ(rec.Paths, std::vector<std::string>{"a.mov"});
  ASSERT_EQ(rec.Upserts.size(), 1u);
  EXPECT_EQ(rec.Upserts[0].Size, 6);
  EXPECT_EQ(rec.Upserts[0].Hash, testsupport::Digest({"xxhsum", "-H1", (root / "a.mov").string()}));
  // Compacted at once: the record's number is in the baseline, and the
  // entry carries no algorithm of its own since it is the baseline's.
  auto info = verifyBaseline(BaselinePath()).value();
  EXPECT_EQ(info.Header.Applied, rec.Seq);
  EXPECT_EQ(Baseline()[0], (Entry{"a.mov", 6, rec.Upserts[0].ModTime, rec.Upserts[0].Hash, "", ""}));
  CheckSummary next = Check();
  EXPECT_EQ(Text(next.Verdict), "clean");
  EXPECT_EQ(next.Counts.Unchanged, 2);
}

TEST_F(DecisionTest, MissingAndMovedFilesLeaveTheRecord) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "moving");
  testing::WriteText(root / "c.mov", "c");
  Add();
  fs::remove(root / "a.mov");
  fs::rename(root / "b.mov", root / "z.mov");
  Check();
  EXPECT_EQ(store.Accept("Masters", {"a.mov"}).first.Accepted, 1);
  auto [r, err] = store.AcceptMove("Masters", "z.mov");
  ASSERT_FALSE(err);
  EXPECT_EQ(r, (DecisionResult{1, {}, "The move was accepted."}));
  Record rec = History().back();
  EXPECT_EQ(rec.Kind, RecordKind::AcceptMove);
  EXPECT_EQ(rec.Paths, (std::vector<std::string>{"b.mov", "z.mov"}));
  EXPECT_EQ(rec.Deletes, std::vector<std::string>{"b.mov"});
  EXPECT_EQ(rec.Note, "Moved from b.mov to z.mov.");
  auto entries = Baseline();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Path, "c.mov");
  EXPECT_EQ(entries[1].Path, "z.mov");
  CheckSummary next = Check();
  EXPECT_EQ(Text(next.Verdict), "clean");
  EXPECT_EQ(next.Counts, Counts{.Unchanged = 2});
}

TEST_F(DecisionTest, AcceptTellsWhatItCouldNotTake) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "b");
  Add();
  testing::WriteText(root / "a.mov", "aa");
  testing::WriteText(root / "b.mov", "bb");
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
  Check();
  auto [r, err] = store.Accept("Masters", {"a.mov", " b.mov ", "nothing.mov", "pipe"});
  ASSERT_FALSE(err);
  EXPECT_EQ(r.Accepted, 2);
  EXPECT_EQ(r.Message, "2 changes accepted into the record.");
  EXPECT_EQ(r.Skipped, (std::vector<std::string>{
                           "nothing.mov: there is no open finding for this file",
                           "pipe: a file that is could not be read cannot be accepted; check it "
                           "again once it can be read"}));
  EXPECT_EQ(History().back().Paths, (std::vector<std::string>{"a.mov", "b.mov"}));

  auto [move, moveErr] = store.AcceptMove("Masters", "pipe");
  ASSERT_TRUE(moveErr);
  EXPECT_EQ(moveErr->Message(), "pipe is not a recognised move in the last check");
}

TEST_F(DecisionTest, AcceptUnderLeavesPossiblyCorruptedFiles) {
  for (const char* name : {"c1", "c2", "e1", "e2", "e3", "m1"}) {
    testing::WriteText(root / "Day1" / name, std::string("content of ") + name);
  }
  testing::WriteText(root / "other.mov", "o");
  Add();
  Corrupt(root / "Day1/c1");
  Corrupt(root / "Day1/c2");
  for (const char* name : {"e1", "e2", "e3"}) testing::WriteText(root / "Day1" / name, "edited");
  fs::remove(root / "Day1/m1");
  testing::WriteText(root / "Day1/n1", "new");
  CheckSummary s = Check();
  ASSERT_EQ(s.Counts, (Counts{.Unchanged = 1, .Changed = 3, .PossiblyCorrupted = 2, .Missing = 1,
                              .New = 1}));

  auto [none, noneErr] = store.AcceptUnder("Masters", "Day2", true);
  ASSERT_FALSE(noneErr);
  EXPECT_EQ(none, (DecisionResult{0, {}, "0 changes under Day2 accepted into the record."}));
  EXPECT_EQ(History().back().Kind, RecordKind::CheckFinished) << "nothing recorded";

  auto [r, err] = store.AcceptUnder("Masters", "", false);
  ASSERT_FALSE(err);
  EXPECT_EQ(r.Accepted, 5);
  EXPECT_EQ(r.Message, "5 changes under the whole folder accepted into the record.");
  EXPECT_EQ(r.Skipped, std::vector<std::string>{
                           "2 files possibly corrupted left as they are; accept them one by one "
                           "if you are sure"});
  Record rec = History().back();
  EXPECT_EQ(rec.Kind, RecordKind::AcceptFolder);
  EXPECT_EQ(rec.Paths, std::vector<std::string>{""});
  EXPECT_EQ(rec.Note, r.Message);
  auto open = store.openFindings(folder).value();
  ASSERT_EQ(open.findings.size(), 2u);
  EXPECT_EQ(Text(open.findings[0].Class), "possibly_corrupted");
}

// Folders whose names differ only in case are two folders, but a subfolder
// typed for a decision is looked up ignoring case like every typed path:
// what the findings list under it is exactly what accepting under it takes,
// and a folder that merely begins with the same name is not under it.
TEST_F(DecisionTest, AcceptUnderTakesWhatTheFindingsUnderItList) {
  const std::vector<std::string> twins{"Day 1/a.mov", "day 1/b.mov"};
  for (const auto& rel : {"Day 1/a.mov", "day 1/b.mov", "Day 10/c.mov"}) {
    testing::WriteText(root / rel, "as recorded");
  }
  Add();
  struct Row {
    const char* typed;
    const char* message;
  };
  int round = 0;
  for (const Row& row : {Row{"Day 1", "2 changes under Day 1 accepted into the record."},
                         Row{"day 1", "2 changes under day 1 accepted into the record."},
                         Row{" \\DAY 1\\ ", "2 changes under DAY 1 accepted into the record."}}) {
    SCOPED_TRACE(row.typed);
    ++round;
    for (const auto& rel : {"Day 1/a.mov", "day 1/b.mov", "Day 10/c.mov"}) {
      // Another size each round: every file is seen as changed.
      testing::WriteText(root / rel, "edited " + std::string(round, '+'));
    }
    ASSERT_EQ(Check().Counts.Changed, 3);
    FindingsPage listed = store.Findings("Masters", {.Under = row.typed}).first;
    std::vector<std::string> paths;
    for (const auto& f : listed.Findings) paths.push_back(f.Path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, twins);
    EXPECT_EQ(
        store.Findings("Masters", {.Classes = {Class::Changed}, .Under = row.typed, .Limit = 1})
            .first.Total,
        2);

    auto [r, err] = store.AcceptUnder("Masters", row.typed, false);
    ASSERT_FALSE(err) << err->Message();
    EXPECT_EQ(r, (DecisionResult{2, {}, row.message}));
    EXPECT_EQ(store.Findings("Masters", {.Under = row.typed}).first.Total, 0);
    FindingsPage left = store.Findings("Masters", {}).first;
    ASSERT_EQ(left.Findings.size(), 1u);
    EXPECT_EQ(left.Findings[0].Path, "Day 10/c.mov");
  }
}

TEST_F(DecisionTest, ADecisionWhileACheckRunsIsBusy) {
  testing::WriteText(root / "a.mov", "a");
  Add();
  Check();
  auto held = store.lockFolder("checking", folder);
  ASSERT_TRUE(held);
  size_t before = History().size();
  for (auto err : {store.Accept("Masters", {"a.mov"}).second,
                   store.AcceptUnder("Masters", "", true).second,
                   store.AcceptMove("Masters", "a.mov").second,
                   store.StopWatching("Masters", {"a.mov"}).second}) {
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->Is(ErrBusy())) << err->Message();
  }
  EXPECT_EQ(History().size(), before);
}

TEST_F(DecisionTest, ANeverCheckedFolderTakesNoDecision) {
  testing::WriteText(root / "a.mov", "a");
  Add();
  auto [r, err] = store.Accept("Masters", {"a.mov"});
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->Is(ErrNotChecked()));
  EXPECT_EQ(err->Message(), "this folder has not been checked yet");
}

TEST_F(DecisionTest, StopWatching) {
  testing::WriteText(root / "Day1/a.mov", "a");
  testing::WriteText(root / "Day1/b.mov", "b");
  testing::WriteText(root / "keep.mov", "k");
  Add();
  EXPECT_EQ(store.StopWatching("Masters", {" ", "/"}).second->Message(), "no file given");
  auto [r, err] = store.StopWatching("Masters", {"Day1/", "keep.mov"});
  ASSERT_FALSE(err);
  EXPECT_EQ(r, (DecisionResult{2, {}, "Stopped watching 2 files."}));
  EXPECT_EQ(store.Folder("Masters")->Unwatched,
            (std::vector<std::string>{"Day1", "keep.mov"}));
  ASSERT_FALSE(store.StopWatching("Masters", {"keep.mov"}).second);
  EXPECT_EQ(store.Folder("Masters")->Unwatched.size(), 2u) << "not added twice";
  // The exact path leaves the record; files under the folder stay in it and
  // count as excluded.
  EXPECT_EQ(Baseline().size(), 2u);
  CheckSummary s = Check();
  EXPECT_EQ(s.Counts, (Counts{.ExcludedFiles = 3, .ExcludedFolders = 1}));
}

// Paths as people give them: the whole path a shell's completion gives,
// steps up and down, another spelling of a recorded name, a file that is
// gone from the disk but still recorded, and paths that name nothing under
// the root at all.
TEST_F(DecisionTest, UnwatchTakesEachPathForWhatItNamesUnderTheRoot) {
  for (const char* name : {"CLIPS/A1.MOV", "CLIPS/A2.MOV", "Day1/b.mov", "gone.mov", "keep.mov"}) {
    testing::WriteText(root / name, name);
  }
  testing::WriteText(tmp / "footage2/x.mov", "beside the root");
  testing::WriteText(tmp / "secret.mov", "above the root");
  Add();
  fs::remove(root / "gone.mov");
  const std::string r = root.string();
  const std::string outside = " is outside the watched folder " + base::Quote(r);
  const std::string nothing = ": there is no such file or folder in the record or on disk";
  const DecisionResult one{1, {}, "Stopped watching 1 file."};
  const DecisionResult none{
      0,
      {"nothing.mov" + nothing},
      "Stopped watching 0 files. 1 path names no file or folder in the record or on disk."};
  const DecisionResult some{
      1,
      {"nowhere/x.mov" + nothing, "no.mov" + nothing},
      "Stopped watching 1 file. 2 paths name no file or folder in the record or on disk."};
  const std::string beside = (tmp / "footage2/x.mov").string();
  struct Row {
    std::vector<std::string> typed;
    std::vector<std::string> recorded;  // empty: nothing recorded
    std::string error;
    DecisionResult want;
  } rows[] = {
      {{r + "/CLIPS/A1.MOV"}, {"CLIPS/A1.MOV"}, "", one},
      {{r + "/Day1/../keep.mov/"}, {"keep.mov"}, "", one},
      {{"./CLIPS/./A2.MOV"}, {"CLIPS/A2.MOV"}, "", one},
      {{"gone.mov"}, {"gone.mov"}, "", one},
      // Recorded under another spelling: the record's is the one a check
      // meets.
      {{"day1"}, {"Day1"}, "", one},
      {{"nothing.mov"}, {}, "", none},
      {{"CLIPS", "nowhere/x.mov", "no.mov"}, {"CLIPS"}, "", some},
      {{"/etc/passwd"}, {}, "\"/etc/passwd\"" + outside, {}},
      {{"../../x"}, {}, "\"../../x\"" + outside, {}},
      {{"Day1/../../secret.mov"}, {}, "\"Day1/../../secret.mov\"" + outside, {}},
      // A folder whose name starts with the root's is not inside it.
      {{beside}, {}, base::Quote(beside) + outside, {}},
      // One path outside refuses them all.
      {{"keep.mov", "/etc/passwd"}, {}, "\"/etc/passwd\"" + outside, {}},
      {{r}, {}, "no file given", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed.front());
    const size_t before = History().size();
    auto [got, err] = store.StopWatching("Masters", row.typed);
    if (!row.error.empty()) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->Message(), row.error);
      EXPECT_EQ(got, DecisionResult{});
    } else {
      ASSERT_FALSE(err) << err->Message();
      EXPECT_EQ(got, row.want);
    }
    if (row.recorded.empty()) {
      EXPECT_EQ(History().size(), before) << "nothing recorded";
      continue;
    }
    ASSERT_EQ(History().size(), before + 1);
    EXPECT_EQ(History().back().Paths, row.recorded);
    EXPECT_EQ(History().back().Deletes, row.recorded);
  }
  EXPECT_EQ(store.Folder("Masters")->Unwatched,
            (std::vector<std::string>{"CLIPS/A1.MOV", "keep.mov", "CLIPS/A2.MOV", "gone.mov",
                                      "Day1", "CLIPS"}));
  // Every file the root holds is out of the check now, and none is new:
  // keep.mov, and Day1's one recorded file; the files of CLIPS left the
  // record one by one.
  testing::WriteText(root / "CLIPS/A1.MOV", "edited");
  CheckSummary s = Check();
  EXPECT_EQ(Text(s.Verdict), "clean");
  EXPECT_EQ(s.Counts, (Counts{.ExcludedFiles = 2, .ExcludedFolders = 2}));
}

TEST_F(DecisionTest, AFailedCompactionIsCaughtUpByTheNextCheck) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "b");
  Add();
  testing::WriteText(root / "a.mov", "edited");
  Check();
  // The new baseline cannot be put at its temporary name.
  struct Restore {
    ~Restore() { safeio::Hooks() = safeio::WriteHooks::Defaults(); }
  } restore;
  safeio::Hooks().rename = [](const platform::File& dir, const std::string& from,
                              const std::string& to) -> base::Status {
    if (to.ends_with(".next")) return base::Fail(base::MakePathError("rename", to, EIO));
    return safeio::WriteHooks::Defaults().rename(dir, from, to);
  };
  const std::string before = testing::ReadText(BaselinePath());
  auto [r, err] = store.Accept("Masters", {"a.mov"});
  ASSERT_FALSE(err);
  EXPECT_TRUE(r.Message.starts_with(
      "1 change accepted into the record. (The record will be updated at the next check: "))
      << r.Message;
  EXPECT_TRUE(r.Message.ends_with(")"));
  // A second decision on the same file, folded with the first in one go:
  // the later one wins.
  ASSERT_FALSE(store.StopWatching("Masters", {"a.mov"}).second);
  EXPECT_EQ(testing::ReadText(BaselinePath()), before);
  safeio::Hooks() = safeio::WriteHooks::Defaults();
  CheckSummary s = Check();
  EXPECT_EQ(Text(s.Verdict), "clean");
  EXPECT_EQ(s.Counts, (Counts{.Unchanged = 1, .ExcludedFiles = 1}));
  auto entries = Baseline();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Path, "b.mov");
}

TEST_F(DecisionTest, CompactionWithNothingPendingRewritesNothing) {
  testing::WriteText(root / "a.mov", "a");
  Add();
  ASSERT_TRUE(store.SetSchedule("Masters", {}));  // a record without changes
  const std::string before = testing::ReadText(BaselinePath());
  auto lock = store.lockFolder("checking", folder);
  auto info = store.compactLocked(folder);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->Count, 1);
  EXPECT_EQ(testing::ReadText(BaselinePath()), before);
  lock->release();
  EXPECT_EQ(Text(Check().Verdict), "clean");
  EXPECT_EQ(testing::ReadText(BaselinePath()), before);

  fs::remove(BaselinePath());
  auto missing = store.compactLocked(folder);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), R"("Masters" has no baseline yet; build one first)");
}

// A process killed in the middle of compaction leaves the old baseline (and
// perhaps the half-made new one); the decision is in the history, and the
// next check applies it.
TEST_F(DecisionTest, ACrashDuringCompactionLosesNoDecision) {
  for (const char* stage : {"writing", "replacing"}) {
    SCOPED_TRACE(stage);
    fs::remove_all(root);
    if (!folder.ID.empty()) {
      ASSERT_TRUE(store.RemoveFolder(folder.ID));
    }
    testing::WriteText(root / "a.mov", "a");
    testing::WriteText(root / "b.mov", "b");
    Add();
    testing::WriteText(root / "a.mov", "edited");
    fs::remove(root / "b.mov");
    Check();
    const std::string before = testing::ReadText(BaselinePath());
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testhooks::compaction = [stage](const char* at) {
        if (std::string(at) == stage) kill(getpid(), SIGKILL);
      };
      (void)store.Accept("Masters", {"a.mov", "b.mov"});
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to die in the middle of compaction";
    EXPECT_EQ(testing::ReadText(BaselinePath()), before);
    EXPECT_EQ(History().back().Kind, RecordKind::Accept);
    // Both findings count as decided although the baseline lags behind.
    EXPECT_TRUE(store.openFindings(folder).value().findings.empty());

    CheckSummary s = Check();
    EXPECT_EQ(Text(s.Verdict), "clean");
    EXPECT_EQ(s.Counts, Counts{.Unchanged = 1});
    EXPECT_FALSE(fs::exists(BaselinePath() + ".next"));
    auto info = verifyBaseline(BaselinePath());
    ASSERT_TRUE(info) << info.error().Message();
    EXPECT_EQ(info->Count, 1);
  }
}

// A decision on thousands of files: no line of the log holds more than one
// part of it, every part is read back, and the history lists it once.
TEST_F(DecisionTest, ALargeDecisionIsWrittenInPartsAndReadWhole) {
  constexpr int kFiles = 2 * static_cast<int>(kPerPart) + 500;
  for (int i = 0; i < kFiles; ++i) testing::WriteText(root / fmt::format("f{:05}.mov", i), "a");
  Add();
  for (int i = 0; i < kFiles; ++i) testing::WriteText(root / fmt::format("f{:05}.mov", i), "bb");
  CheckSummary s = Check();
  ASSERT_EQ(s.Counts.Changed, kFiles);
  auto [r, err] = store.AcceptUnder("Masters", "", false);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(r.Accepted, kFiles);

  std::vector<std::string> lines = testsupport::Lines(testing::ReadText(Dir() + "/history.jsonl"));
  int parts = 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    auto rec = DecodeRecord(nlohmann::json::parse(line)).value();
    EXPECT_LE(rec.Upserts.size() + rec.Deletes.size() + rec.Paths.size(), kPerPart);
    if (rec.Kind == RecordKind::AcceptFolder) {
      ++parts;
      EXPECT_EQ(rec.Parts, 3);
      EXPECT_EQ(rec.Part, parts);
      EXPECT_EQ(rec.Note.empty(), rec.Part < rec.Parts);
    }
  }
  EXPECT_EQ(parts, 3);

  Record listed = History().back();
  EXPECT_EQ(listed.Kind, RecordKind::AcceptFolder);
  EXPECT_EQ(listed.Upserts.size(), static_cast<size_t>(kFiles));
  EXPECT_EQ(listed.Note, std::to_string(kFiles / 1000) + "," + std::to_string(kFiles % 1000) +
                             " changes under the whole folder accepted into the record.");
  EXPECT_EQ(listed.Part, 0);
  EXPECT_EQ(verifyBaseline(BaselinePath()).value().Header.Applied, listed.Seq);
  EXPECT_EQ(store.Findings("Masters", {}).first.Open.Problems(), 0);
  EXPECT_EQ(Check().Counts.Unchanged, kFiles);
}

// A decision whose parts a crash cut short was never made: neither the
// baseline nor the findings take any of it, also when the next decision
// gets the numbers the lost part would have had.
TEST_F(DecisionTest, ADecisionCutShortCountsForNothing) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "b");
  Add();
  testing::WriteText(root / "a.mov", "edited");
  testing::WriteText(root / "b.mov", "edited");
  CheckSummary s = Check();
  ASSERT_EQ(s.Counts.Changed, 2);
  auto seq = store.lastSeq(folder.ID).value();
  Record torn;
  torn.Kind = RecordKind::Accept;
  torn.CheckID = s.ID;
  torn.Upserts = {Entry{"a.mov", 6, 1, "00", "", ""}, Entry{"b.mov", 6, 1, "00", "", ""}};
  torn.Paths = {"a.mov", "b.mov"};
  std::vector<Record> parts = splitRecord(torn, 2);
  ASSERT_EQ(parts.size(), 2u);
  // The first part only, then the start of the second, cut short.
  parts[0].Seq = seq + 1;
  std::string text = CompactJson(parts[0]) + "\n" + CompactJson(parts[1]).substr(0, 20);
  {
    std::ofstream out(Dir() + "/history.jsonl", std::ios::app);
    out << text;
  }
  ASSERT_TRUE(store.compactLocked(folder));
  EXPECT_EQ(store.Findings("Masters", {}).first.Open.Changed, 2);

  auto [r, err] = store.Accept("Masters", {"b.mov"});
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(store.Findings("Masters", {}).first.Open.Changed, 1);
  CheckSummary again = Check();
  EXPECT_EQ(again.Counts.Changed, 1);
  EXPECT_EQ(again.Counts.Unchanged, 1);
}

// Stores written before decisions came in parts hold one line per
// decision, however long: they read as they always did.
TEST_F(DecisionTest, AWholeDecisionOnOneLineStillReads) {
  testing::WriteText(root / "a.mov", "a");
  Add();
  testing::WriteText(root / "a.mov", "edited");
  CheckSummary s = Check();
  Record old;
  old.Seq = store.lastSeq(folder.ID).value() + 1;
  old.Time = base::ParseRFC3339("2024-05-01T10:00:00Z").value();
  old.Kind = RecordKind::Accept;
  old.CheckID = s.ID;
  old.Paths = {"a.mov"};
  old.Upserts = {Entry{"a.mov", 6, 0, testsupport::Digest({"xxhsum", "-H1", (root / "a.mov").string()}), "", ""}};
  for (int i = 0; i < 3000; ++i) old.Deletes.push_back(fmt::format("gone/{:05}.mov", i));
  {
    std::ofstream out(Dir() + "/history.jsonl", std::ios::app);
    out << CompactJson(old) << "\n";
  }
  EXPECT_EQ(store.Findings("Masters", {}).first.Open.Changed, 0);
  EXPECT_EQ(Check().Counts.Unchanged, 1);
  EXPECT_EQ(History()[History().size() - 3].Deletes.size(), 3000u);
}

}  // namespace
}  // namespace tallyvane::archive
