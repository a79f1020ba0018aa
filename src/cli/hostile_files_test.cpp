// Hostile stored and settings files read through the built program: each
// reader gets a table of files cut short, 40 MiB of "[", 100,000 levels of
// nesting, values of the wrong type and NUL bytes. Every run must end with a
// clear message and the command's usual status, in bounded memory, leave
// every other file as it was, and one damaged folder must not keep the
// others from being listed, checked or counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/testing.h"
#include "cli/archive_test_support.h"

namespace tallyvane::cli {
namespace {

namespace fs = std::filesystem;

struct Hostile {
  const char* name;
  std::string content;
};

std::vector<Hostile> HostileFiles(std::string_view valid) {
  return {
      {"cut short", std::string(valid.substr(0, valid.size() / 2))},
      {"40 MiB of [", std::string(size_t{40} << 20, '[')},
      {"nested 100,000 deep", std::string(100000, '[') + std::string(100000, ']')},
      {"wrong types", "{\"kind\": 5, \"seq\": \"x\", \"id\": [], \"name\": {}, \"algorithms\": 7, "
                      "\"details\": \"\", \"format\": true, \"end\": \"yes\"}\n"},
      {"NUL bytes", std::string("{\"kind\": \"check_started\0\", \"seq\": 1}\n\0\0\0", 41)},
  };
}

// Every file below `dir` with its size and content, to show nothing changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    // Lock files are rewritten by every reader that takes the lock.
    if (e.path().extension() == ".lock") continue;
    out[fs::relative(e.path(), dir).string()] = testing::ReadText(e.path());
  }
  return out;
}

class HostileFilesTest : public ArchiveCliTest {
 protected:
  // Runs the program with its address space capped at 1 GiB where the
  // sanitizers allow it (they reserve far more up front), and its peak
  // resident memory measured in every build.
  struct Bounded {
    testing::RunResult r;
    long peakKiB = 0;
  };
  Bounded Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    fs::path peak = files_.path() / "peak";
    std::vector<std::string> argv = {"/usr/bin/time", "-q", "-f", "%M", "-o", peak.string()};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    argv.insert(argv.end(), {"/bin/sh", "-c", "ulimit -v 1048576 && exec \"$0\" \"$@\""});
#endif
    argv.push_back(testing::BuiltProgram("tallyvane-cli").string());
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("APPDATA=" + appdata_.path().string());
    env.push_back("TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string());
    env.push_back("HOME=" + Path("home"));
    // Freed memory is reused at once rather than held back to catch misuse,
    // so the sanitizer builds measure what the program keeps.
    env.push_back("ASAN_OPTIONS=quarantine_size_mb=0");
    Bounded b;
    b.r = testing::Run(argv, {}, env);
    std::string text = testing::ReadText(peak);
    b.peakKiB = text.empty() ? 0 : std::stol(text.substr(text.find_last_of(' ') + 1));
    return b;
  }

  // The peak a plain run reaches, which hostile runs may exceed by less
  // than 64 MiB.
  long Baseline() {
    if (baseline_ == 0) baseline_ = Run({"archive", "list"}).peakKiB;
    return baseline_;
  }

  void ExpectBounded(const Bounded& b, const std::string& what) {
    EXPECT_LT(b.r.status, 128) << what << ": killed\n" << b.r.err;
    EXPECT_EQ(b.r.err.find("AddressSanitizer"), std::string::npos) << what << b.r.err;
    EXPECT_LT(b.peakKiB - Baseline(), 64 * 1024) << what << ": peak " << b.peakKiB << " KiB";
  }

  fs::path FolderDir(const std::string& id) const { return DataDir() / "archive/folders" / id; }

  long baseline_ = 0;
};

TEST_F(HostileFilesTest, ADamagedHistoryCostsOnlyItsLines) {
  std::string id = AddMasters();
  Add("Second", "masters/sub");
  const fs::path history = FolderDir(id) / "history.jsonl";
  const std::string valid = testing::ReadText(history);
  for (const Hostile& h : HostileFiles(valid)) {
    SCOPED_TRACE(h.name);
    testing::WriteText(history, h.content);
    auto before = Snapshot(DataDir());
    auto shown = Run({"archive", "history", "--folder", "Masters"});
    ExpectBounded(shown, "history");
    EXPECT_EQ(shown.r.status, 0) << shown.r.err;
    EXPECT_NE(shown.r.out.find("Line 1 of the history "), std::string::npos) << shown.r.out;
    auto list = Run({"archive", "list"});
    ExpectBounded(list, "list");
    EXPECT_EQ(list.r.status, 0) << list.r.err;
    EXPECT_NE(list.r.out.find("Masters"), std::string::npos) << list.r.out;
    EXPECT_NE(list.r.out.find("Second"), std::string::npos) << list.r.out;
    auto status = Run({"appliance", "status"});
    ExpectBounded(status, "status");
    EXPECT_EQ(status.r.status, 0) << status.r.err;
    EXPECT_NE(status.r.out.find("Archive: 2 watched folders"), std::string::npos) << status.r.out;
    EXPECT_EQ(Snapshot(DataDir()), before);
    // A check still runs; the damaged line stays as it was.
    auto check = Run({"archive", "check", "--all"});
    ExpectBounded(check, "check");
    EXPECT_EQ(check.r.status, 0) << check.r.out << check.r.err;
    EXPECT_EQ(testing::ReadText(history).substr(0, h.content.size()), h.content);
  }
}

TEST_F(HostileFilesTest, ADamagedSettingsFileHidesOnlyItsFolder) {
  std::string id = AddMasters();
  Add("Second", "masters/sub");
  const fs::path settings = FolderDir(id) / "folder.json";
  const std::string valid = testing::ReadText(settings);
  for (const Hostile& h : HostileFiles(valid)) {
    SCOPED_TRACE(h.name);
    testing::WriteText(settings, h.content);
    auto before = Snapshot(DataDir());
    auto list = Run({"archive", "list"});
    ExpectBounded(list, "list");
    EXPECT_EQ(list.r.status, 0) << list.r.err;
    EXPECT_NE(list.r.out.find("Second"), std::string::npos) << list.r.out;
    EXPECT_NE(list.r.out.find("Note: the settings of watched folder " + id + " cannot be read: "),
              std::string::npos)
        << list.r.out;
    auto status = Run({"appliance", "status"});
    ExpectBounded(status, "status");
    EXPECT_EQ(status.r.status, 0) << status.r.err;
    EXPECT_EQ(Snapshot(DataDir()), before);
    auto due = Run({"archive", "run-due"});
    ExpectBounded(due, "run-due");
    EXPECT_EQ(due.r.status, 0) << due.r.err;
    EXPECT_EQ(testing::ReadText(settings), h.content);
  }
}

TEST_F(HostileFilesTest, ADamagedBaselineIsADamagedRecordAndTheOthersAreChecked) {
  std::string id = AddMasters();
  Add("Second", "masters/sub");
  const fs::path baseline = FolderDir(id) / "baseline.jsonl";
  const std::string valid = testing::ReadText(baseline);
  for (const Hostile& h : HostileFiles(valid)) {
    SCOPED_TRACE(h.name);
    testing::WriteText(baseline, h.content);
    auto before = Snapshot(DataDir());
    auto list = Run({"archive", "list", "--json"});
    ExpectBounded(list, "list");
    EXPECT_EQ(list.r.status, 0) << list.r.err;
    EXPECT_NE(list.r.out.find("The stored record of this folder is damaged."), std::string::npos)
        << list.r.out;
    EXPECT_EQ(Snapshot(DataDir()), before);
    auto check = Run({"archive", "check", "--all"});
    ExpectBounded(check, "check");
    EXPECT_EQ(check.r.status, 1) << check.r.out << check.r.err;
    EXPECT_NE(check.r.out.find("Masters: "), std::string::npos) << check.r.out;
    EXPECT_NE(check.r.out.find("the stored record of this folder is damaged"), std::string::npos)
        << check.r.out;
    EXPECT_NE(check.r.out.find("Second: All 1 file"), std::string::npos)
        << check.r.out;
    EXPECT_EQ(testing::ReadText(baseline), h.content);
  }
}

TEST_F(HostileFilesTest, ADamagedFindingsFileCostsOnlyItsLines) {
  std::string id = AddMasters();
  Write("masters/new.mov", "new");
  ASSERT_EQ(Run({"archive", "check", "--folder", "Masters"}).r.status, 2);
  fs::path findings;
  for (const auto& e : fs::directory_iterator(FolderDir(id) / "checks")) findings = e.path();
  const std::string valid = testing::ReadText(findings);
  for (const Hostile& h : HostileFiles(valid)) {
    SCOPED_TRACE(h.name);
    testing::WriteText(findings, h.content + "\n" + valid);
    auto before = Snapshot(DataDir());
    auto shown = Run({"archive", "findings", "--folder", "Masters"});
    ExpectBounded(shown, "findings");
    EXPECT_EQ(shown.r.status, 0) << shown.r.err;
    EXPECT_NE(shown.r.out.find("new.mov  Not in the record yet."), std::string::npos)
        << shown.r.out;
    EXPECT_EQ(Snapshot(DataDir()), before);
  }
}

TEST_F(HostileFilesTest, DamagedCopySettingsAndPreferencesFallBackToTheDefaults) {
  const fs::path copy = DataDir() / "copy-settings.json";
  const fs::path prefs = DataDir() / "config.yaml";
  const std::string validCopy = "{\"algorithms\": [\"md5\"], \"writeMhl\": false}";
  for (const Hostile& h : HostileFiles(validCopy)) {
    for (const fs::path& file : {copy, prefs}) {
      SCOPED_TRACE(std::string(h.name) + " in " + file.filename().string());
      fs::remove(copy);
      fs::remove(prefs);
      testing::WriteText(file, h.content);
      auto before = Snapshot(DataDir());
      auto shown = Run({"config", "show"});
      ExpectBounded(shown, "config show");
      EXPECT_EQ(shown.r.status, 0) << shown.r.err;
      EXPECT_NE(shown.r.out.find("  Hash types: xxh64\n"), std::string::npos) << shown.r.out;
      EXPECT_NE(shown.r.out.find("  Studio name on reports: (not set)\n"), std::string::npos)
          << shown.r.out;
      EXPECT_EQ(Snapshot(DataDir()), before);
    }
  }
}

}  // namespace
}  // namespace tallyvane::cli
