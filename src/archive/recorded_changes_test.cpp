// Changes to what a check compares that their history records carry: the
// exclusions, the unwatched paths and a rebuilt baseline take effect from
// the record, so a run stopped after the record is finished by whoever
// reads the folder next, and nothing is applied twice. An ASC MHL
// generation a stopped check added is named by the next taker of the lock.
#include <filesystem>

#include <gtest/gtest.h>

#include "archive/baseline.h"
#include "archive/mhl_baseline.h"
#include "archive/status.h"
#include "archive/store.h"
#include "archive/test_support.h"
#include "base/testing.h"
#include "mhl/create.h"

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

  // A folder added from the ASC MHL history of `card`, its one generation
  // written first.
  void AddCard(const std::string& name, const fs::path& card, archive::Folder& added) {
    testing::WriteText(card / "c.mov", "clip");
    ASSERT_TRUE(mhl::Create(base::Context::Background(), card, {}));
    FolderSpec wanted{name, card.string()};
    wanted.FromMHL = true;
    auto r = store.AddFolder(base::Context::Background(), wanted);
    ASSERT_TRUE(r) << r.error().Message();
    added = r->Folder;
  }

  // The generation files of `card`'s history.
  static size_t Generations(const fs::path& card) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(card / "ascmhl"))
      n += e.path().extension() == ".mhl";
    return n;
  }

  // The paths of the "mhl_generation" records of check `id`.
  std::vector<std::string> Named(const archive::Folder& f, const std::string& id) {
    std::vector<std::string> paths;
    const auto records = store.History(f.ID, 0).value().records;
    for (const auto& r : records) {
      if (r.Kind == RecordKind::MHLGeneration && r.CheckID == id) {
        paths.insert(paths.end(), r.Paths.begin(), r.Paths.end());
      }
    }
    return paths;
  }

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

TEST_F(RecordedChangeTest, AGenerationOfAStoppedCheckIsNamedByTheNextTakerOfTheLock) {
  // Where a check that adds a generation was stopped: with or without the
  // generation in the folder, before or after its closing record.
  struct Row {
    const char* stopped;
    bool generation;
    bool finished;
    bool named;
  } rows[] = {
      {"after the generation, before its records", true, false, true},
      {"at its generation's own record", true, true, true},
      {"before the generation", false, false, false},
      {"after a run that added none", false, true, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stopped);
    const fs::path card = tmp / ("card" + std::to_string(++n));
    archive::Folder f;
    AddCard("Card " + std::to_string(n), card, f);
    const std::string id = "20240501T100000-00000" + std::to_string(n);
    archive::Record started;
    started.Kind = RecordKind::CheckStarted;
    started.CheckID = id;
    started.AddsMHLGeneration = true;
    ASSERT_TRUE(store.appendRecord(f.ID, started));
    std::string generation;
    if (row.generation) {
      mhl::CreateOptions o;
      o.Comment = generationComment(id);
      auto created = mhl::Create(base::Context::Background(), card, std::move(o));
      ASSERT_TRUE(created) << created.error().Message();
      generation = created->GenerationFile;
    }
    if (row.finished) {
      archive::Record finished;
      finished.Kind = RecordKind::CheckFinished;
      finished.CheckID = id;
      finished.Check = CheckSummary{.ID = id, .FolderID = f.ID, .Verdict = Verdict::Clean};
      finished.Check->MHLGeneration = generation;
      ASSERT_TRUE(store.appendRecord(f.ID, finished));
    }
    ASSERT_TRUE(Named(f, id).empty());
    // Any taker of the lock settles it, once.
    for (int check = 0; check < 2; ++check) {
      auto [s, err] = store.Check(base::Context::Background(), f.ID);
      ASSERT_FALSE(err) << err->Message();
      EXPECT_EQ(Named(f, id),
                row.named ? std::vector<std::string>{generation} : std::vector<std::string>{});
    }
    EXPECT_EQ(Generations(card), row.generation ? 2u : 1u);
  }

  // A folder out of reach may hold it: it is looked for once it is back.
  const fs::path card = tmp / "card";
  archive::Folder f;
  AddCard("Card", card, f);
  archive::Record started;
  started.Kind = RecordKind::CheckStarted;
  started.CheckID = "20240501T100000-aaaaaa";
  started.AddsMHLGeneration = true;
  ASSERT_TRUE(store.appendRecord(f.ID, started));
  mhl::CreateOptions o;
  o.Comment = generationComment(started.CheckID);
  auto created = mhl::Create(base::Context::Background(), card, std::move(o));
  ASSERT_TRUE(created) << created.error().Message();
  fs::rename(card, tmp / "away");
  auto [skipped, err] = store.Check(base::Context::Background(), f.ID);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(skipped.Verdict, Verdict::NotAvailable);
  EXPECT_TRUE(Named(f, started.CheckID).empty());
  fs::rename(tmp / "away", card);
  auto [rebuilt, failed] = store.Rebuild(base::Context::Background(), f.ID, true);
  ASSERT_FALSE(failed) << failed->Message();
  EXPECT_EQ(Named(f, started.CheckID), std::vector<std::string>{created->GenerationFile});
}

TEST_F(RecordedChangeTest, ARecordedBuildsSourceIsTheOneTheNextCheckActsOn) {
  const fs::path card = tmp / "card";
  archive::Folder f;
  AddCard("Card", card, f);
  // Rebuilt from disk and recorded, stopped before the settings name the
  // new source: they still say the folder's ASC MHL history.
  archive::Folder fromDisk = f;
  fromDisk.Source = BaselineSource::Disk;
  ASSERT_TRUE(store.buildBaseline(base::Context::Background(), nullptr, fromDisk));
  archive::Record r;
  r.Kind = RecordKind::BaselineCreated;
  r.Note = "rebuilt";
  r.Baseline = readBaselineTrailer(store.builtPath(f.ID)).value().Sum;
  ASSERT_TRUE(store.appendRecord(f.ID, r));
  ASSERT_EQ(store.Folder("Card").value().Source, BaselineSource::ASCMHL);

  auto [s, err] = store.Check(base::Context::Background(), "Card", {.AddMHLGeneration = true});
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(s.Verdict, Verdict::Clean);
  EXPECT_EQ(s.MHLGeneration, "");
  EXPECT_EQ(s.MHLNote,
            "No ASC MHL generation was added: that is done only after a clean, complete check of "
            "a folder whose baseline came from its ASC MHL history.");
  EXPECT_EQ(Generations(card), 1u);
  EXPECT_EQ(store.Folder("Card").value().Source, BaselineSource::Disk);
}

}  // namespace
}  // namespace tallyvane::archive
