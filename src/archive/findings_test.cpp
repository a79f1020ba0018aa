/*
 * Tests how the store reports a folder's findings from the last check that ran. The tests cover
 * which findings stay open after accept, move and unwatch decisions, how skipped checks and
 * never-checked folders show up, paging and class filters, the Under path filter, and how damaged
 * lines in the findings file and the history log are handled. Each test writes files under the
 * fixture's root, adds the folder, changes the files and runs Check() before querying. Paths
 * reduces a page to its paths in page order, and Query fails the test on any query error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "archive/check_fixture.h"
#include "archive/decisions.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

using FindingsTest = testsupport::CheckFixture;

std::vector<std::string> Paths(const FindingsPage& p) {
  std::vector<std::string> out;
  for (const auto& f : p.Findings) out.push_back(f.Path);
  return out;
}

FindingsPage Query(const Store& store, FindingQuery q) {
  auto [page, err] = store.Findings("Masters", q);
  EXPECT_FALSE(err) << err->Message();
  return page;
}

TEST_F(FindingsTest, AcceptedFindingsLeaveTheOpenOnes) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "b");
  Add();
  testing::WriteText(root / "a.mov", "aa");
  fs::remove(root / "b.mov");
  testing::WriteText(root / "c.mov", "c");
  CheckSummary s = Check();
  // Three problems: a.mov changed, b.mov missing and c.mov new.
  ASSERT_EQ(s.Counts.Problems(), 3);
  // Accept returns a pair whose second member is the error; it is expected to be empty.
  ASSERT_FALSE(store.Accept("Masters", {"a.mov"}).second);

  FindingsPage open = Query(store, {});
  ASSERT_TRUE(open.Check);
  EXPECT_EQ(open.Check->ID, s.ID);
  // The default query hides the accepted a.mov and keeps the other two.
  EXPECT_EQ(Paths(open), (std::vector<std::string>{"c.mov", "b.mov"}));
  EXPECT_EQ(open.Total, 2);
  // Open counts only unresolved findings: b.mov missing and c.mov new.
  EXPECT_EQ(open.Open, (Counts{.Missing = 1, .New = 1}));
  FindingsPage all = Query(store, {.IncludeResolved = true});
  EXPECT_EQ(Paths(all), (std::vector<std::string>{"a.mov", "c.mov", "b.mov"}));
  EXPECT_EQ(all.Total, 3);
  // Open counts are the same whether or not resolved findings are listed.
  EXPECT_EQ(all.Open, open.Open);
}

TEST_F(FindingsTest, AnAcceptedMoveResolvesBothPaths) {
  testing::WriteText(root / "a.mov", "moving");
  Add();
  fs::rename(root / "a.mov", root / "b.mov");
  Check();
  // Accepting the move at its new path b.mov must also resolve the finding for the old path a.mov.
  ASSERT_FALSE(store.AcceptMove("Masters", "b.mov").second);
  FindingsPage p = Query(store, {});
  EXPECT_TRUE(p.Findings.empty());
  EXPECT_EQ(p.Open, Counts{});
  auto records = History();
  // The history records resolutions for both paths.
  EXPECT_EQ(resolvedSince(records, 0), (std::set<std::string>{"a.mov", "b.mov"}));
}

TEST_F(FindingsTest, AnUnwatchedFolderResolvesOnlyItsOwnPath) {
  testing::WriteText(root / "Day1/a.mov", "a");
  testing::WriteText(root / "keep.mov", "k");
  Add();
  fs::remove_all(root / "Day1");
  Check();
  // Stopping watching Day1 resolves the finding for the path Day1 itself, while the file inside it
  // stays listed.
  ASSERT_FALSE(store.StopWatching("Masters", {"Day1"}).second);
  EXPECT_EQ(Paths(Query(store, {})), std::vector<std::string>{"Day1/a.mov"});
}

TEST_F(FindingsTest, ASkippedCheckKeepsTheFindingsBeforeIt) {
  testing::WriteText(root / "a.mov", "a");
  Add();
  testing::WriteText(root / "a.mov", "changed");
  CheckSummary ran = Check();
  // Moving the root away leaves the next check unable to reach the folder.
  fs::rename(root, tmp / "away");
  CheckSummary skipped = Check();
  ASSERT_EQ(Text(skipped.Verdict), "not_available");
  FindingsPage p = Query(store, {});
  ASSERT_TRUE(p.Check);
  // The page still shows the earlier check that found a.mov changed.
  EXPECT_EQ(p.Check->ID, ran.ID);
  EXPECT_EQ(Paths(p), std::vector<std::string>{"a.mov"});
}

TEST_F(FindingsTest, AFolderNeverCheckedHasNoPage) {
  testing::WriteText(root / "a.mov", "a");
  Add();
  auto [page, err] = store.Findings("Masters", {});
  ASSERT_FALSE(err);
  // A folder with no check yet gives an empty page rather than an error.
  EXPECT_FALSE(page.Check);
  EXPECT_TRUE(page.Findings.empty());
  EXPECT_EQ(page.Total, 0);
  base::JsonWriter w;
  WriteJson(w, page);
  // In JSON the check is null and every open count is still written, as zero.
  EXPECT_EQ(w.str(),
            R"({"check":null,"findings":[],"total":0,"open":{"unchanged":0,"changed":0,)"
            R"("possiblyCorrupted":0,"missing":0,"new":0,"moved":0,"unreadable":0,)"
            R"("onlineOnly":0,"links":0,"excludedFiles":0,"excludedFolders":0}})");
  // Unlike Findings, openFindings reports ErrNotChecked for a folder never checked.
  auto open = store.openFindings(folder);
  ASSERT_FALSE(open);
  EXPECT_TRUE(open.error().Is(ErrNotChecked()));
  EXPECT_EQ(open.error().Message(), "this folder has not been checked yet");
}

TEST_F(FindingsTest, PagesClassesAndLinks) {
  fs::create_directories(root);
  Add();
  // Creates 300 new files, named n000 to n299.
  for (int i = 0; i < 300; ++i) testing::WriteText(root / fmt::format("n{:03}", i), "x");
  // The symlink counts as a link, not as a new file.
  fs::create_symlink("n000", root / "link");
  Check();
  FindingsPage first = Query(store, {});
  // 301 is the 300 new files plus the link.
  EXPECT_EQ(first.Findings.size(), 200u) << "a limit of 0 means 200";
  EXPECT_EQ(first.Total, 301);
  // With only New selected the total is 300, and offset 250 leaves the last 50, starting at n250.
  FindingsPage last = Query(store, {.Classes = {Class::New}, .Offset = 250});
  ASSERT_EQ(last.Findings.size(), 50u);
  EXPECT_EQ(last.Findings.front().Path, "n250");
  EXPECT_EQ(last.Total, 300);
  // Open counts ignore the class filter and the offset.
  EXPECT_EQ(last.Open, (Counts{.New = 300, .Links = 1})) << "counted over the whole check";
  EXPECT_EQ(Query(store, {.Classes = {Class::Link}}).Total, 1);
  // openFindings lists the 300 new files and leaves out the link.
  EXPECT_EQ(store.openFindings(folder).value().findings.size(), 300u) << "links left out";
}

TEST_F(FindingsTest, UnderTakesTypedPathsAndExactNames) {
  testing::WriteText(root / "Day1/A001.mov", "a");
  testing::WriteText(root / "Day2/A002.mov", "b");
  testing::WriteText(root / "odd\\name/x.mov", "c");
  Add();
  testing::WriteText(root / "Day1/A001.mov", "changed");
  testing::WriteText(root / "Day2/A002.mov", "changed");
  testing::WriteText(root / "odd\\name/x.mov", "changed");
  Check();
  // Extra spaces, backslashes, leading or trailing slashes and a different case still select Day1
  // alone.
  for (const char* under : {"Day1", "  \\day1\\ ", "/DAY1/"}) {
    EXPECT_EQ(Paths(Query(store, {.Under = under})), std::vector<std::string>{"Day1/A001.mov"})
        << under;
  }
  // On Linux a backslash is part of a name.
  EXPECT_EQ(Paths(Query(store, {.Under = "odd\\name"})),
            std::vector<std::string>{"odd\\name/x.mov"});
}

TEST_F(FindingsTest, ADamagedLineCostsOnlyItself) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "b");
  Add();
  testing::WriteText(root / "a.mov", "aa");
  testing::WriteText(root / "b.mov", "bb");
  CheckSummary s = Check();
  const std::string path = Dir() + "/" + s.FindingsFile;
  auto lines = testsupport::Lines(testing::ReadText(path));
  ASSERT_EQ(lines.size(), 2u);
  // A damaged line, an empty one and a finding without a class between the two.
  testing::WriteText(path, lines[0] + "\n{\"class\":\n\n{\"path\":\"x\"}\n" + lines[1]);
  auto [page, err] = store.Findings("Masters", {});
  ASSERT_FALSE(err);
  // Only the bad lines are skipped, and both real findings survive.
  EXPECT_EQ(Paths(page), (std::vector<std::string>{"a.mov", "b.mov"}));
}

// A text another version (or a damaged disk) wrote where a class or a
// verdict belongs is read as a damaged record: passed over, never taken for
// some other class or verdict.
TEST_F(FindingsTest, UnknownClassesAndVerdictsAreDamagedRecords) {
  testing::WriteText(root / "a.mov", "a");
  testing::WriteText(root / "b.mov", "b");
  Add();
  testing::WriteText(root / "a.mov", "aa");
  testing::WriteText(root / "b.mov", "bb");
  CheckSummary ran = Check();
  const std::string path = Dir() + "/" + ran.FindingsFile;
  auto lines = testsupport::Lines(testing::ReadText(path));
  ASSERT_EQ(lines.size(), 2u);
  std::string renamed = lines[1];
  // 17 is the length of "class":"changed"; the capitalised class is unknown, so that record counts
  // as damaged.
  renamed.replace(renamed.find(R"("class":"changed")"), 17, R"("class":"Changed")");
  ASSERT_NE(renamed, lines[1]);
  testing::WriteText(path, lines[0] + "\n" + renamed + "\n");
  auto [page, err] = store.Findings("Masters", {});
  ASSERT_FALSE(err);
  EXPECT_EQ(Paths(page), std::vector<std::string>{"a.mov"});
  // Only a.mov's changed finding is counted.
  EXPECT_EQ(page.Open, Counts{.Changed = 1});

  // A later check whose verdict no version knows does not hide this one.
  const std::string log = Dir() + "/history.jsonl";
  std::string history = testing::ReadText(log);
  std::string finished = testsupport::Lines(history).back();
  ASSERT_NE(finished.find(R"("kind":"check_finished")"), std::string::npos) << finished;
  std::string later = finished;
  // Replaces the 6 characters "seq": with "seq":9, putting a 9 in front of the copied sequence
  // number so the forged record comes later.
  later.replace(later.find(R"("seq":)"), 6, R"("seq":9)");
  later.replace(later.find(ran.ID), ran.ID.size(), "20990101T000000-ffffff");
  const std::string verdict = R"("verdict":"findings")";
  ASSERT_NE(later.find(verdict), std::string::npos) << later;
  // An unknown verdict makes the forged record damaged.
  later.replace(later.find(verdict), verdict.size(), R"("verdict":"mostly_fine")");
  testing::WriteText(log, history + later + "\n");
  auto [again, againErr] = store.Findings("Masters", {});
  ASSERT_FALSE(againErr);
  ASSERT_TRUE(again.Check);
  // The page still refers to the first check.
  EXPECT_EQ(again.Check->ID, ran.ID);
  EXPECT_EQ(Paths(again), std::vector<std::string>{"a.mov"});
  HistoryPage read = store.History("Masters", 0).value();
  ASSERT_FALSE(read.err);
  // The appended line comes right after the old history's last line, so the note names its count
  // plus one.
  const std::string note = fmt::format("Line {} of the history is damaged and was skipped.",
                                       testsupport::Lines(history).size() + 1);
  EXPECT_EQ(read.notes, std::vector<std::string>{note});
  // Every record that has a check belongs to the first check; the damaged line produced none.
  for (const Record& r : read.records) {
    if (r.Check) {
      EXPECT_EQ(r.Check->ID, ran.ID);
    }
  }
}

}  // namespace
}  // namespace tallyvane::archive
