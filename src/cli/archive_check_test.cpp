// `archive check`, `findings`, `accept` and `unwatch` run as a user would:
// a whole story on a real folder, the exit status over several folders,
// paging and filtering findings, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/store.h"
#include "cli/archive_test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

// Builds the hint line that a check prints under a folder with findings. It names the folder by
// the id that AddMasters returned, not by its name.
std::string SeeThem(const std::string& id) {
  return "  See them with: tallyvane-cli archive findings --folder " + id + "\n";
}

// The steps run in order and each depends on the one before. A clean check comes first. An edit
// and a deletion then give exit 2, findings lists them, accepting both makes the next check clean
// with one file fewer, and history keeps every step.
TEST_F(ArchiveCliTest, AWholeStoryOnARealFolder) {
  std::string id = AddMasters();
  auto clean = Archive({"check", "--folder", "Masters"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  // AddMasters records three files here. The count falls to 2 later, once the missing file's
  // deletion is accepted into the record.
  EXPECT_EQ(clean.out, "Masters: All 3 files are unchanged.\n");

  // The finding below shows A001.mov recorded at 5 bytes. "first, edited" is 13 bytes, which gives
  // "changed from 5 bytes to 13 bytes".
  Write("masters/A001.mov", "first, edited");
  fs::remove(Path("masters/A002.mov"));
  auto found = Archive({"check", "--folder", "Masters"});
  EXPECT_EQ(found.status, 2) << found.err;
  EXPECT_EQ(found.out,
            "Masters: Problems found: 1 missing, 1 changed. 1 file unchanged.\n" + SeeThem(id));

  auto findings = Archive({"findings", "--folder", "Masters"});
  ASSERT_EQ(findings.status, 0) << findings.err;
  // The first line of findings is a header that starts "Check of " and carries the check's time.
  // That time varies, so only the lines after it are compared exactly.
  size_t first = findings.out.find('\n');
  EXPECT_EQ(findings.out.substr(0, 9), "Check of ");
  EXPECT_NE(findings.out.find(": Problems found: 1 missing, 1 changed."), std::string::npos);
  EXPECT_EQ(findings.out.substr(first + 1),
            "changed                    A001.mov  Edited or replaced: the size changed from 5 "
            "bytes to 13 bytes.\n"
            "missing                    A002.mov  Not found. It was 6 bytes.\n");

  // --path takes a comma-separated list, so one call accepts both the changed file and the missing
  // one.
  auto accepted = Archive({"accept", "--folder", "Masters", "--path", "A001.mov,A002.mov"});
  ASSERT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(accepted.out, "2 changes accepted into the record.\n");

  // This check names the folder by its id, where the others use its name. The accepted missing
  // file has left the record, so 2 files remain.
  auto again = Archive({"check", "--folder", id});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Masters: All 2 files are unchanged.\n");

  auto history = Archive({"history", "--folder", "Masters"});
  ASSERT_EQ(history.status, 0) << history.err;
  // History lines also carry times, so each expected entry is matched as a substring.
  for (const char* what :
       {"baseline created: ", "check started", "check finished: All 3 files are unchanged.",
        "check finished: Problems found", "accept: A001.mov, A002.mov"}) {
    EXPECT_NE(history.out.find(what), std::string::npos) << what << "\n" << history.out;
  }

  // remove deletes only the record; the watched files stay on disk.
  auto removed = Archive({"remove", "--folder", "Masters"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(fs::exists(Path("masters/A001.mov")));
}

// Deleting baseline.jsonl under the data folder makes the check fail before it reads any file. It
// exits 1 with a single result line.
TEST_F(ArchiveCliTest, ACheckThatFailsBeforeItsWalkSaysSoOnce) {
  std::string id = AddMasters();
  fs::remove(DataDir() / "archive/folders" / id / "baseline.jsonl");
  const std::string why = "Masters: \"Masters\" has no baseline yet; build one first\n";
  auto text = Archive({"check", "--folder", "Masters"});
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(text.out, why);

  auto json = Archive({"check", "--folder", "Masters", "--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  auto outcome = nlohmann::json::parse(json.out).at(0);
  EXPECT_EQ(outcome.at("error"), "\"Masters\" has no baseline yet; build one first");
  // No invented finishing time: the run never finished.
  EXPECT_FALSE(outcome.at("summary").contains("finishedAt")) << json.out;
  // Formatting a zero time would show the epoch year. Its absence checks the same rule as the line
  // above, across the whole output.
  EXPECT_EQ(json.out.find("1970"), std::string::npos) << json.out;
}

// The refusal comes before the store is opened, so the archive data directory is never created.
TEST_F(ArchiveCliTest, CheckNeedsAFolderOrAll) {
  auto r = Archive({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: choose a folder with --folder, or --all\n");
  EXPECT_FALSE(fs::exists(DataDir() / "archive"));
}

// With no watched folders, the text output is empty and the JSON is null, not an empty array.
TEST_F(ArchiveCliTest, CheckAllWithNoFoldersIsCleanAndItsJsonNull) {
  auto text = Archive({"check", "--all"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "");
  auto json = Archive({"check", "--all", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "null\n");
}

// Gone's root is removed after it is added, and Masters loses one file. The run exits 2 because
// findings outrank the 5 of a folder that is not available.
TEST_F(ArchiveCliTest, FindingsWinOverAMissingDrive) {
  std::string masters = AddMasters();
  Write("gone/a.mov", "a");
  std::string gone = Add("Gone", "gone");
  fs::remove_all(Path("gone"));
  fs::remove(Path("masters/A001.mov"));

  auto r = Archive({"check", "--all"});
  EXPECT_EQ(r.status, 2) << r.err;
  // Sorted by name; the missing drive is skipped with its reason.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1).rfind("Gone: not available, skipped. ", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("Masters: Problems found: 1 missing."), std::string::npos) << r.out;

  // The missing drive alone ends with 5.
  auto alone = Archive({"check", "--folder", gone});
  // Checked by itself, the unavailable folder gives 5.
  EXPECT_EQ(alone.status, 5) << alone.err;

  // --folder Gone is given together with --all, and both folders still appear in the JSON array,
  // sorted by name.
  auto json = Archive({"check", "--all", "--folder", "Gone", "--json"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.err, "");  // no progress lines with --json
  auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j.size(), 2u);  // --all wins over --folder
  EXPECT_EQ(j[0]["folder"]["name"], "Gone");
  EXPECT_EQ(j[0]["summary"]["verdict"], "not_available");
  EXPECT_EQ(j[1]["summary"]["verdict"], "findings");
  EXPECT_FALSE(j[1].contains("skipped"));
  EXPECT_FALSE(j[1].contains("error"));
}

// The test process takes the folder's "checking" lock through its own store. `held` lives to the
// end of the test, so both CLI commands below find the folder busy.
TEST_F(ArchiveCliTest, ABusyFolderIsIncomplete) {
  std::string id = AddMasters();
  auto store = archive::Store::Open((DataDir() / "archive").string());
  ASSERT_TRUE(store);
  auto folder = store->Folder(id);
  ASSERT_TRUE(folder);
  auto held = store->lockFolder("checking", *folder);
  ASSERT_TRUE(held);
  auto r = Archive({"check", "--folder", "Masters"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_EQ(r.out.rfind("Masters: a check of \"Masters\" is already running", 0), 0u) << r.out;
  // Deciding while a check runs is refused as busy too.
  auto accept = Archive({"accept", "--folder", "Masters", "--under", "."});
  // accept reports a busy folder as exit 1 with an Error line on stderr, while check reports it as
  // 5 on stdout.
  EXPECT_EQ(accept.status, 1);
  EXPECT_EQ(accept.err.rfind("Error: a check of \"Masters\" is already running", 0), 0u)
      << accept.err;
}

TEST_F(ArchiveCliTest, FindingsFilterByClassAndPage) {
  AddMasters();
  // Five new files and one missing file give six findings. Of these, --class new selects five.
  for (int i = 0; i < 5; ++i) Write("masters/new" + std::to_string(i) + ".mov", "n");
  fs::remove(Path("masters/sub/notes.txt"));
  ASSERT_EQ(Archive({"check", "--folder", "Masters"}).status, 2);

  // --limit 2 shows the first two new files in name order, then a hint that gives the next offset.
  auto page = Archive({"findings", "--folder", "Masters", "--class", "new", "--limit", "2"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out.substr(page.out.find('\n') + 1),
            "new                        new0.mov  Not in the record yet.\n"
            "new                        new1.mov  Not in the record yet.\n"
            "2 of 5 shown; use --offset 2 for more.\n");
  // The class is matched in any case ("New"). Offset 4 leaves only the fifth of five, so no paging
  // hint follows.
  auto last = Archive(
      {"findings", "--folder", "Masters", "--class", "New", "--limit", "2", "--offset", "4"});
  EXPECT_EQ(last.out.substr(last.out.find('\n') + 1), "new                        new4.mov  Not in the record yet.\n");

  // "possibly-corrupted" is accepted for possibly_corrupted. total counts only the filtered
  // findings (1), while open counts every open finding by class, so new stays 5.
  auto two = Archive({"findings", "--folder", "Masters", "--class", "missing,possibly-corrupted",
                      "--json"});
  ASSERT_EQ(two.status, 0) << two.err;
  auto j = nlohmann::json::parse(two.out);
  EXPECT_EQ(j["total"], 1);
  EXPECT_EQ(j["findings"][0]["path"], "sub/notes.txt");
  EXPECT_EQ(j["open"]["new"], 5);

  // --under sub lists only the missing file below sub and leaves out the new files at the top
  // level.
  auto under = Archive({"findings", "--folder", "Masters", "--under", "sub"});
  EXPECT_EQ(under.out.substr(under.out.find('\n') + 1),
            "missing                    sub/notes.txt  Not found. It was 3 bytes.\n");

  // "unchanged" is not a finding class, so the filter is refused with exit 1.
  auto refused = Archive({"findings", "--folder", "Masters", "--class", "unchanged"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: \"unchanged\" is not a kind of finding\n");
}

// Both names are new files in sub that differ only in their bytes. The one that is not valid UTF-8
// is listed quoted and escaped as unreadable, and its valid twin is listed as new under its own
// name.
TEST_F(ArchiveCliTest, ANameThatIsNotUTF8IsListedQuotedBesideItsValidTwin) {
  AddMasters();
  Write("masters/sub/take\xff.mov", "bad name");
  Write("masters/sub/take\xef\xbf\xbd.mov", "valid twin");
  ASSERT_EQ(Archive({"check", "--folder", "Masters"}).status, 2);
  auto r = Archive({"findings", "--folder", "Masters"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string body = r.out.substr(r.out.find('\n') + 1);
  EXPECT_NE(body.find(" \"sub/take\\xff.mov\"  Could not be read: file name is not valid "
                      "UTF-8.\n"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(" sub/take\xef\xbf\xbd.mov  Not in the record yet.\n"), std::string::npos)
      << body;
  auto json = Archive({"findings", "--folder", "Masters", "--json"});
  auto j = nlohmann::json::parse(json.out);
  std::set<std::string> paths;
  for (const auto& f : j["findings"]) paths.insert(f["path"].get<std::string>());
  // In JSON the invalid name appears in its quoted, escaped form, so the set holds two distinct
  // paths.
  EXPECT_EQ(paths, (std::set<std::string>{"\"sub/take\\xff.mov\"", "sub/take\xef\xbf\xbd.mov"}));
}

// Before any check, findings exits 0 and prints nothing. Its JSON has a null check and an empty
// findings array, not an error.
TEST_F(ArchiveCliTest, FindingsOfAFolderNeverChecked) {
  AddMasters();
  auto r = Archive({"findings", "--folder", "Masters"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto j = nlohmann::json::parse(Archive({"findings", "--folder", "Masters", "--json"}).out);
  EXPECT_TRUE(j["check"].is_null());
  EXPECT_EQ(j["findings"], nlohmann::json::array());
}

// Each case gives no mode or two modes. An empty --under still counts as given, so the third case
// has two modes.
TEST_F(ArchiveCliTest, AcceptTakesExactlyOneMode) {
  AddMasters();
  for (auto args : std::vector<std::vector<std::string>>{
           {"accept", "--folder", "Masters"},
           {"accept", "--folder", "Masters", "--path", "a", "--under", "."},
           {"accept", "--folder", "Masters", "--under", "", "--move", "b"}}) {
    auto r = Archive(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: give exactly one of --path, --under or --move\n");
  }
}

// Renaming A001.mov gives a moved finding that links the new name to the old one. sub/extra.txt is
// a new file.
TEST_F(ArchiveCliTest, AcceptUnderTheWholeFolderMovesAndSkippedPaths) {
  AddMasters();
  fs::rename(Path("masters/A001.mov"), Path("masters/renamed.mov"));
  Write("masters/sub/extra.txt", "x");
  ASSERT_EQ(Archive({"check", "--folder", "Masters"}).status, 2);
  auto findings = Archive({"findings", "--folder", "Masters", "--class", "moved"});
  // Only the first 54 characters are compared: the class column, the new path and the old name.
  EXPECT_EQ(findings.out.substr(findings.out.find('\n') + 1, 54),
            "moved or renamed           renamed.mov  (was A001.mov)")
      << findings.out;

  // --move takes the moved file's new path. A new file is not a move, so it is refused with exit
  // 1.
  auto notAMove = Archive({"accept", "--folder", "Masters", "--move", "sub/extra.txt"});
  EXPECT_EQ(notAMove.status, 1);
  EXPECT_EQ(notAMove.err, "Error: sub/extra.txt is not a recognised move in the last check\n");

  // A path with no open finding is skipped, not refused. The call exits 0 and accepts 0 files, and
  // the reason appears in the skipped list.
  auto skipped = Archive({"accept", "--folder", "Masters", "--path", "nothing.mov", "--json"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(skipped.out,
            "{\n  \"accepted\": 0,\n  \"skipped\": [\n    \"nothing.mov: there is no open "
            "finding for this file\"\n  ],\n  \"message\": \"0 changes accepted into the "
            "record.\"\n}\n");

  auto move = Archive({"accept", "--folder", "Masters", "--move", "renamed.mov"});
  ASSERT_EQ(move.status, 0) << move.err;
  EXPECT_EQ(move.out, "The move was accepted.\n");

  // With the move accepted, "." accepts the one remaining finding, the new extra.txt, so the next
  // check is clean.
  auto rest = Archive({"accept", "--folder", "Masters", "--under", "."});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(rest.out, "1 change under the whole folder accepted into the record.\n");
  EXPECT_EQ(Archive({"check", "--folder", "Masters"}).status, 0);
}

TEST_F(ArchiveCliTest, FindingsAndAcceptUnderASubfolderCoverItsCaseTwin) {
  // The files are written before AddMasters, so the baseline records them as "recorded" (8 bytes).
  // They are then rewritten as "edited" (6 bytes).
  for (const char* rel : {"masters/Day 1/a.mov", "masters/day 1/b.mov", "masters/Day 10/c.mov"}) {
    Write(rel, "recorded");
  }
  AddMasters();
  for (const char* rel : {"masters/Day 1/a.mov", "masters/day 1/b.mov", "masters/Day 10/c.mov"}) {
    Write(rel, "edited");
  }
  ASSERT_EQ(Archive({"check", "--folder", "Masters"}).status, 2);
  // "Day 1" and "day 1" differ only in case, and "Day 10" shares the prefix. The filter covers
  // both case twins but not Day 10.
  auto listed = Archive({"findings", "--folder", "Masters", "--under", "Day 1"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(
      listed.out.substr(listed.out.find('\n') + 1),
      "changed                    Day 1/a.mov  Edited or replaced: the size changed from 8 bytes "
      "to 6 bytes.\n"
      "changed                    day 1/b.mov  Edited or replaced: the size changed from 8 bytes "
      "to 6 bytes.\n");

  auto accept = Archive({"accept", "--folder", "Masters", "--under", "Day 1"});
  ASSERT_EQ(accept.status, 0) << accept.err;
  EXPECT_EQ(accept.out, "2 changes under Day 1 accepted into the record.\n");
  auto after = Archive({"findings", "--folder", "Masters", "--under", "Day 1"});
  EXPECT_EQ(after.out.substr(after.out.find('\n') + 1), "");
  auto rest = Archive({"findings", "--folder", "Masters"});
  EXPECT_EQ(rest.out.substr(rest.out.find('\n') + 1),
            "changed                    Day 10/c.mov  Edited or replaced: the size changed from 8 "
            "bytes to 6 bytes.\n");
}

// Unwatching the edited A002.mov keeps the edit from becoming a finding, so the check exits 0.
TEST_F(ArchiveCliTest, UnwatchStopsCheckingAFile) {
  AddMasters();
  Write("masters/A002.mov", "second, edited");
  auto r = Archive({"unwatch", "--folder", "Masters", "--path", "A002.mov"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Stopped watching 1 file.\n");
  auto check = Archive({"check", "--folder", "Masters"});
  EXPECT_EQ(check.status, 0) << check.out;
  // Without --path the flag parser refuses the call, and its message goes to standard output.
  auto missing = Archive({"unwatch", "--folder", "Masters"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Required flag \"path\" not set"), std::string::npos);
}

// The whole path a shell's completion gives names the file under the root;
// a path outside it is refused, and one that names nothing says so.
TEST_F(ArchiveCliTest, UnwatchTakesPathsForWhatTheyName) {
  const std::string id = AddMasters();
  Write("masters/A002.mov", "second, edited");
  // A whole path under the root, as a shell completion gives it, names the same file as its
  // relative path.
  auto whole = Archive({"unwatch", "--folder", "Masters", "--path", Path("masters/A002.mov")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, "Stopped watching 1 file.\n");
  auto check = Archive({"check", "--folder", "Masters"});
  EXPECT_EQ(check.status, 0) << check.out;
  // The unwatched file is counted as excluded, not as unchanged.
  EXPECT_EQ(check.out, "Masters: All 2 files are unchanged. 1 file excluded.\n");

  // folder.json is read before and after the refused paths, to show that a refusal writes nothing.
  const fs::path settings = DataDir() / "archive/folders" / id / "folder.json";
  const std::string before = testing::ReadText(settings);
  // An absolute path outside the root and a relative one that climbs out of it both exit 1 with an
  // error that names the root.
  for (const std::string path : {"/etc/passwd", "../../x"}) {
    SCOPED_TRACE(path);
    auto r = Archive({"unwatch", "--folder", "Masters", "--path", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: \"" + path + "\" is outside the watched folder \"" + Path("masters") +
                         "\"\n");
  }
  // A name found neither in the record nor on disk is not an error. The call exits 0, stops
  // watching 0 files, and gives a reason for each such path.
  auto none = Archive({"unwatch", "--folder", "Masters", "--path", "nothing.mov"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out,
            "Stopped watching 0 files. 1 path names no file or folder in the record or on disk.\n"
            "  Not accepted: nothing.mov: there is no such file or folder in the record or on "
            "disk\n");
  EXPECT_EQ(testing::ReadText(settings), before);
}

TEST_F(ArchiveCliTest, NamesThatAreNotUTF8AreRefusedAndShownQuoted) {
  std::string id = AddMasters();
  const std::string bad = "masters/\xff.mov";
  Write(bad, "odd");
  auto check = Archive({"check", "--folder", "Masters"});
  // A new file whose name is not valid UTF-8 cannot be read, so the check is incomplete and exits
  // 5.
  EXPECT_EQ(check.status, 5) << check.err;
  auto findings = Archive({"findings", "--folder", "Masters"});
  ASSERT_EQ(findings.status, 0) << findings.err;
  EXPECT_NE(findings.out.find("\"\\xff.mov\""), std::string::npos) << findings.out;
  // The bytes of the valid twin from the earlier test must not appear in place of the escaped
  // name.
  EXPECT_EQ(findings.out.find("\xef\xbf\xbd"), std::string::npos) << findings.out;

  const fs::path settings = DataDir() / "archive/folders" / id / "folder.json";
  const std::string before = testing::ReadText(settings);
  // unwatch and accept both refuse the name with exit 1 before changing anything. The settings
  // file stays the same, and history gets no unwatch entry.
  for (const char* command : {"unwatch", "accept"}) {
    SCOPED_TRACE(command);
    auto r = Archive({command, "--folder", "Masters", "--path", "\xff.mov"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: \"\\xff.mov\": file name is not valid UTF-8\n");
  }
  EXPECT_EQ(testing::ReadText(settings), before);
  auto history = Archive({"history", "--folder", "Masters", "--json"});
  EXPECT_EQ(history.out.find("unwatch"), std::string::npos) << history.out;
}

}  // namespace
}  // namespace tallyvane::cli
