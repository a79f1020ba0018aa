/*
 * Tests the report-file rules declared in save.h: the time stamp, the name sanitizer with its
 * character and byte limits, the standard file name, exact format dispatch in Write, Save's bytes,
 * mode and failure behavior, and SaveAll's shared free stem and per-format failures. Every report
 * comes from `named`, which fixes the instant and the zone so each expected name starts with
 * "2026-12-13 1805". Folder tests run in a fresh TempDir and compare sorted listings of it, so any
 * leftover temporary file would show up as an extra name.
 */
#include "reports/save.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "reports/pdf_test_support.h"
#include "reports/test_support.h"

namespace tallyvane::reports {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tallyvane::testing::ReadText;
using tallyvane::testing::TempDir;
using testing::utc;
using Strings = std::vector<std::string>;

// A finished report with the given job name, kind and verdict word. Both times are 17:05:59 UTC
// and the zone is CET at +1h, so the stamp reads 18:05 local and the seconds are dropped.
Report named(std::string_view name, std::string_view kind = kVerifiedCopy,
             std::string_view word = "PASSED") {
  Details d;
  d.Location = Location{"CET", 1h};
  d.StartedAt = d.CompletedAt = utc(2026, 12, 13, 17, 5, 59);
  d.JobName = std::string(name);
  Report r = newReport(kind, "Verified copy report", {}, d, {});
  r.setVerdict(kPassed, std::string(word), "h");
  r.Scope = "s";
  r.finish("x");
  return r;
}

// Sorted because directory_iterator gives no defined order, so listings can be compared to fixed
// lists.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The local wall time decides the date: +1h carries 23:30 on 31 December into the next year, and
// -5h carries 02:00 on 1 January back into the previous one.
TEST(FileStamp, DateHourAndMinuteInTheTimesZone) {
  EXPECT_EQ(FileStamp(Time{utc(2026, 12, 13, 17, 5, 59), 1h, "CET"}), "2026-12-13 1805");
  EXPECT_EQ(FileStamp(Time{utc(2026, 12, 31, 23, 30, 0), 1h, "CET"}), "2027-01-01 0030");
  EXPECT_EQ(FileStamp(Time{utc(2026, 1, 1, 2, 0, 0), -5h, "EST"}), "2025-12-31 2100");
}

// Path separators, control characters, reserved punctuation, bytes that are not UTF-8 and
// zero-width characters become "_". A run of Unicode spaces becomes one space. Leading spaces and
// trailing dots and spaces are dropped. Reserved device names get "_" in front, with or without an
// extension and even after a leading space is trimmed, while COM0 and COM10 are left alone.
TEST(SafeFileName, Cases) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"Day 12 / A001", "Day 12 _ A001"},
      {"a\tb\nc", "a_b_c"},
      {"a\u00A0\u3000b", "a b"},
      {"   lead", "lead"},
      {"end...", "end"},
      {"end. . ", "end"},
      {"con.txt", "_con.txt"},
      {"LPT1", "_LPT1"},
      {"COM10", "COM10"},
      {"COM0", "COM0"},
      {"conout$", "_conout$"},
      {" NUL .txt", "_NUL .txt"},
      {"a<b>c:d\"e\\f|g?h*i", "a_b_c_d_e_f_g_h_i"},
      {"bad \xff byte", "bad _ byte"},
      {"zero\u200Bwidth", "zero_width"},
      {"東京 撮影", "東京 撮影"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.want) << c.in;
}

// 120 two-byte characters are cut to 110 characters, or 220 bytes, which is under kMaxStemBytes
// (243). With limit 4, "abc def" becomes "abc " and its trailing space is trimmed. With limit 7
// the cut leaves "abc ..." and the dots and space are dropped. "aux" is reserved, so the result is
// 4 characters long.
TEST(SafeFileName, LimitInCharactersNeverCutsASequence) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "é";
  std::string safe = SafeFileName(text);
  EXPECT_TRUE(base::ValidUTF8(safe));
  EXPECT_EQ(safe.size(), 220u) << "110 characters of two bytes each";
  EXPECT_EQ(sanitizeFileName("abc def", 4), "abc");
  EXPECT_EQ(sanitizeFileName("abc ...def", 7), "abc");
  EXPECT_EQ(sanitizeFileName("aux.x", 3), "_aux") << "one longer than the limit";
}

// 110 four-byte emoji would be 440 bytes, so the byte cap wins: 60 emoji, or 240 bytes, fit within
// 243. CJK characters are 3 bytes each, so 81 of them make exactly 243 bytes.
TEST(SafeFileName, NamesOfWideCharactersFitAFileSystemsByteLimit) {
  std::string emoji, cjk;
  for (int i = 0; i < 120; ++i) emoji += "\U0001F3AC";
  for (int i = 0; i < 120; ++i) cjk += "撮";
  for (const std::string& text : {emoji, cjk}) {
    std::string safe = SafeFileName(text);
    EXPECT_TRUE(base::ValidUTF8(safe));
    EXPECT_LE(safe.size(), kMaxStemBytes);
    EXPECT_GE(safe.size() + 4, kMaxStemBytes) << "cut at the last whole character";
  }
  // A cut that leaves a trailing space or full stop drops them too.
  std::string spaced = std::string(kMaxStemBytes - 2, 'a') + " .\U0001F3AC";
  EXPECT_EQ(sanitizeFileName(spaced, 1000), std::string(kMaxStemBytes - 2, 'a'));
}

// Wide job names (240 and 234 bytes) are shortened so that the stamp, kind word and verdict
// survive and the name still has room for " (999)". A second save into the same folder must then
// take the "(2)" stem.
TEST(DefaultFileName, WideJobNamesKeepTheVerdictWordAndSave) {
  std::string emoji, cjk;
  for (int i = 0; i < 60; ++i) emoji += "\U0001F3AC";
  for (int i = 0; i < 78; ++i) cjk += "撮";
  for (const std::string& job : {emoji, cjk}) {
    Report r = named(job);
    std::string name = DefaultFileName(r, "json");
    EXPECT_TRUE(base::ValidUTF8(name));
    EXPECT_LE(name.size() + 6, 255u) << "room for \" (999)\"";
    EXPECT_TRUE(name.starts_with("2026-12-13 1805 copy ")) << name;
    EXPECT_TRUE(name.ends_with(" PASSED.json")) << name;

    TempDir tmp;
    SaveAllResult first = SaveAll(tmp.path(), r, {"json", "txt"});
    ASSERT_TRUE(first.Status) << first.Status.error().Message();
    SaveAllResult second = SaveAll(tmp.path(), r, {"json", "txt"});
    ASSERT_TRUE(second.Status) << second.Status.error().Message();
    ASSERT_EQ(second.Paths.size(), 2u);
    EXPECT_TRUE(second.Paths[0].filename().string().ends_with(" PASSED (2).json"));
  }
}

// Each known kind puts its own word after the stamp, and an unknown kind adds none. The space in
// "NOT RUN" becomes "-". A 70-character job is cut to 60 characters, and an overlong verdict word
// is cut to 28 characters with its trailing spaces and dots dropped.
TEST(DefaultFileName, StandardNames) {
  EXPECT_EQ(DefaultFileName(named("Day 12 / A001"), "pdf"),
            "2026-12-13 1805 copy Day 12 _ A001 PASSED.pdf");
  EXPECT_EQ(DefaultFileName(named("A001", kVerifiedCopy, "NOT RUN"), "json"),
            "2026-12-13 1805 copy A001 NOT-RUN.json");
  EXPECT_EQ(DefaultFileName(named("Day1", kMHLVerification), "txt"),
            "2026-12-13 1805 MHL check Day1 PASSED.txt");
  EXPECT_EQ(DefaultFileName(named("l.md5", kChecksumListVerification), "csv"),
            "2026-12-13 1805 checksum check l.md5 PASSED.csv");
  EXPECT_EQ(DefaultFileName(named("Text", kHashListing, "LISTED"), "csv"),
            "2026-12-13 1805 checksums Text LISTED.csv");
  EXPECT_EQ(DefaultFileName(named("A", "other-kind"), "txt"), "2026-12-13 1805 A PASSED.txt");

  std::string seventy(70, 'n');
  EXPECT_EQ(DefaultFileName(named(seventy), "pdf"),
            "2026-12-13 1805 copy " + std::string(60, 'n') + " PASSED.pdf");
  Report long_word = named(std::string(60, 'n'));
  long_word.Verdict.Word = std::string(40, 'W') + "  .. x";
  std::string name = DefaultFileName(long_word, "pdf");
  EXPECT_EQ(name, "2026-12-13 1805 copy " + std::string(60, 'n') + " " + std::string(28, 'W') +
                      ".pdf");
}

// Format names are matched case-sensitively and without a leading dot. A failed Write puts nothing
// into the sink.
TEST(Write, OnlyExactFormatNames) {
  std::string out;
  for (const char* f : {"PDF", ".pdf", "xlsx", "Txt"}) {
    auto st = Write(StringSink(out), named("A"), f);
    ASSERT_FALSE(st) << f;
    EXPECT_EQ(st.error().Message(), "unsupported report format " + base::Quote(f));
  }
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(Write(StringSink(out), named("A"), "txt"));
  EXPECT_TRUE(out.starts_with("Tallyvane verified copy report\r\n"));
  std::string pdf;
  ASSERT_TRUE(Write(StringSink(pdf), named("A"), "pdf"));
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
}

// Save creates the missing "reports" folder and writes exactly what WriteCSV produces. Only the
// permission bits are compared after masking.
TEST(Save, PrivateFileWithTheWritersBytes) {
  TempDir tmp;
  Report r = named("A001");
  fs::path path = tmp / "reports/r.csv";
  ASSERT_TRUE(Save(path, r, "csv"));
  std::string want;
  ASSERT_TRUE(WriteCSV(StringSink(want), r));
  EXPECT_EQ(ReadText(path), want);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An unknown format fails before any file is touched, so the old content stays and no temporary
// file is left. A folder at the destination path is refused by name and is itself left in place.
TEST(Save, AFailedSaveLeavesNoTemporaryFileAndTheOldFile) {
  TempDir tmp;
  tallyvane::testing::WriteText(tmp / "r.txt", "earlier report");
  auto st = Save(tmp / "r.txt", named("A"), "xlsx");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "unsupported report format \"xlsx\"");
  EXPECT_EQ(ReadText(tmp / "r.txt"), "earlier report");
  EXPECT_EQ(namesIn(tmp.path()), (Strings{"r.txt"}));

  fs::create_directories(tmp / "folder.txt");
  auto folder = Save(tmp / "folder.txt", named("A"), "txt");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(),
            "destination must be a regular file: " + (tmp / "folder.txt").string());
  EXPECT_EQ(namesIn(tmp.path()), (Strings{"folder.txt", "r.txt"}));
}

// One existing .csv of the standard stem moves all three formats to "(2)", so the names still
// match one another. The foreign file is not touched.
TEST(SaveAll, EveryFormatUnderOneFreeStem) {
  TempDir tmp;
  Report r = named("A001");
  const std::string stem = "2026-12-13 1805 copy A001 PASSED";
  tallyvane::testing::WriteText(tmp / (stem + ".csv"), "someone else's");
  SaveAllResult saved = SaveAll(tmp.path(), r, {"txt", "json", "csv"});
  ASSERT_TRUE(saved.Status) << saved.Status.error().Message();
  ASSERT_EQ(saved.Paths.size(), 3u);
  EXPECT_EQ(saved.Paths[0], tmp / (stem + " (2).txt"));
  EXPECT_EQ(saved.Paths[1], tmp / (stem + " (2).json"));
  EXPECT_EQ(saved.Paths[2], tmp / (stem + " (2).csv"));
  EXPECT_EQ(ReadText(tmp / (stem + ".csv")), "someone else's");

  SaveAllResult again = SaveAll(tmp.path(), r, {"json"});
  ASSERT_TRUE(again.Status);
  EXPECT_EQ(again.Paths, (std::vector<fs::path>{tmp / (stem + ".json")}))
      << "only the formats being written decide the stem";
}

// A dangling symlink counts as taken and is not followed, so its target is never created. A folder
// also takes its name, which leaves "(3)" as the first free stem.
TEST(SaveAll, ALinkOrAnyEntryTakesTheName) {
  TempDir tmp;
  const std::string stem = "2026-12-13 1805 copy A001 PASSED";
  fs::create_symlink(tmp / "nowhere", tmp / (stem + ".txt"));
  fs::create_directories(tmp / (stem + " (2).txt"));
  SaveAllResult saved = SaveAll(tmp.path(), named("A001"), {"txt"});
  ASSERT_TRUE(saved.Status) << saved.Status.error().Message();
  EXPECT_EQ(saved.Paths, (std::vector<fs::path>{tmp / (stem + " (3).txt")}));
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
}

// Fills the plain stem and "(2)" to "(999)", 999 files in all, so freeStem falls back to the stem
// plus a nanosecond count no earlier than the call. SaveAll then adds exactly one more file.
TEST(SaveAll, AfterTheLastCounterTheStemTakesTheTime) {
  TempDir tmp;
  const std::string stem = "2026-12-13 1805 copy A001 PASSED";
  tallyvane::testing::WriteText(tmp / (stem + ".txt"), "");
  for (int n = 2; n <= 999; ++n) {
    tallyvane::testing::WriteText(tmp / (stem + " (" + std::to_string(n) + ").txt"), "");
  }
  auto before = std::chrono::system_clock::now();
  std::string free = freeStem(tmp.path(), named("A001"), {"txt"});
  ASSERT_TRUE(free.starts_with(stem + " ")) << free;
  int64_t nanos = std::stoll(free.substr(stem.size() + 1));
  EXPECT_GE(nanos, std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch())
                       .count());
  SaveAllResult saved = SaveAll(tmp.path(), named("A001"), {"txt"});
  ASSERT_TRUE(saved.Status);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1000);
}

// The unknown middle format fails on its own. txt and csv are both written in order, and Status
// carries the xlsx error.
TEST(SaveAll, AFailedFormatLeavesNoFileAndTheOthersAreStillSaved) {
  TempDir tmp;
  SaveAllResult saved = SaveAll(tmp.path(), named("A001"), {"txt", "xlsx", "csv"});
  ASSERT_FALSE(saved.Status);
  EXPECT_EQ(saved.Status.error().Message(), "unsupported report format \"xlsx\"");
  const std::string stem = "2026-12-13 1805 copy A001 PASSED";
  EXPECT_EQ(saved.Paths, (std::vector<fs::path>{tmp / (stem + ".txt"), tmp / (stem + ".csv")}));
  EXPECT_EQ(namesIn(tmp.path()), (Strings{stem + ".csv", stem + ".txt"}));
}

// With no formats given, the defaults are used, PDF first. Every unloadable plugin case makes the
// PDF fail with its reason while the other three files are saved, and Paths leaves the PDF out.
TEST(SaveAll, APDFThatCannotBeDrawnStillSavesTheOtherFormats) {
  // A missing plugin, a library that is no plugin, a plugin of another
  // build: the PDF fails with the reason and the other formats are saved.
  for (const auto& c : testsupport::unloadableCases()) {
    SCOPED_TRACE(c.plugin);
    testsupport::ScopedDrawingPlugin plugin(c.plugin);
    TempDir tmp;
    SaveAllResult saved = SaveAll(tmp.path(), named("A001"), {});
    ASSERT_FALSE(saved.Status);
    EXPECT_NE(saved.Status.error().Message().find(c.reason), std::string::npos)
        << saved.Status.error().Message();
    const std::string stem = "2026-12-13 1805 copy A001 PASSED";
    EXPECT_EQ(saved.Paths, (std::vector<fs::path>{tmp / (stem + ".txt"), tmp / (stem + ".json"),
                                                  tmp / (stem + ".csv")}));
    EXPECT_EQ(namesIn(tmp.path()), (Strings{stem + ".csv", stem + ".json", stem + ".txt"}));
  }
}

// The produced PDF is checked by running /usr/bin/pdfinfo, which must exist on the test machine
// and must report a page count.
TEST(SaveAll, DefaultFormatsStartWithPDF) {
  EXPECT_EQ(DefaultFormats(), (std::vector<Format>{"pdf", "txt", "json", "csv"}));
  TempDir tmp;
  SaveAllResult saved = SaveAll(tmp.path(), named("A001"), {});
  ASSERT_TRUE(saved.Status) << saved.Status.error().Message();
  const std::string stem = "2026-12-13 1805 copy A001 PASSED";
  EXPECT_EQ(saved.Paths, (std::vector<fs::path>{tmp / (stem + ".pdf"), tmp / (stem + ".txt"),
                                                 tmp / (stem + ".json"), tmp / (stem + ".csv")}));
  auto info = tallyvane::testing::Run({"/usr/bin/pdfinfo", (tmp / (stem + ".pdf")).string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Pages:"), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::reports
