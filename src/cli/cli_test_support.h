// Running the built tallyvane-cli from tests, as a user would, with its
// settings and log kept in a temporary folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing.h"

namespace tallyvane::cli {

class CliTest : public ::testing::Test {
 protected:
  // Runs the program with `args`; APPDATA points at a fresh folder.
  testing::RunResult Cli(const std::vector<std::string>& args, std::string_view input = {},
                         std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {testing::BuiltProgram("tallyvane-cli").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("APPDATA=" + appdata_.path().string());
    return testing::Run(argv, input, env);
  }

  // The output of an independent tool, for cross-checks.
  static std::string Tool(const std::vector<std::string>& argv) {
    return testing::Run(argv).out;
  }

  std::string Path(std::string_view rel) const { return (files_ / rel).string(); }
  void Write(std::string_view rel, std::string_view content) { testing::WriteText(files_ / rel, content); }

  testing::TempDir appdata_;
  testing::TempDir files_;
};

}  // namespace tallyvane::cli
