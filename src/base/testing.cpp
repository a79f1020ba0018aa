/*
 * Test helpers: an environment variable that is restored on scope exit, a randomly named temporary
 * folder removed with everything in it, and file reads and writes that throw on failure. Run
 * spawns a program with piped stdin, stdout and stderr and collects its output and exit status.
 * Seeded random data and paths from build-time macros complete the set.
 */
#include "base/testing.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "base/random.h"

extern char** environ;

namespace tallyvane::testing {

// Remembers whether the variable existed and its old text, so the destructor can restore it. A
// null value unsets the variable.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// Restores the old value, or removes a variable that did not exist before.
ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  // The random suffix keeps concurrent tests from sharing a folder.
  path_ = base / ("tallyvane-test-" + base::RandomHex32());
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped, since permissions follows a link to its target. Only folders in the
    // tree are changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The error_code overloads keep the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

void WriteText(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path.string());
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

RunResult Run(const std::vector<std::string>& argv, std::string_view input,
              const std::vector<std::string>& env) {
  // A child that exits before reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the child, except those duplicated onto 0, 1 and 2.
  // Otherwise the child would hold its own stdin's write end and never see EOF.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> envs;
  // The child gets this process's environment followed by the extra entries.
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const auto& e : env) envs.push_back(e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  // posix_spawn uses argv[0] as a path, with no PATH search.
  int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes the child's ends so that reads see EOF once the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
  RunResult r;
  size_t written = 0;
  // Closing empty input at once gives the child EOF. The -1 makes poll ignore that entry.
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_count = 2;
  char buf[65536];
  // Output is drained while input is written, so a child that fills its output pipe before reading
  // all its input cannot stall the exchange.
  while (open_count > 0 || fds[2].fd >= 0) {
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds, 3, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so that a closed pipe is read once more, returns 0 and is closed.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        } else {
          (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A failed write, such as EPIPE after the child closed stdin, stops the input, because
      // SIGPIPE is ignored.
      if (n <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal death is reported as 128 plus the signal number, as shells do.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::vector<uint8_t> RandomData(size_t n, uint32_t seed) {
  // The same seed gives the same bytes on every run.
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(n);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

std::string RandomText(size_t n, uint32_t seed) {
  auto data = RandomData(n, seed);
  return std::string(data.begin(), data.end());
}

std::filesystem::path BuiltProgram(std::string_view name) {
  return std::filesystem::path(TALLYVANE_BINARY_DIR) / name;
}
std::filesystem::path TestdataDir() { return TALLYVANE_TESTDATA_DIR; }

}  // namespace tallyvane::testing
