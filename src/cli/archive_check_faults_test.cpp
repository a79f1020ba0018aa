// `archive check` when the disk fails it at the end of a run: the history
// record that closes it cannot be written, the folder of its findings file
// cannot be flushed, or the findings fill the disk. Faults are made with
// strace's injection or a small file system of the test's own, and what
// the run then says is compared with what `archive findings` shows.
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

TEST_F(ArchiveCheckFaultTest, AnASCMHLGenerationTheHistoryCannotRecordIsAnError) {
  ASSERT_EQ(Cli({"mhl", "create", Path("masters")}).status, 0);
  auto added = Archive({"add", "--name", "Masters", "--root", Path("masters"), "--from-mhl"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  const std::string history = (DataDir() / "archive" / "folders").string();
  std::string id;
  for (const auto& e : fs::directory_iterator(history)) id = e.path().filename().string();
  const std::string file = (FolderDir(id) / "history.jsonl").string();
  // The check's start and its closing record go through; the line that
  // lists the generation finds the disk full.
  auto r = Traced({"-P", file, "-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=3+"},
                  {"check", "--folder", "Masters", "--add-mhl-generation"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  std::vector<std::string> generations;
  for (const auto& e : fs::directory_iterator(Path("masters/ascmhl"))) {
    if (e.path().extension() == ".mhl") generations.push_back(e.path().filename().string());
  }
  ASSERT_EQ(generations.size(), 2u);
  std::sort(generations.begin(), generations.end());
  const std::string written = (fs::path(Path("masters")) / "ascmhl" / generations[1]).string();
  EXPECT_NE(r.out.find("Masters: the ASC MHL generation " + written +
                       " was added, but the folder's history could not record it: write " + file +
                       ": no space left on device\n"),
            std::string::npos)
      << r.out;
  // The check itself is recorded, clean.
  auto shown = Archive({"history", "--folder", "Masters", "--json"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\"mhlGeneration\""), std::string::npos) << shown.out;
}

// The findings go to a file system of 128 kB mounted over checks/ in a
// mount namespace of the run's own, so the disk is really full; the
// history beside it still has room.
TEST_F(ArchiveCheckFaultTest, AFindingsFileCutByAFullDiskSaysWhatItKept) {
  if (testing::Run({"/usr/bin/unshare", "-rm", "/bin/true"}).status != 0) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  for (int i = 0; i < 700; ++i) Write("masters/many/clip" + std::to_string(i) + ".mov", "x");
  const std::string id = AddMasters();
  for (int i = 0; i < 700; ++i) Write("masters/many/clip" + std::to_string(i) + ".mov", "xy");
  const fs::path checks = FolderDir(id) / "checks";
  fs::create_directories(checks);
  fs::permissions(checks, fs::perms::owner_all);
  const std::string script =
      "mount -t tmpfs -o size=128k,mode=0700 tmpfs \"$1\" || exit 99; \"$2\" archive check "
      "--folder Masters; echo \"status $?\"; \"$2\" archive findings --folder Masters --json "
      "--limit 100000";
  const char* asan = std::getenv("ASAN_OPTIONS");
  auto r = testing::Run(
      {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", checks.string(), program_}, {},
      {"TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string(), "APPDATA=" + appdata_.path().string(),
       std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
  ASSERT_NE(r.status, 99) << r.err;
  size_t json = r.out.find("\n{");
  ASSERT_NE(json, std::string::npos) << r.out << r.err;
  const std::string said = r.out.substr(0, json + 1);
  auto shown = nlohmann::json::parse(r.out.substr(json + 1), nullptr, false);
  ASSERT_FALSE(shown.is_discarded()) << r.out;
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

}  // namespace
}  // namespace tallyvane::cli
