// What the archive subcommands share, in-process: progress lines and their
// pacing, durations, the local time forms and the parsing of class and
// weekday words.
#include "cli/archive_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "base/context.h"
#include "base/testing.h"

namespace tallyvane::cli {
namespace {

using namespace std::chrono;

archive::Progress At(std::string phase, int64_t done, int64_t total, int64_t remainingNs = -1) {
  archive::Progress p;
  p.Phase = std::move(phase);
  p.FilesDone = done;
  p.FilesTotal = total;
  p.Remaining = remainingNs;
  return p;
}

// Remaining time is rounded to the nearest second, half up: 6.4s reads 6s and 6.5s reads 7s. Even
// 0.3s still reads "0s", because only a zero or negative value drops the time-left clause.
TEST(ArchiveProgress, LineTexts) {
  struct Case {
    archive::Progress p;
    const char* want;
  } cases[] = {
      {At("counting", 0, 0), "counting: 0 of 0 files"},
      {At("hashing", 3, 10, 0), "hashing: 3 of 10 files"},
      {At("hashing", 3, 10, -5), "hashing: 3 of 10 files"},
      {At("hashing", 3, 10, 6'400'000'000), "hashing: 3 of 10 files, about 6s left"},
      {At("hashing", 3, 10, 6'500'000'000), "hashing: 3 of 10 files, about 7s left"},
      {At("checking", 3, 10, 245'000'000'000), "checking: 3 of 10 files, about 4m5s left"},
      {At("checking", 3, 10, 3'723'000'000'000), "checking: 3 of 10 files, about 1h2m3s left"},
      {At("checking", 3, 10, 300'000'000), "checking: 3 of 10 files, about 0s left"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressText(c.p), c.want);
}

// The input is whole seconds and hours are never folded into days, so 90061 = 25·3600 + 60 + 1
// reads 25h1m1s. Lower units are written out as zero once a larger unit appears.
TEST(ArchiveProgress, DurationsInCompactForm) {
  EXPECT_EQ(compactDuration(0), "0s");
  EXPECT_EQ(compactDuration(59), "59s");
  EXPECT_EQ(compactDuration(60), "1m0s");
  EXPECT_EQ(compactDuration(3600), "1h0m0s");
  EXPECT_EQ(compactDuration(90061), "25h1m1s");
}

TEST(ArchiveProgress, FirstCallAndDoneAlwaysWriteOthersEveryTwoSeconds) {
  std::string out;
  steady_clock::time_point now{};
  // The sink gets each line with its trailing newline. The injected clock lets the test move time
  // by hand instead of sleeping.
  auto fn = progressPrinter([&](std::string_view line) { out += line; }, [&] { return now; });
  fn(At("hashing", 0, 4));  // first call: written
  // The hold-back is measured from the last line written: 1999ms after it the line is dropped,
  // while exactly 2000ms after it the line is written.
  now += milliseconds(1999);
  fn(At("hashing", 1, 4));  // too soon
  now += milliseconds(1);
  fn(At("hashing", 2, 4));  // 2 seconds after the last line
  now += milliseconds(10);
  fn(At("done", 4, 4));  // "done" is never held back
  EXPECT_EQ(out, "hashing: 0 of 4 files\nhashing: 2 of 4 files\ndone: 4 of 4 files\n");
}

// The fixed ID and folder id let expected texts, such as the findings command naming the folder,
// be written out literally. The verdict must be a word ParseVerdict knows.
archive::CheckSummary Summary(std::string verdict, std::string message = "") {
  archive::CheckSummary s;
  s.ID = "20260305T090000-abcdef";
  s.FolderID = "0123456789abcdef";
  s.Verdict = archive::ParseVerdict(verdict).value();
  s.Message = std::move(message);
  return s;
}

// Findings win over any error, even cancellation. An ordinary error gives 1. Busy, cancelled,
// not_available and incomplete all give 5, and so does an incomplete check beside a clean one.
// Each summary is paired with the error at the same index.
TEST(ArchiveExit, PrecedenceFindingsThenErrorThenIncomplete) {
  using S = std::optional<archive::CheckSummary>;
  using E = std::optional<base::Error>;
  const base::Error other("disk on fire");
  const base::Error busy = archive::MakeBusyError({"Masters", {}});
  struct Case {
    std::vector<S> summaries;
    std::vector<E> errors;
    int want;
  } cases[] = {
      {{}, {}, 0},
      {{Summary("clean"), std::nullopt}, {E(), E()}, 0},
      {{Summary("findings"), S()}, {E(), other}, 2},
      {{S(), Summary("findings")}, {other, E()}, 2},
      {{Summary("incomplete"), S()}, {E(), other}, 1},
      {{Summary("not_available")}, {E()}, 5},
      {{S()}, {busy}, 5},
      {{S()}, {base::Error::Wrap("stopped", base::ErrCanceled())}, 5},
      {{Summary("incomplete"), Summary("clean")}, {E(), E()}, 5},
      // A cancelled check that had found problems still ends with 2.
      {{Summary("findings")}, {base::ErrCanceled()}, 2},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The case index is streamed so that a failure names the row that broke.
    EXPECT_EQ(archiveExitFor(cases[i].summaries, cases[i].errors), cases[i].want) << i;
  }
}

TEST(ArchiveExit, ASummaryWithoutIdOrVerdictIsNone) {
  EXPECT_FALSE(hasSummary(archive::CheckSummary{}));
  EXPECT_TRUE(hasSummary(Summary("clean")));
}

// The line pointing to the findings command appears only when FindingsFile is set, and it uses the
// folder id, not the name. An error already told in the message adds no line of its own.
TEST(ArchiveCheckLine, Blocks) {
  archive::CheckSummary findings = Summary("findings", "2 files changed.");
  findings.FindingsFile = "checks/20260305T090000-abcdef.jsonl";
  archive::CheckSummary mhl = Summary("clean", "All 3 files match.");
  mhl.MHLGeneration = "ascmhl/0002_Masters_2026-03-05_090000Z.mhl";
  mhl.MHLNote = "An ASC MHL generation was added.";
  archive::CheckSummary gone = Summary("not_available", "The drive is not connected.");
  const base::Error busy("a check of \"Masters\" is already running");
  const base::Error inMessage("disk read error");
  archive::CheckSummary incomplete = Summary("incomplete", "Stopped: disk read error.");
  incomplete.FindingsFile = findings.FindingsFile;
  // No finding could be saved: there is no list to point to.
  archive::CheckSummary unsaved =
      Summary("incomplete", "Not finished. The findings could not be saved: disk full.");
  struct Case {
    const archive::CheckSummary* summary;
    const base::Error* err;
    const char* want;
  } cases[] = {
      {&findings, nullptr,
       "Masters: 2 files changed.\n"
       "  See them with: tallyvane-cli archive findings --folder 0123456789abcdef\n"},
      {&mhl, nullptr,
       "Masters: All 3 files match.\n"
       "  ASC MHL generation added: ascmhl/0002_Masters_2026-03-05_090000Z.mhl\n"
       "  An ASC MHL generation was added.\n"},
      {&gone, nullptr, "Masters: not available, skipped. The drive is not connected.\n"},
      {nullptr, &busy, "Masters: a check of \"Masters\" is already running\n"},
      // The message already tells of the error: no extra line.
      {&incomplete, &inMessage,
       "Masters: Stopped: disk read error.\n"
       "  See them with: tallyvane-cli archive findings --folder 0123456789abcdef\n"},
      {&unsaved, nullptr, "Masters: Not finished. The findings could not be saved: disk full.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(printCheckLine("Masters", c.summary, c.err), c.want);
  // A folder name holding a control character is quoted and escaped, so it cannot start a forged
  // line.
  EXPECT_EQ(printCheckLine("A\nB", nullptr, &busy),
            "\"A\\nB\": a check of \"Masters\" is already running\n");
}

// Numbers have no thousands separators. The findings sentence appears only when Open.Changed is
// above zero, with "waits" for one and "wait" otherwise.
TEST(ArchiveStateLine, CountsOfOneReadInTheSingular) {
  struct Case {
    int64_t files;
    int64_t changed;
    const char* want;
  } cases[] = {
      {0, 0, "0 files recorded. Not checked yet."},
      {1, 0, "1 file recorded. Not checked yet."},
      {1, 1, "1 file recorded. Not checked yet. 1 finding waits for a decision."},
      {2, 2, "2 files recorded. Not checked yet. 2 findings wait for a decision."},
      {12345, 1234, "12345 files recorded. Not checked yet. 1234 findings wait for a decision."},
  };
  for (const Case& c : cases) {
    // Fields other than BaselineFiles and Open.Changed keep their defaults, which read as "Not
    // checked yet."
    archive::FolderStatus s;
    s.BaselineFiles = c.files;
    s.Open.Changed = c.changed;
    EXPECT_EQ(archiveStateLine(s), c.want);
  }
}

// tz_ is built with the fixture, before SetUp runs, so TZ is already set when SetUp calls tzset to
// make the C library reread it.
class LocalTimes : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override {
    // tz_ is reset before tzset so that the zone reread is the one in force once the override
    // ends.
    tz_.reset();
    tzset();
  }
  // This POSIX rule means standard time one hour east of UTC. Summer time runs from the last
  // Sunday of March to the last Sunday of October, ending at 03:00.
  std::optional<testing::ScopedEnv> tz_{std::in_place, "TZ", "CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(LocalTimes, FourFormsInLocalTime) {
  // 08:00 UTC on Thursday 5 March 2026 is 09:00 in Central Europe.
  archive::Time t = sys_days(2026y / March / 5) + 8h + 7s;
  // The 7 seconds vanish in every form, since minutes are the finest unit shown.
  EXPECT_EQ(dayMonthYearTime(t), "5 Mar 2026 09:00");
  EXPECT_EQ(weekdayTime(t), "Thu 5 Mar 09:00");
  EXPECT_EQ(shortTime(t), "5 Mar 09:00");
  EXPECT_EQ(isoTime(t), "2026-03-05 09:00");
  // Summer time, and a day that changes in local time.
  archive::Time summer = sys_days(2026y / July / 31) + 22h + 30min;
  // 22:30 UTC in July plus the two-hour summer offset is 00:30 the next day. The weekday, day and
  // month therefore all move to Saturday 1 August.
  EXPECT_EQ(weekdayTime(summer), "Sat 1 Aug 00:30");
  EXPECT_EQ(isoTime(summer), "2026-08-01 00:30");
}

}  // namespace
}  // namespace tallyvane::cli
