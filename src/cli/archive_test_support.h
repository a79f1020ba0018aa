// Running the archive commands of the built tallyvane-cli from tests, with
// the archive store in a fresh data folder and a small folder to watch.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "platform/user_folders.h"

namespace tallyvane::cli {

class ArchiveCliTest : public CliTest {
 protected:
  void SetUp() override {
    // Three files, 14 bytes.
    Write("masters/A001.mov", "first");
    Write("masters/A002.mov", "second");
    Write("masters/sub/notes.txt", "abc");
  }

  std::filesystem::path DataDir() const { return data_.path(); }

  // Runs "archive" with `args`, the data folder set to DataDir().
  testing::RunResult Archive(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), "archive");
    env.push_back("TALLYVANE_APPLIANCE_DATA_DIR=" + DataDir().string());
    return Cli(args, {}, env);
  }

  // Watches "masters" under the name "Masters"; returns the folder id.
  std::string AddMasters() { return Add("Masters", "masters"); }
  std::string Add(const std::string& name, const std::string& rel) {
    auto r = Archive({"add", "--name", name, "--root", Path(rel), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("\"id\": \"");
    return at == std::string::npos ? std::string() : r.out.substr(at + 7, 16);
  }

  // The name the store records for who acted.
  static std::string User() { return platform::UserName(); }

 private:
  testing::TempDir data_;
};

}  // namespace tallyvane::cli
