// Changes to what a check compares that their history records carry: the
// exclusions, the unwatched paths and a rebuilt baseline take effect from
// the record, so a run stopped after the record is finished by whoever
// reads the folder next, and nothing is applied twice.
#include <filesystem>

#include <gtest/gtest.h>

#include "archive/baseline.h"
#include "archive/status.h"
#include "archive/store.h"
#include "archive/test_support.h"
#include "base/testing.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

using testsupport::At;

struct RecordedChangeTest : ::testing::Test {
  testing::TempDir tmp;
  fs::path root = tmp / "footage";
  Store store =
      Store::Open(
          (tmp / "archive").string(),
          {.By = "ann", .Via = "command line", .Now = [] { return At("2024-05-01T10:00:00Z"); }})
          .value();
  archive::Folder folder;

  void SetUp() override {
    testing::WriteText(root / "a.mov", "hello");
    testing::WriteText(root / "b.mov", "world");
    FolderSpec wanted;
    wanted.Name = "Masters";
    wanted.Root = root.string();
    wanted.Exclude = std::vector<std::string>{"*.tmp"};
    auto added = store.AddFolder(base::Context::Background(), wanted);
    ASSERT_TRUE(added) << added.error().Message();
    folder = added->Folder;
  }

  fs::path Dir() const { return tmp / "archive/folders" / folder.ID; }

  // A record appended as a run stopped right after it leaves it.
  void Record(RecordKind kind, std::vector<std::string> paths, std::vector<std::string> patterns) {
    archive::Record r;
    r.Kind = kind;
    r.Paths = paths;
    if (kind == RecordKind::Unwatch) r.Deletes = paths;
    r.Patterns = std::move(patterns);
    ASSERT_TRUE(store.appendRecord(folder.ID, std::move(r)));
  }
};

TEST_F(RecordedChangeTest, SettingsTakeTheRecordsTheyDoNotContainOnceAndKeepThem) {
  const std::string saved = testing::ReadText(Dir() / "folder.json");
  Record(RecordKind::Unwatch, {"a.mov"}, {});
  Record(RecordKind::Exclude, {}, {"*.mxf", "b.*"});
  Record(RecordKind::Unwatch, {"a.mov", "sub"}, {});
  // Nothing wrote the settings; every reader sees the decisions all the same.
  EXPECT_EQ(testing::ReadText(Dir() / "folder.json"), saved);
  for (int read = 0; read < 2; ++read) {
    archive::Folder f = store.Folder("Masters").value();
    EXPECT_EQ(f.Unwatched, (std::vector<std::string>{"a.mov", "sub"}));
    EXPECT_EQ(f.Exclude, (std::vector<std::string>{"*.mxf", "b.*"}));
    EXPECT_EQ(f.Applied, 4);
  }
  auto [checked, err] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(checked.Message, "All 0 files are unchanged. 2 files excluded.");

  // The next change writes them into the settings with the number they
  // reach, so a record at or below it is never taken again.
  ASSERT_TRUE(store.SetSchedule("Masters", {"week", "09:00", 1}));
  std::string written = testing::ReadText(Dir() / "folder.json");
  EXPECT_NE(written.find("\"sub\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"applied\": 4\n"), std::string::npos) << written;
  // Written by hand over them, the settings stand: those records are in.
  size_t at = written.find("\"b.*\"");
  ASSERT_NE(at, std::string::npos);
  written.replace(at, 5, "\"c.*\"");
  testing::WriteText(Dir() / "folder.json", written);
  EXPECT_EQ(store.Folder("Masters").value().Exclude, (std::vector<std::string>{"*.mxf", "c.*"}));
}

TEST_F(RecordedChangeTest, SettingsFromBeforeTakeEveryRecordAgainToTheSameEnd) {
  ASSERT_TRUE(store.SetExclusions("Masters", {"x.*"}));
  auto [r, err] = store.StopWatching("Masters", {"a.mov"});
  ASSERT_FALSE(err) << err->Message();
  // Settings written before they named the records they contain.
  std::string written = testing::ReadText(Dir() / "folder.json");
  size_t at = written.find(",\n  \"applied\"");
  ASSERT_NE(at, std::string::npos) << written;
  written.erase(at, written.find('\n', at + 2) - at);
  testing::WriteText(Dir() / "folder.json", written);
  archive::Folder f = store.Folder("Masters").value();
  EXPECT_EQ(f.Exclude, std::vector<std::string>{"x.*"});
  EXPECT_EQ(f.Unwatched, std::vector<std::string>{"a.mov"});
  // Unwatching the same path again adds nothing.
  ASSERT_FALSE(store.StopWatching("Masters", {"a.mov"}).second);
  EXPECT_EQ(store.Folder("Masters").value().Unwatched, std::vector<std::string>{"a.mov"});
}

TEST_F(RecordedChangeTest, ABuiltBaselineTakesEffectOnlyOnceARecordNamesIt) {
  const fs::path baseline = Dir() / "baseline.jsonl";
  const fs::path built = Dir() / "baseline.jsonl.built";
  testing::WriteText(root / "c.mov", "third");
  // A build that was never recorded: the next taker of the folder drops it.
  ASSERT_TRUE(store.buildBaseline(base::Context::Background(), nullptr, folder));
  ASSERT_TRUE(fs::exists(built));
  const std::string before = testing::ReadText(baseline);
  auto [first, err] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(first.Counts.New, 1);
  EXPECT_FALSE(fs::exists(built));
  EXPECT_EQ(testing::ReadText(baseline), before);

  // Recorded, the build is put in place by the next taker, once.
  ASSERT_TRUE(store.buildBaseline(base::Context::Background(), nullptr, folder));
  archive::Record r;
  r.Kind = RecordKind::BaselineCreated;
  r.Note = "rebuilt";
  r.Baseline = readBaselineTrailer(built.string()).value().Sum;
  const std::string made = testing::ReadText(built);
  ASSERT_TRUE(store.appendRecord(folder.ID, r));
  // Status, which takes no lock, already counts the recorded build.
  EXPECT_EQ(store.Status("Masters").value().BaselineFiles, 3);
  EXPECT_TRUE(store.Status("Masters").value().Problem.empty());
  auto [second, err2] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err2) << err2->Message();
  EXPECT_EQ(second.Message, "All 3 files are unchanged.");
  EXPECT_FALSE(fs::exists(built));
  EXPECT_EQ(testing::ReadText(baseline), made);
  // Its applied number stays below the record that named it: decisions
  // recorded after the build was made are still folded in.
  EXPECT_LT(verifyBaseline(baseline.string()).value().Header.Applied,
            store.lastSeq(folder.ID).value());
}

}  // namespace
}  // namespace tallyvane::archive
