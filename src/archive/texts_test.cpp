/*
 * Checks the English texts against fixed expected strings: counts and sizes, the byte fallback for
 * compared sizes, local times under a fixed zone, check summaries for each verdict, baseline
 * messages, notifications and the corruption detail. Most tests are tables of inputs and wanted
 * strings, looped with EXPECT_EQ. Summary builds the CheckSummary used by the message and
 * notification tests from a verdict name, counts, a reason and the complete and cancelled flags.
 */
#include "archive/texts.h"

#include <gtest/gtest.h>

#include "archive/test_support.h"

namespace tallyvane::archive {
namespace {

// The table pins the edge values: 1 for the singular, 999 and 1000 at the unit switch, 999999
// where rounding gives "1000.0 kB", a negative that stays unformatted, and INT64_MAX, which stops
// at EB because the unit index is capped.
TEST(Texts, FormatCountAndBytes) {
  struct Case {
    int64_t n;
    const char* count;
    const char* bytes;
  } cases[] = {
      {0, "0", "0 bytes"},           {1, "1", "1 byte"},
      {999, "999", "999 bytes"},     {1000, "1,000", "1.0 kB"},
      {1536000, "1,536,000", "1.5 MB"}, {999999, "999,999", "1000.0 kB"},
      {2000000000, "2,000,000,000", "2.0 GB"}, {-1234, "-1234", "-1234 bytes"},
      {INT64_MAX, "9,223,372,036,854,775,807", "9.2 EB"},
  };
  // Streaming c.n into the failure message shows which table row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(formatCount(c.n), c.count) << c.n;
    EXPECT_EQ(formatBytes(c.n), c.bytes) << c.n;
  }
}

// 1999999 and 2000001 both print as "2.0 MB", so they fall back to bytes; 4000 and 4000 are equal,
// so they keep "4.0 kB" twice.
TEST(Texts, ComparedSizesThatReadTheSameAreWrittenInBytes) {
  struct Case {
    int64_t a, b;
    const char* first;
    const char* second;
  } cases[] = {
      {30000, 30001, "30,000 bytes", "30,001 bytes"},
      {30000, 31000, "30.0 kB", "31.0 kB"},
      {5, 6, "5 bytes", "6 bytes"},
      {1, 1000, "1 byte", "1.0 kB"},
      {1999999, 2000001, "1,999,999 bytes", "2,000,001 bytes"},
      {4000, 4000, "4.0 kB", "4.0 kB"},
  };
  for (const auto& c : cases) {
    auto [first, second] = formatBytesPair(c.a, c.b);
    EXPECT_EQ(first, c.first) << c.a << " " << c.b;
    EXPECT_EQ(second, c.second) << c.a << " " << c.b;
  }
}

// ScopedZone sets TZ and calls tzset before the calls below, then restores both when the test
// ends, so the expected hours do not depend on the machine's zone.
TEST(Texts, FormatTimeUsesLocalZoneAndEnglishMonths) {
  testsupport::ScopedZone zone("Europe/Berlin");
  // 2024-03-07T08:05:03Z is 09:05:03 in Berlin (winter time).
  EXPECT_EQ(formatTime(int64_t{1709798703} * 1000000000), "7 Mar 2024 09:05:03");
  // The same instant is passed as a Time, showing that formatShortTime drops the year and the
  // seconds.
  EXPECT_EQ(formatShortTime(Time{} + std::chrono::seconds(1709798703)), "7 Mar 09:05");
}

// ParseVerdict(...).value() makes a misspelled verdict name fail the test at once instead of
// building a wrong summary. FolderName is fixed so notification titles can be matched.
CheckSummary Summary(std::string verdict, Counts c, std::string reason = "",
                     bool complete = false, bool cancelled = false) {
  CheckSummary s;
  s.FolderName = "Archive A";
  s.Verdict = ParseVerdict(verdict).value();
  s.Counts = c;
  s.Reason = std::move(reason);
  s.Complete = complete;
  s.Cancelled = cancelled;
  return s;
}

// The cases cover each verdict: clean with and without exclusions, findings, a cancelled check
// whose reason is shown, an unreadable count that replaces the reason, and a skipped drive. They
// also cover a findings list with every problem kind, and two cut-short findings files, one ending
// in "no space left on device" and one not, which select the disk-full and general kept wording.
TEST(Texts, SummaryMessages) {
  struct Case {
    CheckSummary s;
    const char* want;
  } cases[] = {
      {Summary("clean", {.Unchanged = 1}, "", true), "All 1 file are unchanged."},
      {Summary("clean", {.Unchanged = 12345, .ExcludedFolders = 2}, "", true),
       "All 12,345 files are unchanged. 2 folders excluded."},
      {Summary("findings", {.Unchanged = 10, .Changed = 2, .New = 1, .ExcludedFiles = 3}, "", true),
       "Problems found: 2 changed, 1 new. 10 files unchanged. 3 files excluded."},
      {Summary("incomplete", {.Unchanged = 10}, "the check was cancelled after 10 of 40 files",
               false, true),
       "Not finished, so this is not a clean result. The check was cancelled after 10 of 40 "
       "files. 10 files unchanged."},
      {Summary("incomplete", {.Unchanged = 7, .Unreadable = 3}, "3 files could not be read"),
       "Not finished, so this is not a clean result. 3 files could not be read. 7 files "
       "unchanged."},
      {Summary("not_available", {}, "drive E: is not connected"),
       "Skipped: drive E: is not connected."},
      {Summary("findings", {.Unchanged = 1,
                            .PossiblyCorrupted = 1,
                            .Missing = 2,
                            .Moved = 1,
                            .OnlineOnly = 1,
                            .ExcludedFiles = 1,
                            .ExcludedFolders = 1}),
       "Problems found: 1 file possibly corrupted, 2 missing, 1 moved or renamed. 1 file is "
       "online only. 1 file unchanged. 1 file and 1 folder excluded."},
      // Findings cut short say what they kept.
      {Summary("incomplete", {.Changed = 412},
               "the findings could not be saved: write checks/x: no space left on device"),
       "Not finished, so this is not a clean result. The findings could not be saved: write "
       "checks/x: no space left on device. 412 changed files were saved before the disk was "
       "full. 0 files unchanged."},
      {Summary("incomplete", {.Unchanged = 4, .Missing = 1, .New = 2},
               "the findings could not be saved: input/output error"),
       "Not finished, so this is not a clean result. The findings could not be saved: "
       "input/output error. 1 missing file and 2 new files were saved before the rest could "
       "not be. 4 files unchanged."},
  };
  for (const auto& c : cases) EXPECT_EQ(summaryMessage(c.s), c.want);
}

// Covers both sources, the singular for one file and one link, and the order of not-checked
// counts, links and exclusions when all are present.
TEST(Texts, BuildMessages) {
  EXPECT_EQ(buildMessage(BaselineSource::ASCMHL, 3, 2000000000, {}),
            "Baseline of 3 files (2.0 GB) taken from the ASC MHL history; the first check "
            "compares the files with those hashes.");
  EXPECT_EQ(buildMessage(BaselineSource::Disk, 1, 5, {.OnlineOnly = 1, .Links = 1}),
            "Baseline of 1 file (5 bytes) hashed from the files on disk. 1 file is online only; "
            "they are not in the record yet. 1 link was not followed.");
  EXPECT_EQ(
      buildMessage(BaselineSource::Disk, 0, 0, {.Unreadable = 2, .Links = 3, .ExcludedFiles = 4}),
      "Baseline of 0 files (0 bytes) hashed from the files on disk. 2 files could not be "
      "read; they are not in the record yet. 3 links were not followed. 4 files "
      "excluded.");
}

// Steps NotificationText through each verdict and both values of the notifySkipped flag.
TEST(Texts, Notifications) {
  auto n = NotificationText(false, Summary("clean", {.Unchanged = 3}, "", true));
  EXPECT_FALSE(n.Due);

  // A findings notice lists the problems, then the unreadable files, and ends with the review
  // prompt.
  n = NotificationText(false, Summary("findings", {.Changed = 2, .New = 1, .Unreadable = 1}));
  EXPECT_TRUE(n.Due);
  EXPECT_EQ(n.Title, "Archive check: problems in \"Archive A\"");
  EXPECT_EQ(n.Body, "2 changed, 1 new. 1 file could not be read. Open Tallyvane to review.");

  // The same skipped summary notifies only when notifySkipped is true.
  auto skipped = Summary("not_available", {}, "drive E: is not connected");
  EXPECT_FALSE(NotificationText(false, skipped).Due);
  n = NotificationText(true, skipped);
  EXPECT_TRUE(n.Due);
  EXPECT_EQ(n.Title, "Archive check of \"Archive A\" skipped");
  EXPECT_EQ(n.Body, "Drive E: is not connected. It will be checked when it is connected.");

  // The reason "why" is not shown because the unreadable count already explains the stop.
  n = NotificationText(false, Summary("incomplete", {.Unchanged = 7, .Unreadable = 3}, "why"));
  EXPECT_EQ(n.Title, "Archive check of \"Archive A\" did not finish");
  EXPECT_EQ(n.Body, "3 files could not be read, so they were not checked. The other 7 files are "
                    "unchanged.");
  // Without not-checked counts, the reason is capitalised into the body.
  n = NotificationText(false, Summary("incomplete", {.Unchanged = 1}, "the drive stopped"));
  EXPECT_EQ(n.Body, "The drive stopped. The other 1 file are unchanged.");
  // With neither counts nor a reason, only the trimmed unchanged sentence remains.
  n = NotificationText(false, Summary("incomplete", {.Unchanged = 2}));
  EXPECT_EQ(n.Body, "The other 2 files are unchanged.");
}

// The cases cover the default origin, an MHL generation, a bare "ascmhl", and an origin with one
// colon too many.
TEST(Texts, CorruptionDetailNamesWhereTheHashCameFrom) {
  const std::string tail =
      ", but its size and modified time are unchanged. Nobody edited it: this is what silent "
      "disk corruption looks like. Restore it from another copy and check the drive.";
  struct Case {
    const char* origin;
    const char* source;
  } cases[] = {
      {"", "the hash recorded when this folder was last accepted"},
      {"ascmhl:xxh64:3", "the hash recorded in ASC MHL generation 3 when it was copied"},
      {"ascmhl", "the hash recorded in the ASC MHL history when it was copied"},
      {"ascmhl:md5:2:x", "the hash recorded in the ASC MHL history when it was copied"},
  };
  // Only Origin is set, so each expected sentence depends on Origin alone.
  for (const auto& c : cases) {
    Entry e;
    e.Origin = c.origin;
    EXPECT_EQ(corruptionDetail(e), std::string("The content no longer matches ") + c.source + tail);
  }
}

}  // namespace
}  // namespace tallyvane::archive
