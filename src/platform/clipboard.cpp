/*
 * Writes text to the desktop clipboard by starting wl-copy, xclip and xsel in turn through
 * posix_spawnp, each with the text piped to its standard input, until one exits with status 0. A
 * program that is not found is skipped without a word; every other failure is gathered into one
 * message.
 */
#include "platform/clipboard.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace tallyvane::platform {
namespace {

extern "C" char** environ;

struct Candidate {
  std::vector<const char*> argv;
};

// Tried in this order; each argv ends in nullptr, as posix_spawnp needs.
const Candidate kCandidates[] = {
    {{"wl-copy", nullptr}},
    {{"xclip", "-selection", "clipboard", nullptr}},
    {{"xsel", "--clipboard", "--input", nullptr}},
};

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Runs one program; ENOENT in the result means it is not installed.
base::Status RunWithInput(const Candidate& c, std::string_view text) {
  int in[2];
  // O_CLOEXEC keeps both ends out of the child, while the dup2 action still gives it the read end
  // as standard input. The write end must not reach the child, or it would never see end of input.
  if (pipe2(in, O_CLOEXEC) != 0) return base::Fail(base::SystemError(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  // The clipboard programs keep serving the selection in the background; they
  // must not hold our output streams open after we are gone.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc =
      posix_spawnp(&pid, c.argv[0], &fa, nullptr, const_cast<char* const*>(c.argv.data()), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Our copy of the read end is closed so that, if the child exits early, writes fail instead of
  // blocking once the pipe is full.
  close(in[0]);
  if (rc != 0) {
    close(in[1]);
    return base::Fail(base::SystemError(rc).SetErrno(rc));
  }
  // A program that quits before reading must not kill us with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  bool written = WriteAll(in[1], text);
  close(in[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Success needs both a zero exit status and the whole text written.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && written) return {};
  if (WIFEXITED(status)) {
    return base::Fail(fmt::format("{} exited with status {}", c.argv[0], WEXITSTATUS(status)));
  }
  return base::Fail(fmt::format("{} was stopped by signal {}", c.argv[0], WTERMSIG(status)));
}

}  // namespace

base::Status WriteClipboard(std::string_view text) {
  std::string failures;
  for (const Candidate& c : kCandidates) {
    base::Status st = RunWithInput(c, text);
    if (st) return {};
    if (st.error().Errno() == ENOENT) continue;
    if (!failures.empty()) failures += "; ";
    failures += st.error().Message();
  }
  if (failures.empty()) return base::Fail("no clipboard program found (wl-copy, xclip or xsel)");
  return base::Fail(failures);
}

}  // namespace tallyvane::platform
