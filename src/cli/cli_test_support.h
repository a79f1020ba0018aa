// Running the built tallyvane-cli from tests, as a user would, with its
// settings and log kept in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/testing.h"

namespace tallyvane::cli {

class CliTest : public ::testing::Test {
 protected:
  // Runs the program with `args`; APPDATA points at a fresh folder and each
  // "NAME=value" of `env` replaces that variable for the run.
  testing::RunResult Cli(const std::vector<std::string>& args, std::string_view input = {},
                         std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    env.insert(env.begin(), "APPDATA=" + appdata_.path().string());
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const std::string& e : env) {
      std::string name = e.substr(0, e.find('='));
      const char* old = std::getenv(name.c_str());
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), e.substr(name.size() + 1).c_str(), 1);
    }
    testing::RunResult r = testing::Run(argv, input);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    return r;
  }

  // The output of an independent tool, for cross-checks.
  static std::string Tool(const std::vector<std::string>& argv) { return testing::Run(argv).out; }

  std::string Path(std::string_view rel) const { return (files_ / rel).string(); }
  void Write(std::string_view rel, std::string_view content) {
    testing::WriteText(files_ / rel, content);
  }

  // The program Cli runs: the one built, unless a test runs a copy of it.
  std::string program_ = testing::BuiltProgram("tallyvane-cli").string();
  testing::TempDir appdata_;
  testing::TempDir files_;
};

}  // namespace tallyvane::cli
