#include "archive/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/errors.h"
#include "archive/locks.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

Time At(const char* t) { return base::ParseRFC3339(t).value(); }

Actor TestActor() { return Actor{"ann", "desktop app", [] { return At("2024-05-01T10:00:00Z"); }}; }

TEST(History, AppendingToAMissingLogStartsAtOne) {
  testing::TempDir tmp;
  Record r;
  r.Kind = "schedule";
  r.Note = "Schedule: every day at 09:00.";
  ASSERT_TRUE(appendRecordIn(tmp.path().string(), r, TestActor()));
  const std::string path = (tmp / "history.jsonl").string();
  EXPECT_EQ(testing::ReadText(path),
            R"({"seq":1,"time":"2024-05-01T10:00:00Z","kind":"schedule","by":"ann",)"
            R"("via":"desktop app","note":"Schedule: every day at 09:00."})"
            "\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The history lock is left empty behind.
  EXPECT_EQ(testing::ReadText(tmp / "history.lock"), "");
}

TEST(History, WriterValuesAreKept) {
  testing::TempDir tmp;
  Record r;
  r.Kind = "check_finished";
  r.Time = At("2023-01-02T03:04:05.678Z");
  r.By = "scheduler";
  r.CheckID = "20230102T030405-abcdef";
  r.Check = CheckSummary{};
  r.Check->ID = r.CheckID;
  r.Check->Verdict = "clean";
  r.Upserts = {Entry{"a & <b>.mov", 5, 7, "ff", "md5", "ascmhl:md5:1"}};
  r.Paths = {"x"};
  ASSERT_TRUE(appendRecordIn(tmp.path().string(), r, TestActor()));
  HistoryRead got = readHistory((tmp / "history.jsonl").string());
  ASSERT_FALSE(got.err);
  ASSERT_EQ(got.records.size(), 1u);
  Record want = r;
  want.Seq = 1;
  want.Via = "desktop app";
  EXPECT_EQ(got.records[0], want);
  EXPECT_NE(testing::ReadText(tmp / "history.jsonl").find("a \\u0026 \\u003cb\\u003e.mov"),
            std::string::npos);
}

TEST(History, CutShortLastLineIsNotedAndClosedByTheNextAppend) {
  testing::TempDir tmp;
  const std::string path = (tmp / "history.jsonl").string();
  testing::WriteText(path,
                     "{\"seq\":1,\"time\":\"2024-01-01T00:00:00Z\",\"kind\":\"exclude\"}\n"
                     "{\"seq\":4,\"time\":\"2024-01-01T00:00:00Z\",\"kind\":\"schedule\"}\n"
                     "{\"seq\":9,\"time\":\"2024-01-01T00:0");
  HistoryRead got = readHistory(path);
  ASSERT_FALSE(got.err);
  EXPECT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.notes, (std::vector<std::string>{
                           "Line 3 of the history is cut short (Tallyvane may have stopped while "
                           "writing it) and was skipped."}));

  Record r;
  r.Kind = "exclude";
  ASSERT_TRUE(appendRecordIn(tmp.path().string(), r, TestActor()));
  got = readHistory(path);
  ASSERT_EQ(got.records.size(), 3u);
  EXPECT_EQ(got.records[2].Seq, 5);  // after the highest readable one
  EXPECT_EQ(got.notes, (std::vector<std::string>{
                           "Line 3 of the history is damaged and was skipped."}));
  std::string text = testing::ReadText(path);
  EXPECT_NE(text.find("00:0\n{\"seq\":5,"), std::string::npos);
}

TEST(History, DamagedBlankAndKindlessLines) {
  testing::TempDir tmp;
  const std::string path = (tmp / "history.jsonl").string();
  testing::WriteText(path,
                     "{\"seq\":1,\"time\":\"2024-01-01T00:00:00Z\",\"kind\":\"exclude\"}\n"
                     "   \n"
                     "not json\n"
                     "{\"seq\":7,\"time\":\"2024-01-01T00:00:00Z\"}\n"
                     "{\"seq\":\"x\",\"kind\":\"exclude\"}\n"
                     "{\"seq\":2,\"time\":\"2024-01-01T00:00:00Z\",\"kind\":\"schedule\"}\n");
  HistoryRead got = readHistory(path);
  ASSERT_FALSE(got.err);
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.records[1].Kind, "schedule");
  EXPECT_EQ(got.notes, (std::vector<std::string>{
                           "Line 3 of the history is damaged and was skipped.",
                           "Line 4 of the history is damaged and was skipped.",
                           "Line 5 of the history is damaged and was skipped."}));
  Record r;
  r.Kind = "schedule";
  ASSERT_TRUE(appendRecordLocked(tmp.path().string(), r, TestActor()));
  EXPECT_EQ(readHistory(path).records.back().Seq, 3);  // the kindless seq 7 does not count
}

TEST(History, MissingLogReadsEmptyAndLongLinesReadWhole) {
  testing::TempDir tmp;
  HistoryRead none = readHistory((tmp / "history.jsonl").string());
  EXPECT_TRUE(none.records.empty());
  EXPECT_TRUE(none.notes.empty());
  EXPECT_FALSE(none.err);

  Record big;
  big.Kind = "unwatch";
  big.Note = std::string(200000, 'n');
  ASSERT_TRUE(appendRecordIn(tmp.path().string(), big, TestActor()));
  HistoryRead got = readHistory((tmp / "history.jsonl").string());
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].Note.size(), 200000u);
}

TEST(History, BusyHistoryLockIsReported) {
  testing::TempDir tmp;
  auto held = acquire((tmp / "history.lock").string(), std::chrono::milliseconds(0), {});
  ASSERT_TRUE(held);
  // Appending waits 30 seconds; the failure it then reports is this one.
  auto lock = acquire((tmp / "history.lock").string(), std::chrono::milliseconds(20), {});
  ASSERT_FALSE(lock);
  base::Error wrapped = base::Error::Wrap("history is busy", lock.error());
  EXPECT_EQ(wrapped.Message(), "history is busy: lock held");
  EXPECT_TRUE(wrapped.Is(errLockHeld()));
}

}  // namespace
}  // namespace tallyvane::archive
