/*
 * Checks the verification and listing report builders by the verdict word, headline and detail
 * sentences they produce, and by the fields, problems, file rows and totals of a few whole
 * reports. Most MHL cases start from `history`, a two-generation history whose recorded and
 * verified counts are equal, and change only the members the case is about. Checksum-list cases go
 * through `listReport` with a fixed list path, folder and algorithms. Helper tests pin how
 * verifier problem lines are split and how the folder shared by listed paths is found.
 */
#include "reports/verification_report.h"

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "base/context.h"
#include "reports/test_support.h"

namespace tallyvane::reports {
namespace {

using testing::utc;
using testing::utcDetails;
using Strings = std::vector<std::string>;

// Fixed start and completion times two minutes apart, so every report built here has the same job
// details.
const Details kVerificationDetails = utcDetails(utc(2024, 3, 1, 9, 0, 0), utc(2024, 3, 1, 9, 2, 0));

// Every recorded file counts as verified, and `Valid` follows from having at least one recorded
// file, so history(0) is an invalid record with nothing in it. Cases overwrite the members they
// test.
mhl::VerifyResult history(int64_t recorded) {
  mhl::VerifyResult v;
  v.Kind = mhl::RecordKind::History;
  v.Root = "/archive/Day1";
  v.Source = "/archive/Day1";
  v.Generations.resize(2);
  v.RecordedFiles = recorded;
  v.VerifiedFiles = recorded;
  v.Bytes = 5000;
  v.Formats = {"c4", "xxh64"};
  v.Valid = recorded > 0;
  return v;
}

// One row of the verdict table. `build` makes the report only inside the loop, so each case runs
// under its own trace, and `details` is the exact list of detail sentences expected.
struct verificationCase {
  const char* name;
  std::function<Report()> build;
  const char* word;
  std::string headline;
  Strings details;
};

// No error is passed, so the builder judges from the result alone.
Report mhlReport(const mhl::VerifyResult& v) { return FromMHLVerify(&v, std::nullopt, kVerificationDetails); }

// `c` is given as {Total, Passed, Mismatched, Missing, Unreadable}, in the order the struct
// declares them.
Report listReport(ManifestCounts c, Strings lines = {}) {
  return FromManifestVerify(c, lines, std::nullopt, "/lists/Day1.md5", "/archive/Day1",
                            {"md5", "sha256"}, kVerificationDetails);
}

// Headlines pick their wording from counts: a single recorded file reads "The recorded file",
// several read "All N" when every one failed or "K of N" otherwise, where K counts failed, missing
// and unverifiable files.
TEST(Verification, VerdictWordHeadlineAndDetails) {
  const verificationCase cases[] = {
      {"history passed",
       [] {
         auto v = history(120);
         // Folder hashes that all matched add a detail sentence; they do not change the headline.
         v.DirectoryHashesChecked = 4;
         return mhlReport(v);
       },
       "PASSED", "All 120 recorded files match the ASC MHL record",
       {"4 recorded folder hashes also matched."}},
      {"one recorded file, new files",
       [] {
         auto v = history(1);
         // Files in the folder that are not in the record do not fail the verification; they add
         // one detail sentence counting them, here 2.
         v.NewFiles = {"b.mov", "a.mov"};
         return mhlReport(v);
       },
       "PASSED", "The recorded file matches the ASC MHL record",
       {"2 files in the folder are not in the record; they are listed as warnings."}},
      {"MHL 1.1 list",
       [] {
         auto v = history(3);
         // The legacy kind drops "ASC" from the headline and keeps the same counting.
         v.Kind = mhl::RecordKind::Legacy;
         v.NewFiles = {"x.mov"};
         return mhlReport(v);
       },
       "PASSED", "All 3 recorded files match the MHL record",
       {"1 file in the folder is not in the record; it is listed as warnings."}},
      {"one missing and one changed of ten",
       [] {
         auto v = history(10);
         // 7 verified, 1 missing and 1 failed leave one recorded file unaccounted for, yet the
         // headline counts only the 2 failures.
         v.VerifiedFiles = 7;
         v.Valid = false;
         v.Missing = {"z.mov"};
         v.Failed = {{"b.mov", "content does not match the recorded xxh64 hash", "file"}};
         return mhlReport(v);
       },
       "FAILED", "2 of 10 recorded files FAILED verification against the ASC MHL record", {}},
      {"every file failed, folder hash and chain too",
       [] {
         auto v = history(2);
         // With both recorded files missing the headline reads "All 2"; the failed folder hash and
         // the chain issue go into detail sentences and are not counted as files.
         v.VerifiedFiles = 0;
         v.Valid = false;
         v.DirectoryHashesChecked = 3;
         v.Missing = {"a.mov", "b.mov"};
         v.Failed = {{"CLIPS", "content hash differs", "directory-content"}};
         v.ChainIssues = {"generation 2 is missing"};
         return mhlReport(v);
       },
       "FAILED", "All 2 recorded files FAILED verification against the ASC MHL record",
       {"1 recorded folder hash also FAILED.", "The history itself has 1 problem."}},
      {"the only file failed",
       [] {
         auto v = history(1);
         v.VerifiedFiles = 0;
         v.Valid = false;
         // An unverifiable file fails the only recorded file just as a missing or changed one
         // would.
         v.Unverifiable = {"a.mov"};
         return mhlReport(v);
       },
       "FAILED", "The recorded file FAILED verification against the ASC MHL record", {}},
      {"only folder hashes failed",
       [] {
         auto v = history(4);
         v.Valid = false;
         v.DirectoryHashesChecked = 2;
         // Both failures are of directory kinds, so no file failed and the headline counts folder
         // hashes instead; two entries for the same folder give 2.
         v.Failed = {{"A", "x", "directory-content"}, {"A", "y", "directory-structure"}};
         return mhlReport(v);
       },
       "FAILED", "2 recorded folder hashes FAILED verification against the ASC MHL record", {}},
      {"only the chain failed",
       [] {
         auto v = history(4);
         v.Valid = false;
         // With only chain issues the headline turns to the integrity of the history itself and
         // counts its 2 problems.
         v.ChainIssues = {"a", "b"};
         return mhlReport(v);
       },
       "FAILED", "The MHL history FAILED its integrity check: 2 problems", {}},
      {"no record found",
       [] {
         auto v = history(0);
         // Clearing the generations is what separates this case from the next, which keeps two
         // generations and says the record lists no files.
         v.Generations.clear();
         return mhlReport(v);
       },
       "FAILED", "Nothing was verified: no MHL record was found", {}},
      {"record lists no files", [] { return mhlReport(history(0)); }, "FAILED",
       "Nothing was verified: the record lists no files", {}},
      {"MHL verification cancelled",
       [] { return FromMHLVerify(nullptr, base::ErrCanceled(), kVerificationDetails); }, "CANCELLED",
       "The ASC MHL verification was CANCELLED before it finished",
       {"Nothing in this report proves the files are unchanged."}},
      {"MHL verification could not run",
       [] { return FromMHLVerify(nullptr, base::Error("no ascmhl folder in /x"), kVerificationDetails); },
       "FAILED", "The ASC MHL verification could not be run: no ascmhl folder in /x", {}},
      {"MHL verification, no result and no error",
       [] { return FromMHLVerify(nullptr, std::nullopt, kVerificationDetails); }, "FAILED",
       "The ASC MHL verification could not be run: unknown error", {}},
      {"list passed, one file", [] { return listReport({1, 1, 0, 0, 0}); }, "PASSED",
       "The file matches the checksum list", {}},
      {"list passed", [] { return listReport({1234, 1234, 0, 0, 0}); }, "PASSED",
       "All 1,234 files match the checksum list", {}},
      {"list with one changed file of three",
       [] { return listReport({3, 2, 1, 0, 0}, {"MISMATCH: a.mov [sha256]"}); }, "FAILED",
       "1 of 3 files FAILED verification against the checksum list",
       {"1 file has changed since the list was made."}},
      {"list where everything failed",
       [] {
         return listReport({3, 0, 1, 1, 1}, {"MISMATCH: a.mov [md5]", "MISSING: b.mov",
                                             "UNREADABLE: c.mov: permission denied"});
       },
       "FAILED", "All 3 files FAILED verification against the checksum list",
       {"1 file has changed since the list was made.", "1 file is missing.",
        "1 file could not be read."}},
      {"list with the only file missing", [] { return listReport({1, 0, 0, 1, 0}, {"MISSING: a"}); },
       "FAILED", "The file FAILED verification against the checksum list",
       {"1 file is missing."}},
      {"list with files not checked, none failed", [] { return listReport({5, 3, 0, 0, 0}); },
       "FAILED", "2 of 5 files were NOT CHECKED against the checksum list", {}},
      {"empty list", [] { return listReport({0, 0, 0, 0, 0}); }, "FAILED",
       "Nothing was verified: the checksum list holds no files", {}},
      {"list verification could not run",
       [] {
         // An error with zero counts gives "could not be run" followed by the error's message; an
         // empty folder and an empty algorithm list are accepted.
         return FromManifestVerify({}, {}, base::Error("not a checksum list"), "/l/a.md5", "", {},
                                   kVerificationDetails);
       },
       "FAILED", "The checksum list verification could not be run: not a checksum list", {}},
      {"list verification cancelled",
       [] {
         // The cancel error is wrapped, yet the report still reads CANCELLED, so cancellation is
         // found through the wrapping.
         return FromManifestVerify({}, {}, base::Error::Wrap("verify", base::ErrCanceled()),
                                   "/l/a.md5", "", {}, kVerificationDetails);
       },
       "CANCELLED", "The checksum list verification was CANCELLED before it finished",
       {"Nothing in this report proves the files are unchanged."}},
      {"listing of two files",
       [] {
         // Rows are per algorithm: two rows for a.mov and one for b.mov make 2 files, and the
         // algorithm names appear in the headline in their display form.
         return *FromHashList({{"/m/Day1/a.mov", "sha256", "aa", 10},
                               {"/m/Day1/a.mov", "xxh128", "bb", 10},
                               {"/m/Day1/b.mov", "sha256", "cc", 5}},
                              kVerificationDetails);
       },
       "LISTED", "Checksums computed for 2 files (SHA-256, XXH128)",
       {"This is a listing, not a comparison: no file was checked against an earlier record."}},
      {"listing of a text",
       [] { return *FromHashList({{"text", "sha256", "aa", 3}}, kVerificationDetails); }, "LISTED",
       "Checksums computed for the text (SHA-256)",
       {"This is a listing, not a comparison: no file was checked against an earlier record."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report r = c.build();
    EXPECT_EQ(r.Verdict.Word, c.word);
    EXPECT_EQ(r.Verdict.Headline, c.headline);
    EXPECT_EQ(r.Verdict.Details, c.details);
    // Every builder gives the job a 14-character ID, whatever the verdict.
    EXPECT_EQ(r.Job.ID.size(), 14u);
  }
}

// The digest check stops at the first empty digest, so result 2 is named though result 3 is also
// empty.
TEST(FromHashList, RefusesEmptyListsAndDigests) {
  auto none = FromHashList({}, kVerificationDetails);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "cannot report zero hash results");
  auto second = FromHashList({{"a", "md5", "x", 1}, {"b", "md5", "", 1}, {"c", "md5", "", 1}},
                             kVerificationDetails);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "missing digest for result 2");
}

// Rows with the same path merge into one file entry that keeps the first row's size, so bytes sum
// once per file: 10 + 5 = 15. Algorithm names are trimmed and shown in display form in the order
// first seen.
TEST(FromHashList, FilesTotalsAndNames) {
  auto r = FromHashList({{"/m/Day1/b.mov", "sha256", "aa", 10},
                         {"/m/day1/a.mov", "sha256", "bb", 5},
                         {"/m/Day1/b.mov", " MD5 ", "cc", 10}},
                        kVerificationDetails);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Kind, "hash-listing");
  EXPECT_EQ(r->Title, "Checksum report");
  ASSERT_EQ(r->Files.size(), 2u);
  EXPECT_EQ(r->Files[0].Path, "/m/Day1/b.mov");
  EXPECT_EQ(r->Files[0].Status, "listed");
  EXPECT_EQ(r->Files[0].Size, 10);
  ASSERT_EQ(r->Files[0].Hashes.size(), 2u);
  EXPECT_EQ(r->Files[0].Hashes[1].Algorithm, "MD5");
  EXPECT_EQ(r->Totals.Files, 2);
  EXPECT_EQ(r->Totals.Bytes, 15);
  EXPECT_EQ(*r->Totals.Algorithms, (Strings{"SHA-256", "MD5"}));
  // The job is named after the folder the paths share, letter case aside, since "Day1" and "day1"
  // count as the same.
  EXPECT_EQ(r->Job.Name, "Day1");

  // Without a shared folder the job name joins the file names, and the bare text row is shown as
  // "Text".
  EXPECT_EQ(FromHashList({{"text", "md5", "a", 1}}, kVerificationDetails)->Job.Name, "Text");
  EXPECT_EQ(FromHashList({{"/a/x.mov", "md5", "a", 1}, {"/b/y.mov", "md5", "a", 1}}, kVerificationDetails)
                ->Job.Name,
            "x.mov, y.mov");
  EXPECT_EQ(FromHashList({{"/a/x.mov", "md5", "a", 1}, {"text", "md5", "a", 1}}, kVerificationDetails)
                ->Job.Name,
            "x.mov, Text");
}

// One history with every kind of outcome. FilesNotChecked is 10 − 6 passed − 3 failed = 1, and
// Failures is 4 because the chain issue counts though it is no file.
TEST(FromMHLVerify, ProblemsFilesFieldsAndTotals) {
  auto v = history(10);
  // The record lies below the verified folder, and the fields show both paths.
  v.Source = "/archive/Day1/ascmhl";
  v.VerifiedFiles = 6;
  v.Valid = false;
  v.NestedHistories = {"A001", "A002"};
  v.DirectoryHashesChecked = 1;
  // "b.mov" and "B.MOV" stay two separate problems and two separate file entries.
  v.Failed = {{"b.mov", "changed", "file"}, {"B.MOV", "name differs", "name"}};
  v.Missing = {"a.mov"};
  v.ChainIssues = {"chain hash differs"};
  v.NewFiles = {"new.mov"};
  // Skipped files reach the notes with a "Skipped: " prefix, placed before the verifier's own
  // notes.
  v.Skipped = {"link.mov"};
  v.Notes = {"nested history A002 has no generation"};
  Report r = mhlReport(v);
  std::vector<std::string> fields, problems, files;
  for (const auto& f : r.Fields) fields.push_back(f.Label + "=" + f.Value);
  for (const auto& p : r.Problems) problems.push_back(p.Severity + ":" + p.Path + ":" + p.Problem);
  for (const auto& f : r.Files) files.push_back(f.Status + ":" + f.Path);
  EXPECT_EQ(fields, (Strings{"Verified folder=/archive/Day1", "Record=/archive/Day1/ascmhl",
                             "Record type=ASC MHL history", "Generations=2",
                             "Folder hashes checked=1", "Nested histories=A001, A002"}));
  EXPECT_EQ(problems,
            (Strings{"failure:b.mov:changed", "failure:B.MOV:name differs",
                     "failure:a.mov:missing: recorded but not found",
                     "failure::history: chain hash differs",
                     "warning:new.mov:not in the record (new or renamed file)"}));
  // File entries come in byte order of path, which puts "B.MOV" before "a.mov"; problems keep the
  // order failed, missing, chain, new.
  EXPECT_EQ(files, (Strings{"failed:B.MOV", "failed:a.mov", "failed:b.mov", "warning:new.mov"}));
  EXPECT_EQ(r.Notes, (Strings{"Skipped: link.mov", "nested history A002 has no generation"}));
  EXPECT_EQ(r.FileListNote, "Only files with problems are listed; every other recorded file matched.");
  EXPECT_EQ(r.Totals.Files, 10);
  EXPECT_EQ(r.Totals.FilesFailed, 3);
  EXPECT_EQ(r.Totals.FilesPassed, 6);
  EXPECT_EQ(r.Totals.FilesNotChecked, 1);
  EXPECT_EQ(r.Totals.Failures, 4);
  EXPECT_EQ(r.Totals.Warnings, 1);
  // "c4" and "xxh64" come out in their display forms, in the record's order.
  EXPECT_EQ(*r.Totals.Algorithms, (Strings{"C4", "xxHash64"}));
  EXPECT_EQ(r.Job.Name, "Day1");
  EXPECT_EQ(r.Verdict.Details,
            (Strings{"1 file in the folder is not in the record; it is listed as warnings.",
                     "1 recorded folder hash also matched.", "The history itself has 1 problem."}));
}

// Two mismatch lines for one path give a single failed file entry but two failure problems.
TEST(FromManifestVerify, OneFileWithTwoChangedChecksums) {
  Report r = listReport({2, 1, 1, 0, 0}, {"MISMATCH: b.mov [md5]", "MISMATCH: b.mov [sha256]"});
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].Path, "b.mov");
  EXPECT_EQ(r.Totals.FilesFailed, 1);
  EXPECT_EQ(r.Totals.Failures, 2);
  // The algorithm in brackets is shown in its display form.
  EXPECT_EQ(r.Problems[1].Problem, "checksum mismatch (SHA-256): the file changed");
  // Though a folder is given, the job is named after the checksum list file.
  EXPECT_EQ(r.Job.Name, "Day1.md5");
  std::vector<std::string> labels;
  for (const auto& f : r.totalRows()) labels.push_back(f.Label);
  // The totals rows of a checksum-list report carry no size row.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Total size"), 0);
  EXPECT_EQ(r.Fields.size(), 2u);
  EXPECT_EQ(*r.Totals.Algorithms, (Strings{"MD5", "SHA-256"}));
}

// A mismatch takes its algorithm from the last bracketed word only when the line ends in "]"; a
// missing path keeps any colons; an unreadable path ends at the first ": " and the rest is the
// reason. Any other prefix, or no colon at all, gives an empty path and the whole line as the
// sentence.
TEST(SplitManifestError, Lines) {
  const struct {
    const char* line;
    const char* path;
    const char* sentence;
  } cases[] = {
      {"MISMATCH: a/b.mov [sha256]", "a/b.mov", "checksum mismatch (SHA-256): the file changed"},
      {"MISMATCH: a [x] [xxh3]", "a [x]", "checksum mismatch (XXH3): the file changed"},
      {"MISMATCH: C:\\a [b]c", "C:\\a [b]c", "checksum mismatch: the file changed"},
      {"MISSING: a: b.mov", "a: b.mov", "missing: listed but not found"},
      {"UNREADABLE: a.mov: read a.mov: input/output error", "a.mov",
       "could not be read: read a.mov: input/output error"},
      {"UNREADABLE: a.mov", "a.mov", "could not be read"},
      {"STRANGE: a.mov", "", "STRANGE: a.mov"},
      {"no colon here", "", "no colon here"},
  };
  for (const auto& c : cases) {
    auto [path, sentence] = splitManifestError(c.line);
    EXPECT_EQ(path, c.path) << c.line;
    EXPECT_EQ(sentence, c.sentence) << c.line;
  }
}

// Paths are cleaned of ".", ".." and doubled slashes before comparing, letter case is folded
// beyond ASCII, and the first path's spelling is returned. Files straight under the root, or bare
// relative names, share no folder and give empty.
TEST(CommonFolder, SharedParentIgnoringCase) {
  EXPECT_EQ(commonFolder({"/Footage/Day1/A.mov", "/footage/Day1/B.mov"}), "Day1");
  EXPECT_EQ(commonFolder({"/Footage/Day1/A.mov", "/Footage/Day2/B.mov"}), "Footage");
  EXPECT_EQ(commonFolder({"/Ärger/Day1/A.mov", "/ärger/Day2/B.mov"}), "Ärger");
  EXPECT_EQ(commonFolder({"/A.mov", "/B.mov"}), "");
  EXPECT_EQ(commonFolder({"a.mov", "b.mov"}), "");
  EXPECT_EQ(commonFolder({"/x/./Day1//A.mov", "/x/y/../Day1/B.mov"}), "Day1");
}

// The record kind sets both the title and the "Record type" field; a manifest shares the ASC MHL
// title with a history.
TEST(Verification, EachKindOfRecordHasItsWords) {
  const std::tuple<mhl::RecordKind, const char*, const char*> cases[] = {
      {mhl::RecordKind::History, "ASC MHL history", "ASC MHL verification report"},
      {mhl::RecordKind::Manifest, "ASC MHL manifest", "ASC MHL verification report"},
      {mhl::RecordKind::Legacy, "MHL 1.1 file", "MHL verification report"},
  };
  for (const auto& [kind, type, title] : cases) {
    auto v = history(2);
    v.Kind = kind;
    Report r = mhlReport(v);
    EXPECT_EQ(r.Title, title) << type;
    std::string shown;
    for (const auto& f : r.Fields) {
      // If no field has this label, `shown` stays empty and the check below fails.
      if (f.Label == "Record type") shown = f.Value;
    }
    EXPECT_EQ(shown, type);
  }
}

}  // namespace
}  // namespace tallyvane::reports
