// Commands that change what a check compares, killed at every step they
// write, rename, flush or delete at (strace kills them on entering the
// call): each leaves either the change with its history record or
// neither, so the next check either reports the changed file or the
// history says why it does not.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/archive_test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSteps =
    "write,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,ftruncate,mkdir,mkdirat";

class ArchiveDecisionKillTest : public ArchiveCliTest {
 protected:
  void SetUp() override {
    ArchiveCliTest::SetUp();
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    id_ = AddMasters();
    ASSERT_FALSE(id_.empty());
    ASSERT_EQ(Archive({"check", "--folder", "Masters"}).status, 0);
    Write("masters/A001.mov", "first, edited");
    ASSERT_EQ(Archive({"check", "--folder", "Masters"}).status, 2);
    fs::copy(Store(), saved_.path() / "archive", fs::copy_options::recursive);
  }

  fs::path Store() const { return DataDir() / "archive"; }
  const std::string& MastersID() const { return id_; }

  void Restore() {
    fs::remove_all(Store());
    fs::copy(saved_.path() / "archive", Store(), fs::copy_options::recursive);
    if (fs::exists(saved_.path() / "ascmhl")) {
      fs::remove_all(Path("card/ascmhl"));
      fs::copy(saved_.path() / "ascmhl", Path("card/ascmhl"), fs::copy_options::recursive);
    }
  }

  // Saves the store again, and the history of "card" (which a check may add
  // a generation to) beside it, as Restore brings them back.
  void Save() {
    fs::remove_all(saved_.path() / "archive");
    fs::copy(Store(), saved_.path() / "archive", fs::copy_options::recursive);
    fs::copy(Path("card/ascmhl"), saved_.path() / "ascmhl", fs::copy_options::recursive);
  }

  std::vector<std::string> Env() const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizers' leak check cannot run under a tracer.
    return {"TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string(),
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
  }

  testing::RunResult Traced(const std::string& calls, const std::string& fault,
                            const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/strace",
                                     "-f",
                                     "-qq",
                                     "-o",
                                     "/dev/null",
                                     "-e",
                                     "trace=" + calls,
                                     "-e",
                                     "inject=" + calls + ":" + fault,
                                     "--",
                                     program_,
                                     "archive"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::Run(argv, {}, Env());
  }

  testing::RunResult KilledAt(int step, const std::vector<std::string>& args) {
    return Traced(kSteps, "signal=KILL:when=" + std::to_string(step), args);
  }

  // Kills `args` at every step in turn. After each, the history holds
  // `recorded` (a text of its lines) `times` times and the next check says
  // `after`, or it holds it fewer times and the check still reports the
  // changed file; both outcomes are met along the way.
  void Sweep(const std::vector<std::string>& args, const std::string& recorded, size_t times,
             const std::string& after) {
    bool sawBefore = false, sawAfter = false;
    int step = 1;
    for (;; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      Restore();
      auto killed = KilledAt(step, args);
      if (killed.status != 128 + 9) {
        // The whole run: nothing left to kill it at.
        EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
        break;
      }
      auto history = Archive({"history", "--folder", "Masters"});
      ASSERT_EQ(history.status, 0) << history.err;
      size_t found = 0;
      for (size_t at = history.out.find(recorded); at != std::string::npos;
           at = history.out.find(recorded, at + 1)) {
        ++found;
      }
      auto check = Archive({"check", "--folder", "Masters"});
      if (found == times) {
        sawAfter = true;
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.out, after);
      } else {
        sawBefore = true;
        EXPECT_EQ(check.status, 2) << check.out << check.err;
        EXPECT_NE(check.out.find("1 changed"), std::string::npos) << check.out;
      }
      ASSERT_LT(step, 400) << "the command never ran to its end";
    }
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
  }

 private:
  std::string id_;
  testing::TempDir saved_;
};

TEST_F(ArchiveDecisionKillTest, UnwatchKilledAnywhereIsRecordedOrNotInEffect) {
  Sweep({"unwatch", "--folder", "Masters", "--path", "A001.mov"}, "  unwatch: ", 1,
        "Masters: All 2 files are unchanged. 1 file excluded.\n");
}

TEST_F(ArchiveDecisionKillTest, ExcludeKilledAnywhereIsRecordedOrNotInEffect) {
  Sweep({"exclude", "--folder", "Masters", "--set", "A001.*"}, "  exclude: ", 1,
        "Masters: All 2 files are unchanged. 1 file excluded.\n");
}

TEST_F(ArchiveDecisionKillTest, RebuildKilledAnywhereIsRecordedOrNotInEffect) {
  Sweep({"rebuild", "--folder", "Masters"}, "  baseline created: ", 2,
        "Masters: All 3 files are unchanged.\n");
}

// Whichever flush fails, a change that stands is shown before the error,
// and one that is shown stands; a failed flush names the file that was not
// flushed, never a temporary one that is gone by then.
TEST_F(ArchiveDecisionKillTest, AChangeShownStandsWhicheverFlushFails) {
  const fs::path dir = Store() / "folders" / MastersID();
  struct Row {
    std::vector<std::string> args;
    std::string after;      // what the next check says
    std::string unflushed;  // the file one of the failures names
  } rows[] = {
      {{"unwatch", "--folder", "Masters", "--path", "A001.mov"},
       "Masters: All 2 files are unchanged. 1 file excluded.\n",
       "folder.json"},
      {{"exclude", "--folder", "Masters", "--set", "A001.*"},
       "Masters: All 2 files are unchanged. 1 file excluded.\n",
       "folder.json"},
      {{"rebuild", "--folder", "Masters"},
       "Masters: All 3 files are unchanged.\n",
       "baseline.jsonl.built"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    Restore();
    auto clean = Archive(row.args);
    ASSERT_EQ(clean.status, 0) << clean.err;
    bool named = false;
    for (int flush = 1;; ++flush) {
      SCOPED_TRACE("flush " + std::to_string(flush) + " failed");
      Restore();
      auto r = Traced("fsync", "error=EIO:when=" + std::to_string(flush), row.args);
      if (r.status == 0) break;
      EXPECT_EQ(r.status, 1) << r.err;
      // A rebuild's progress lines come first.
      const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
      EXPECT_TRUE(last.starts_with("Error: ")) << r.err;
      EXPECT_EQ(r.err.find(".tallyvane-output-"), std::string::npos) << r.err;
      if (last == "Error: " + (dir / row.unflushed).string() +
                      " could not be flushed: input/output error\n") {
        named = true;
      }
      auto check = Archive({"check", "--folder", "Masters"});
      if (r.out.empty()) {
        // Refused before it was recorded: not in effect.
        EXPECT_EQ(check.status, 2) << check.out << check.err;
        EXPECT_NE(check.out.find("1 changed"), std::string::npos) << check.out;
      } else {
        EXPECT_EQ(r.out, clean.out) << r.err;
        EXPECT_EQ(check.out, row.after) << check.err;
      }
      ASSERT_LT(flush, 50);
    }
    EXPECT_TRUE(named);
  }
  Write("others/B001.mov", "other");
  for (int flush = 1;; ++flush) {
    SCOPED_TRACE("flush " + std::to_string(flush) + " of an add failed");
    Restore();
    auto r = Traced("fsync", "error=EIO:when=" + std::to_string(flush),
                    {"add", "--name", "Others", "--root", Path("others")});
    if (r.status == 0) break;
    EXPECT_EQ(r.status, 1) << r.err;
    auto check = Archive({"check", "--folder", "Others"});
    if (r.out.empty()) {
      EXPECT_NE(check.status, 0) << check.out;
    } else {
      EXPECT_TRUE(r.out.starts_with("Baseline of ")) << r.out;
      EXPECT_NE(r.out.find("\nFolder id: "), std::string::npos) << r.out;
      EXPECT_EQ(check.out, "Others: All 1 file are unchanged.\n") << check.err;
    }
    ASSERT_LT(flush, 50);
  }
}

// A card watched from its ASC MHL history beside Masters: a check that adds
// a generation to it, and a rebuild that switches its baseline to the files
// on disk, stopped at every step or at a failed flush.
class ArchiveCardKillTest : public ArchiveDecisionKillTest {
 protected:
  void SetUp() override {
    ArchiveDecisionKillTest::SetUp();
    if (IsSkipped()) return;
    Write("card/C001.mov", "clip");
    Write("card/day/C002.mov", "another clip");
    ASSERT_EQ(Cli({"mhl", "create", Path("card")}).status, 0);
    auto added = Archive({"add", "--name", "Card", "--root", Path("card"), "--from-mhl"});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    Save();
  }

  // The card's generation files, in their order.
  std::vector<std::string> Generations() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path("card/ascmhl"))) {
      if (e.path().extension() == ".mhl") names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The generations the history's "mhl_generation" records name, once each.
  std::vector<std::string> Named() {
    auto shown = Archive({"history", "--folder", "Card", "--json"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const auto records = nlohmann::json::parse(shown.out, nullptr, false)["records"];
    std::vector<std::string> paths;
    for (const auto& rec : records) {
      if (rec["kind"] == "mhl_generation") paths.push_back(rec["paths"][0].get<std::string>());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // How many rebuilds the history records (the add's own build first).
  size_t Builds() {
    auto history = Archive({"history", "--folder", "Card"});
    EXPECT_EQ(history.status, 0) << history.err;
    size_t found = 0;
    for (size_t at = history.out.find("  baseline created: "); at != std::string::npos;
         at = history.out.find("  baseline created: ", at + 1)) {
      ++found;
    }
    return found;
  }

  // The next check asked for a generation acts on the baseline the history
  // holds: rebuilt from disk (`rebuilt`), the card is left alone; else the
  // clean check adds one.
  void ExpectNextCheckFollows(bool rebuilt) {
    auto check = Archive({"check", "--folder", "Card", "--add-mhl-generation"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    if (rebuilt) {
      EXPECT_NE(check.out.find("  No ASC MHL generation was added: that is done only after a "
                               "clean, complete check of a folder whose baseline came from its "
                               "ASC MHL history.\n"),
                std::string::npos)
          << check.out;
      EXPECT_EQ(Generations().size(), 1u);
    } else {
      EXPECT_NE(check.out.find("  ASC MHL generation 2 added ("), std::string::npos) << check.out;
      EXPECT_EQ(Generations().size(), 2u);
    }
  }
};

TEST_F(ArchiveCardKillTest, ACheckKilledAnywhereHasEveryGenerationItAddedNamed) {
  const std::vector<std::string> check = {"check", "--folder", "Card", "--add-mhl-generation"};
  bool sawAdded = false, sawNone = false;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    Restore();
    auto killed = KilledAt(step, check);
    if (killed.status != 128 + 9) {
      EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
      break;
    }
    const size_t left = Generations().size();
    (left == 2 ? sawAdded : sawNone) = true;
    // The next taker of the lock names what the killed run added; its own
    // generation is named as it is added.
    auto next = Archive(check);
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    std::vector<std::string> generations = Generations();
    ASSERT_EQ(generations.size(), left + 1);
    generations.erase(generations.begin());
    EXPECT_EQ(Named(), generations);
    auto verified = Cli({"mhl", "verify", Path("card")});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    const std::string chain = testing::ReadText(fs::path(Path("card/ascmhl/ascmhl_chain.xml")));
    for (const auto& g : generations) {
      EXPECT_NE(chain.find(fs::path(g).filename().string()), std::string::npos) << g;
    }
    ASSERT_LT(step, 400) << "the command never ran to its end";
  }
  EXPECT_TRUE(sawAdded);
  EXPECT_TRUE(sawNone);
}

TEST_F(ArchiveCardKillTest, ARebuildKilledAnywhereSwitchesTheSourceBeforeTheNextCheck) {
  bool sawBefore = false, sawAfter = false;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    Restore();
    auto killed = KilledAt(step, {"rebuild", "--folder", "Card"});
    if (killed.status != 128 + 9) {
      EXPECT_EQ(killed.status, 0) << killed.out << killed.err;
      break;
    }
    const bool rebuilt = Builds() == 2;
    (rebuilt ? sawAfter : sawBefore) = true;
    ExpectNextCheckFollows(rebuilt);
    ASSERT_LT(step, 400) << "the command never ran to its end";
  }
  EXPECT_TRUE(sawBefore);
  EXPECT_TRUE(sawAfter);
}

// A rebuild shown stands before the next check, whichever flush fails; one
// not shown was not made.
TEST_F(ArchiveCardKillTest, ARebuildShownStandsBeforeTheNextCheckWhicheverFlushFails) {
  bool sawShown = false;
  for (int flush = 1;; ++flush) {
    SCOPED_TRACE("flush " + std::to_string(flush) + " failed");
    Restore();
    auto r =
        Traced("fsync", "error=EIO:when=" + std::to_string(flush), {"rebuild", "--folder", "Card"});
    if (r.status == 0) break;
    EXPECT_EQ(r.status, 1) << r.err;
    // The progress comes first.
    EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
    const bool shown = !r.out.empty();
    sawShown = sawShown || shown;
    if (shown) {
      EXPECT_TRUE(r.out.starts_with("Baseline of ")) << r.out;
    }
    EXPECT_EQ(Builds(), shown ? 2u : 1u) << r.out << r.err;
    ExpectNextCheckFollows(shown);
    ASSERT_LT(flush, 50);
  }
  EXPECT_TRUE(sawShown);
}

}  // namespace
}  // namespace tallyvane::cli
