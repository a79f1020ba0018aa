// Running the command tree inside the test process with the archive hooks
// replaced by fakes, its standard output and error captured from their
// file descriptors.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/store.h"
#include "base/testing.h"
#include "cli/archive_command.h"
#include "cli/launcher.h"

namespace tallyvane::cli {

class InProcessArchive {
 public:
  // The store opens in `storeDir`; the other hooks keep their defaults
  // until a test replaces them through Hooks().
  explicit InProcessArchive(const std::filesystem::path& storeDir) : saved_(archiveHooks()) {
    archiveHooks().openStore = [storeDir](archive::Options options) {
      return archive::Store::Open(storeDir.string(), std::move(options));
    };
  }
  ~InProcessArchive() { archiveHooks() = saved_; }
  InProcessArchive(const InProcessArchive&) = delete;
  InProcessArchive& operator=(const InProcessArchive&) = delete;

  ArchiveHooks& Hooks() { return archiveHooks(); }

  // Runs "archive" with `args` as the program would and returns its status
  // and output.
  testing::RunResult Archive(std::vector<std::string> args) {
    args.insert(args.begin(), "archive");
    return Run(args);
  }
  testing::RunResult Run(const std::vector<std::string>& args) {
    testing::RunResult r;
    std::fflush(stdout);
    std::fflush(stderr);
    int out = Redirect(1, dir_ / "out");
    int err = Redirect(2, dir_ / "err");
    r.status = launchCLI(args);
    std::fflush(stdout);
    std::fflush(stderr);
    Restore(1, out);
    Restore(2, err);
    r.out = testing::ReadText(dir_ / "out");
    r.err = testing::ReadText(dir_ / "err");
    return r;
  }

 private:
  static int Redirect(int fd, const std::filesystem::path& file) {
    int saved = dup(fd);
    int f = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(f, fd);
    close(f);
    return saved;
  }
  static void Restore(int fd, int saved) {
    dup2(saved, fd);
    close(saved);
  }

  ArchiveHooks saved_;
  testing::TempDir dir_;
};

}  // namespace tallyvane::cli
