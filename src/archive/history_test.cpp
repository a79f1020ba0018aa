/*
 * Tests the history log's append, read, scan, split and join code in temporary folders. Appends
 * use a fixed actor whose clock always returns one instant, so written lines can be matched byte
 * for byte. Hand-written logs then feed in blank, damaged, cut-short, kindless, badly numbered and
 * unknown-kind lines, and the tests check the records kept, the seqs seen and the exact note for
 * each skipped line. The last test splits a decision with splitRecord, joins it back through
 * partJoiner, and checks that a gap or an interrupting record drops the run.
 */
#include "archive/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/errors.h"
#include "archive/locks.h"
#include "archive/test_support.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

using testsupport::At;

// A fixed clock makes the written time and the seqs predictable; `by` and `via` fill only records
// that leave them empty.
Actor TestActor() { return Actor{"ann", "desktop app", [] { return At("2024-05-01T10:00:00Z"); }}; }

TEST(History, AppendingToAMissingLogStartsAtOne) {
  testing::TempDir tmp;
  Record r;
  r.Kind = RecordKind::Schedule;
  r.Note = "Schedule: every day at 09:00.";
  // The log does not exist yet, so highestSeq gives 0 and the first record gets seq 1.
  ASSERT_TRUE(appendRecordIn(tmp.path().string(), r, TestActor()));
  const std::string path = (tmp / "history.jsonl").string();
  // Empty fields do not appear in the written line, and the key order is the one CompactJson
  // produces.
  EXPECT_EQ(testing::ReadText(path),
            R"({"seq":1,"time":"2024-05-01T10:00:00Z","kind":"schedule","by":"ann",)"
            R"("via":"desktop app","note":"Schedule: every day at 09:00."})"
            "\n");
  // The log is created through AppendFile::Open with mode 0600, which these permission bits
  // reflect.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The history lock is left empty behind.
  EXPECT_EQ(testing::ReadText(tmp / "history.lock"), "");
}

TEST(History, WriterValuesAreKept) {
  testing::TempDir tmp;
  Record r;
  r.Kind = RecordKind::CheckFinished;
  // A time and `by` set on the record are kept; only the empty `via` is taken from the actor.
  r.Time = At("2023-01-02T03:04:05.678Z");
  r.By = "scheduler";
  r.CheckID = "20230102T030405-abcdef";
  r.Check = CheckSummary{};
  r.Check->ID = r.CheckID;
  r.Check->Verdict = Verdict::Clean;
  r.Upserts = {Entry{"a & <b>.mov", 5, 7, "ff", "md5", "ascmhl:md5:1"}};
  r.Paths = {"x"};
  ASSERT_TRUE(appendRecordIn(tmp.path().string(), r, TestActor()));
  HistoryRead got = readHistory((tmp / "history.jsonl").string());
  ASSERT_FALSE(got.err);
  ASSERT_EQ(got.records.size(), 1u);
  // The record read back differs from the one written only in the assigned seq and the actor's
  // `via`.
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
  // The third line has no closing line feed, so EachLine hands it over as the last line without a
  // feed, and the note calls it cut short.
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
  r.Kind = RecordKind::Exclude;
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
  // The line of spaces is skipped without a note. The non-JSON line, the kindless line and the
  // line whose seq is a string each get a note. The last line is kept even though its seq 2 is
  // lower than the kindless line's 7.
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
  EXPECT_EQ(got.records[1].Kind, RecordKind::Schedule);
  EXPECT_EQ(got.notes, (std::vector<std::string>{
                           "Line 3 of the history is damaged and was skipped.",
                           "Line 4 of the history is damaged and was skipped.",
                           "Line 5 of the history is damaged and was skipped."}));
  Record r;
  r.Kind = RecordKind::Schedule;
  // appendRecordLocked takes no lock of its own, so it can be called directly here.
  ASSERT_TRUE(appendRecordLocked(tmp.path().string(), r, TestActor()));
  // The readable seqs are 1 and 2, so the append gets 3. The kindless line's 7 is ignored because
  // ReadHead requires a kind.
  EXPECT_EQ(readHistory(path).records.back().Seq, 3);  // the kindless seq 7 does not count
}

// A kind this version does not know is damage to every reader: the whole
// record's and the head's alike, so no reader takes its changes or its seq.
TEST(History, AnUnknownKindIsADamagedLine) {
  testing::TempDir tmp;
  const std::string path = (tmp / "history.jsonl").string();
  testing::WriteText(
      path,
      "{\"seq\":1,\"kind\":\"exclude\"}\n"
      "{\"seq\":8,\"kind\":\"accept_all\",\"upserts\":[{\"p\":\"a\",\"h\":\"00\"}]}\n"
      "{\"seq\":2,\"kind\":\"Schedule\"}\n");
  const std::vector<std::string> notes = {"Line 2 of the history is damaged and was skipped.",
                                          "Line 3 of the history is damaged and was skipped."};
  HistoryRead got = readHistory(path);
  ASSERT_FALSE(got.err);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].Kind, RecordKind::Exclude);
  EXPECT_EQ(got.notes, notes);
  std::vector<int64_t> seen;
  HistoryScan scan =
      scanHistory(path, [&](const RecordHead& h, std::string_view) { seen.push_back(h.seq); });
  EXPECT_EQ(seen, std::vector<int64_t>{1});
  EXPECT_EQ(scan.notes, notes);
  EXPECT_EQ(highestSeq(path).value(), 1);
  EXPECT_EQ(decodeRecordLine(R"({"seq":8,"kind":"accept_all"})"), std::nullopt);
}

TEST(History, MissingLogReadsEmptyAndLongLinesReadWhole) {
  testing::TempDir tmp;
  HistoryRead none = readHistory((tmp / "history.jsonl").string());
  EXPECT_TRUE(none.records.empty());
  EXPECT_TRUE(none.notes.empty());
  EXPECT_FALSE(none.err);

  Record big;
  big.Kind = RecordKind::Unwatch;
  // A note of 200000 bytes is longer than EachLine's 64 KiB read buffer, so the line arrives over
  // several reads and is joined in `pending`. It stays well under the 16 MiB line limit.
  big.Note = std::string(200000, 'n');
  ASSERT_TRUE(appendRecordIn(tmp.path().string(), big, TestActor()));
  HistoryRead got = readHistory((tmp / "history.jsonl").string());
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].Note.size(), 200000u);
}

TEST(History, BusyHistoryLockIsReported) {
  testing::TempDir tmp;
  // Held with no wait so that the next acquire finds the lock taken.
  auto held = acquire((tmp / "history.lock").string(), std::chrono::milliseconds(0), {});
  ASSERT_TRUE(held);
  // Appending waits 30 seconds; the failure it then reports is this one.
  auto lock = acquire((tmp / "history.lock").string(), std::chrono::milliseconds(20), {});
  ASSERT_FALSE(lock);
  // Wraps the error the same way appendRecordIn does, checking both the message and that
  // errLockHeld can still be found through the wrapper.
  base::Error wrapped = base::Error::Wrap("history is busy", lock.error());
  EXPECT_EQ(wrapped.Message(), "history is busy: lock held");
  EXPECT_TRUE(wrapped.Is(errLockHeld()));
}

// Readers that want a few records read the others' heads only; a line is a
// record when it is an object with a kind and a whole number as its seq.
TEST(History, ScanningReadsHeadsAndSkipsWhatIsNoRecord) {
  testing::TempDir tmp;
  const std::string path = (tmp / "history.jsonl").string();
  testing::WriteText(path,
                     R"({"seq":1,"kind":"accept","upserts":[{"p":"a","h":"00"}],"deletes":[]})" "\n"
                     R"({"seq":"2","kind":"schedule"})" "\n"
                     "\n"
                     R"({"seq":4,"kind":"unwatch","deletes":["b"],"check":{"deletes":[1]}})" "\n"
                     R"({"seq":5,"kind":"exclude","patterns":["x"]})" "\n"
                     R"({"seq":6})" "\n"
                     R"({"seq":7,"kind":"sched)");
  std::vector<std::string> seen;
  HistoryScan scan = scanHistory(path, [&](const RecordHead& h, std::string_view line) {
    seen.push_back(std::to_string(h.seq) + " " + std::string(Text(h.kind)) +
                   (h.changes ? " changes" : ""));
    EXPECT_EQ(line.front(), '{');
  });
  EXPECT_FALSE(scan.err);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 accept changes", "4 unwatch changes", "5 exclude"}));
  EXPECT_EQ(scan.notes,
            (std::vector<std::string>{
                "Line 2 of the history is damaged and was skipped.",
                "Line 6 of the history is damaged and was skipped.",
                "Line 7 of the history is cut short (Tallyvane may have stopped while writing it) "
                "and was skipped."}));
  EXPECT_EQ(highestSeq(path).value(), 5);
  // A missing log yields 0 rather than an error.
  EXPECT_EQ(highestSeq((tmp / "none.jsonl").string()).value(), 0);
}

TEST(History, ADecisionSplitsIntoPartsThatJoinAgain) {
  Record r;
  r.Kind = RecordKind::Accept;
  r.CheckID = "c1";
  r.Note = "5 changes accepted into the record.";
  // Three upserts, one delete and one path make five items in all.
  for (int i = 0; i < 3; ++i) r.Upserts.push_back(Entry{"u" + std::to_string(i), 1, 0, "00", "", ""});
  r.Deletes = {"d0"};
  r.Paths = {"p0"};
  // Five items fit in a part of five, so the record comes back unchanged, with Part and Parts
  // still 0.
  EXPECT_EQ(splitRecord(r, 5).size(), 1u);
  EXPECT_EQ(splitRecord(r, 5)[0], r);

  // With two items per part, upserts are taken first, then deletes, then paths: {u0,u1}, {u2,d0},
  // {p0}. The note goes only on the third part.
  std::vector<Record> parts = splitRecord(r, 2);
  ASSERT_EQ(parts.size(), 3u);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].Part, static_cast<int64_t>(i + 1));
    EXPECT_EQ(parts[i].Parts, 3);
    EXPECT_EQ(parts[i].CheckID, "c1");
    EXPECT_EQ(parts[i].Note.empty(), i < 2);
    // Seqs 10, 11 and 12 follow one another, as partJoiner requires each part's seq to be one more
    // than the previous part's.
    parts[i].Seq = 10 + static_cast<int64_t>(i);
  }
  EXPECT_EQ(parts[1].Upserts.size(), 1u);
  EXPECT_EQ(parts[1].Deletes, std::vector<std::string>{"d0"});

  partJoiner joiner;
  EXPECT_FALSE(joiner.add(parts[0]));
  EXPECT_FALSE(joiner.add(parts[1]));
  // The joined record takes the last part's seq of 12 and has Part and Parts reset to 0, so it
  // equals the original apart from its seq.
  auto whole = joiner.add(parts[2]);
  ASSERT_TRUE(whole);
  Record want = r;
  want.Seq = 12;
  EXPECT_EQ(*whole, want);

  // A run with a part missing, or broken off by another record, is none.
  partJoiner gap;
  EXPECT_FALSE(gap.add(parts[0]));
  // Part 3 directly after part 1 fails the part-number check, so the held part is dropped and
  // nothing is returned.
  EXPECT_FALSE(gap.add(parts[2]));
  partJoiner broken;
  EXPECT_FALSE(broken.add(parts[0]));
  EXPECT_FALSE(broken.add(parts[1]));
  Record other;
  other.Kind = RecordKind::Accept;
  other.Seq = 12;
  // A record not written in parts is returned as it is and clears the held run, so part 3 then
  // finds nothing to join.
  auto alone = broken.add(other);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->Seq, 12);
  EXPECT_TRUE(alone->Upserts.empty());
  EXPECT_FALSE(broken.add(parts[2]));
}

}  // namespace
}  // namespace tallyvane::archive
