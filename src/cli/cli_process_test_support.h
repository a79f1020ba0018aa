// Starting tallyvane-cli in the background from tests, so that a test can
// signal it, type into its console and wait for it with a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/testing.h"

extern char** environ;

namespace tallyvane::cli {

class BackgroundCli {
 public:
  // Starts the program with its output in files of `dir`; with `console` its
  // standard input is a new pseudo-terminal that Type() writes into.
  BackgroundCli(const std::vector<std::string>& args, const std::filesystem::path& dir,
                const std::filesystem::path& appdata, bool console)
      : out_(dir / "stdout"), err_(dir / "stderr") {
    std::string in_path = "/dev/null";
    if (console) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      grantpt(master_);
      unlockpt(master_);
      in_path = ptsname(master_);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {testing::BuiltProgram("tallyvane-cli").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.push_back("APPDATA=" + appdata.string());
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn(&pid_, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
  }
  ~BackgroundCli() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void Signal(int sig) { kill(pid_, sig); }
  void Type(const std::string& text) {
    [[maybe_unused]] ssize_t n = write(master_, text.data(), text.size());
  }
  std::string Out() const { return Read(out_); }
  std::string Err() const { return Read(err_); }

  // Waits until `done` holds for the output, up to `limit`.
  template <class Pred>
  bool WaitFor(Pred done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The exit status (128+signal when killed), or -1 when it did not end in time.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    WaitFor(
        [&] {
          int st = 0;
          if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
          status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        limit);
    return status_;
  }

 private:
  static std::string Read(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) ? testing::ReadText(p) : std::string();
  }
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = -1;
};

}  // namespace tallyvane::cli
