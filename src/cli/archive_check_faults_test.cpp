// `archive check` when the disk fails it at the end of a run: the history
// record that closes it cannot be written, or is written but cannot be
// flushed, the folder of its findings file or of the ASC MHL generation it
// adds cannot be flushed, or the findings fill the disk; and `archive
// accept` whose record cannot be flushed. Faults are made with strace's
// injection or a small file system of the test's own, and what the run
// then says is compared with what `archive findings` shows.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/archive_test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

class ArchiveCheckFaultTest : public ArchiveCliTest {
 protected:
  void SetUp() override {
    ArchiveCliTest::SetUp();
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  }

  fs::path FolderDir(const std::string& id) const { return DataDir() / "archive" / "folders" / id; }

  // "archive ARGS" run under strace with the given tracing options.
  testing::RunResult Traced(const std::vector<std::string>& options,
                            const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-f", "-qq", "-o", "/dev/null"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.push_back(program_);
    argv.push_back("archive");
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string built = program_;
    program_ = "/usr/bin/strace";
    // The sanitizers' leak check cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto r = Cli(argv, {},
                 {"TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string(),
                  std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
    program_ = built;
    return r;
  }

  nlohmann::json Findings() {
    auto r = Archive({"findings", "--folder", "Masters", "--json", "--limit", "100000"});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
  }

  // A folder with 1 missing, 3 changed and 1 new file since its baseline.
  std::string FiveFindings() {
    Write("masters/A003.mov", "third");
    const std::string id = Add("Masters", "masters");
    Write("masters/A001.mov", "first, edited");
    Write("masters/A002.mov", "second, edited");
    Write("masters/sub/notes.txt", "abc, edited");
    fs::remove(Path("masters/A003.mov"));
    Write("masters/B001.mov", "a new clip");
    return id;
  }

  // The findings `archive findings` shows against the counts of the check it
  // names and of `archive status`: always the same.
  void ExpectCountsShown(const nlohmann::json& shown, int missing, int changed, int added) {
    EXPECT_EQ(shown["total"], missing + changed + added) << shown.dump();
    EXPECT_EQ(shown["findings"].size(), static_cast<size_t>(missing + changed + added));
    EXPECT_EQ(shown["open"]["missing"], missing);
    EXPECT_EQ(shown["open"]["changed"], changed);
    EXPECT_EQ(shown["open"]["new"], added);
    auto status = Archive({"status", "--json"});
    EXPECT_EQ(status.status, 0) << status.err;
    auto listed = nlohmann::json::parse(status.out, nullptr, false);
    ASSERT_FALSE(listed.is_discarded()) << status.out;
    const auto& open = listed["folders"][0]["open"];
    EXPECT_EQ(open["missing"], missing) << status.out;
    EXPECT_EQ(open["changed"], changed) << status.out;
    EXPECT_EQ(open["new"], added) << status.out;
  }

  // The findings files in the folder's checks/, temporary ones included.
  std::vector<std::string> ChecksFiles(const std::string& id) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(FolderDir(id) / "checks", ec)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
};

TEST_F(ArchiveCheckFaultTest, ACheckThatCannotBeRecordedAnnouncesNothing) {
  const std::string id = AddMasters();
  Write("masters/A001.mov", "first, edited");
  Write("masters/A002.mov", "second, edited");
  const std::string history = (FolderDir(id) / "history.jsonl").string();
  // The first append (the check's start) goes through; every later one
  // finds the disk full.
  auto r = Traced({"-P", history, "-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=2+"},
                  {"check", "--folder", "Masters"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "Masters: the check could not be recorded: write " + history +
                       ": no space left on device\n");
  EXPECT_EQ(r.out.find("See them with"), std::string::npos);

  auto shown = Findings();
  EXPECT_EQ(shown["total"], 0) << shown.dump();
  EXPECT_TRUE(ChecksFiles(id).empty()) << ChecksFiles(id).front();

  // The next check, on a disk with room again, finds and records them.
  auto next = Archive({"check", "--folder", "Masters"});
  EXPECT_EQ(next.status, 2) << next.out << next.err;
  EXPECT_EQ(Findings()["total"], 2);
  EXPECT_EQ(ChecksFiles(id).size(), 1u);
}

TEST_F(ArchiveCheckFaultTest, ACheckRecordWrittenButNotFlushedStandsWithItsFindings) {
  const std::string id = FiveFindings();
  const std::string history = (FolderDir(id) / "history.jsonl").string();
  // Each flush of the history fails, or only the second, that of the
  // closing record (the check's start is the first): the lines are in the
  // file either way.
  for (const char* when : {"1+", "2"}) {
    SCOPED_TRACE(when);
    const size_t before = ChecksFiles(id).size();
    auto r = Traced({"-P", history, "-e", "trace=fsync", "-e",
                     std::string("inject=fsync:error=EIO:when=") + when},
                    {"check", "--folder", "Masters"});
    // Findings rank above the error in the run's exit status.
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "Masters: Problems found: 1 missing, 3 changed, 1 new. 0 files unchanged.\n"
                     "  See them with: tallyvane-cli archive findings --folder " +
                         id + "\nMasters: " + history +
                         " was written but could not be flushed: input/output error\n");
    EXPECT_EQ(ChecksFiles(id).size(), before + 1);
    auto shown = Findings();
    EXPECT_EQ(shown["check"]["counts"]["missing"], 1);
    EXPECT_EQ(shown["check"]["counts"]["changed"], 3);
    EXPECT_EQ(shown["check"]["counts"]["new"], 1);
    ExpectCountsShown(shown, 1, 3, 1);
  }
}

TEST_F(ArchiveCheckFaultTest, AnAcceptanceWrittenButNotFlushedIsTaken) {
  const std::string id = FiveFindings();
  ASSERT_EQ(Archive({"check", "--folder", "Masters"}).status, 2);
  const std::string history = (FolderDir(id) / "history.jsonl").string();
  auto r = Traced({"-P", history, "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"},
                  {"accept", "--folder", "Masters", "--path", "A001.mov"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "1 change accepted into the record.\n");
  EXPECT_EQ(r.err, "Error: " + history + " was written but could not be flushed: input/output "
                   "error\n");
  ExpectCountsShown(Findings(), 1, 2, 1);

  // Taken for good: the next check no longer finds the file changed.
  auto next = Archive({"check", "--folder", "Masters"});
  EXPECT_EQ(next.status, 2) << next.out << next.err;
  EXPECT_NE(next.out.find("Problems found: 1 missing, 2 changed, 1 new."), std::string::npos)
      << next.out;
  ExpectCountsShown(Findings(), 1, 2, 1);
}

TEST_F(ArchiveCheckFaultTest, AFindingsFileWhoseFolderCannotBeFlushedKeepsItsCounts) {
  const std::string id = AddMasters();
  Write("masters/A001.mov", "first, edited");
  Write("masters/A002.mov", "second, edited");
  const fs::path checks = FolderDir(id) / "checks";
  auto r = Traced({"-P", checks.string(), "-e", "trace=fsync", "-e", "inject=fsync:error=EIO"},
                  {"check", "--folder", "Masters"});
  // Findings rank above the error in the run's exit status.
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  auto names = ChecksFiles(id);
  ASSERT_EQ(names.size(), 1u);
  const std::string file = (checks / names[0]).string();
  EXPECT_EQ(r.out, "Masters: Problems found: 2 changed. " + file +
                       " was written but the folder could not be flushed: input/output error. 1 "
                       "file unchanged.\n  See them with: tallyvane-cli archive findings "
                       "--folder " +
                       id + "\n");

  auto shown = Findings();
  EXPECT_EQ(shown["total"], 2) << shown.dump();
  EXPECT_EQ(shown["check"]["counts"]["changed"], 2);
  EXPECT_EQ(shown["check"]["findingsFile"], "checks/" + names[0]);
}

TEST_F(ArchiveCheckFaultTest, AnASCMHLGenerationIsNamedWhateverTheHistoryCouldRecord) {
  ASSERT_EQ(Cli({"mhl", "create", Path("masters")}).status, 0);
  auto added = Archive({"add", "--name", "Masters", "--root", Path("masters"), "--from-mhl"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  const std::string history = (DataDir() / "archive" / "folders").string();
  std::string id;
  for (const auto& e : fs::directory_iterator(history)) id = e.path().filename().string();
  const std::string file = (FolderDir(id) / "history.jsonl").string();
  const std::string ascmhl = (fs::path(Path("masters")) / "ascmhl").string();
  // Each clean check adds a generation; the history fails it at the closing
  // record (the check's start is the first), at the line that lists the
  // generation, or only when flushed; or the ASC MHL folder cannot be
  // flushed once the generation is moved into it, or once the chain lists
  // it (the folder's first flush is that of a marker living only while the
  // generation is written).
  const std::string unflushed =
      " was written but the folder could not be flushed: "
      "input/output error\n";
  struct Case {
    std::string traced;
    std::vector<std::string> fault;
    // The line that tells, given the generation's path: the run's last one
    // when the history lists the generation.
    std::function<std::string(const std::string&)> said;
    bool checked;  // the check's record names the generation
    bool listed;   // a record of its own lists it
  } cases[] = {
      {file,
       {"trace=write", "-e", "inject=write:error=ENOSPC:when=2+"},
       [&](const std::string& gen) {
         return "Masters: the ASC MHL generation " + gen +
                " was added, but the check could not be recorded: write " + file +
                ": no space left on device\n";
       },
       false,
       false},
      {file,
       {"trace=write", "-e", "inject=write:error=ENOSPC:when=3+"},
       [&](const std::string& gen) {
         return "Masters: the ASC MHL generation " + gen +
                " was added, but the folder's history could not record it: write " + file +
                ": no space left on device\n";
       },
       true,
       false},
      {file,
       {"trace=fsync", "-e", "inject=fsync:error=EIO:when=2+"},
       [&](const std::string&) {
         return "Masters: " + file + " was written but could not be flushed: input/output error\n";
       },
       true,
       true},
      {ascmhl,
       {"trace=fsync", "-e", "inject=fsync:error=EIO:when=2"},
       [&](const std::string& gen) { return "Masters: " + gen + unflushed; },
       true,
       true},
      {ascmhl,
       {"trace=fsync", "-e", "inject=fsync:error=EIO:when=3"},
       [&](const std::string&) {
         return "Masters: " + (fs::path(ascmhl) / "ascmhl_chain.xml").string() + unflushed;
       },
       true,
       true},
  };
  size_t generation = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traced + " " + c.fault.back());
    std::vector<std::string> options = {"-P", c.traced, "-e"};
    options.insert(options.end(), c.fault.begin(), c.fault.end());
    auto r = Traced(options, {"check", "--folder", "Masters", "--add-mhl-generation"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::vector<std::string> generations;
    for (const auto& e : fs::directory_iterator(ascmhl)) {
      if (e.path().extension() == ".mhl") generations.push_back(e.path().filename().string());
    }
    ASSERT_EQ(generations.size(), ++generation);
    std::sort(generations.begin(), generations.end());
    const std::string written = (fs::path(ascmhl) / generations.back()).string();
    // Shown as added when the check stands, else in the error.
    if (c.listed) {
      EXPECT_NE(
          r.out.find("  ASC MHL generation added: " + written + "\n" + "  ASC MHL generation " +
                     std::to_string(generation) + " added (" + generations.back() + ").\n"),
          std::string::npos)
          << r.out;
      EXPECT_TRUE(r.out.ends_with(c.said(written))) << r.out;
    } else {
      EXPECT_NE(r.out.find(c.said(written)), std::string::npos) << r.out;
    }
    // The generation stands in every case.
    auto verified = Cli({"mhl", "verify", Path("masters")});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_TRUE(verified.out.ends_with("All recorded files match.\n")) << verified.out;
    EXPECT_NE(testing::ReadText(fs::path(ascmhl) / "ascmhl_chain.xml").find(generations.back()),
              std::string::npos);

    auto shown = Archive({"history", "--folder", "Masters", "--json"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    auto records = nlohmann::json::parse(shown.out, nullptr, false)["records"];
    bool checked = false, listed = false;
    for (const auto& rec : records) {
      if (rec["kind"] == "check_finished" && rec["check"].value("mhlGeneration", "") == written) {
        checked = true;
      }
      if (rec["kind"] == "mhl_generation" && rec["paths"][0] == written) listed = true;
    }
    EXPECT_EQ(checked, c.checked) << shown.out;
    EXPECT_EQ(listed, c.listed) << shown.out;

    // Whatever the run could record, the next command that takes the
    // folder's lock has the history name the generation, once.
    auto next = Archive({"check", "--folder", "Masters"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    shown = Archive({"history", "--folder", "Masters", "--json"});
    records = nlohmann::json::parse(shown.out, nullptr, false)["records"];
    size_t named = 0;
    for (const auto& rec : records) {
      named += rec["kind"] == "mhl_generation" && rec["paths"][0] == written;
    }
    EXPECT_EQ(named, 1u) << shown.out;
  }
}

// What a check on a small disk said, with its status, and what `archive
// findings` then shows.
struct SmallDiskRun {
  std::string said;
  nlohmann::json shown;
};

class ArchiveCheckFullDiskTest : public ArchiveCheckFaultTest {
 protected:
  void SetUp() override {
    ArchiveCheckFaultTest::SetUp();
    if (IsSkipped()) return;
    if (testing::Run({"/usr/bin/unshare", "-rm", "/bin/true"}).status != 0) {
      GTEST_SKIP() << "no mount namespace can be made here";
    }
  }

  // The findings go to a file system of `size` mounted over checks/ in a
  // mount namespace of the run's own, so the disk is really full; the
  // history beside it still has room. 700 changed files give some 100 kB
  // of findings.
  SmallDiskRun CheckOnSmallDisk(const char* size) {
    for (int i = 0; i < 700; ++i) Write("masters/many/clip" + std::to_string(i) + ".mov", "x");
    const std::string id = AddMasters();
    for (int i = 0; i < 700; ++i) Write("masters/many/clip" + std::to_string(i) + ".mov", "xy");
    const fs::path checks = FolderDir(id) / "checks";
    fs::create_directories(checks);
    fs::permissions(checks, fs::perms::owner_all);
    const std::string script =
        std::string("mount -t tmpfs -o size=") + size +
        ",mode=0700 tmpfs \"$1\" || exit 99; \"$2\" archive check --folder Masters; echo "
        "\"status $?\"; \"$2\" archive findings --folder Masters --json --limit 100000";
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto r = testing::Run(
        {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", checks.string(), program_}, {},
        {"TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string(),
         "APPDATA=" + appdata_.path().string(),
         std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
    EXPECT_NE(r.status, 99) << r.err;
    size_t json = r.out.find("\n{");
    EXPECT_NE(json, std::string::npos) << r.out << r.err;
    if (json == std::string::npos) return {r.out, {}};
    return {r.out.substr(0, json + 1),
            nlohmann::json::parse(r.out.substr(json + 1), nullptr, false)};
  }
};

TEST_F(ArchiveCheckFullDiskTest, AFindingsFileCutByAFullDiskSaysWhatItKept) {
  auto [said, shown] = CheckOnSmallDisk("128k");
  ASSERT_TRUE(shown.is_object()) << said;
  const int kept = shown["total"].get<int>();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 700);
  EXPECT_EQ(shown["check"]["counts"]["changed"], kept);
  EXPECT_NE(said.find(" no space left on device. " + std::to_string(kept) +
                      " changed files were saved before the disk was full. "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("See them with"), std::string::npos) << said;
  // The write error, not the findings, gives the exit status.
  EXPECT_NE(said.find("\nstatus 1\n"), std::string::npos) << said;
}

TEST_F(ArchiveCheckFullDiskTest, NoFindingSavedPointsToNoList) {
  // One page: the first 64 kB of findings do not fit.
  auto [said, shown] = CheckOnSmallDisk("4k");
  ASSERT_TRUE(shown.is_object()) << said;
  EXPECT_EQ(shown["total"], 0) << shown.dump();
  EXPECT_FALSE(shown["check"].contains("findingsFile")) << shown.dump();
  EXPECT_EQ(shown["check"]["counts"]["changed"], 0);
  EXPECT_NE(said.find("Not finished, so this is not a clean result. The findings could not be "
                      "saved: "),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("See them with"), std::string::npos) << said;
  EXPECT_NE(said.find("\nstatus 1\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace tallyvane::cli
