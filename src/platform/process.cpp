#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

extern "C" char** environ;

namespace tallyvane::platform {

int64_t ProcessID() { return static_cast<int64_t>(getpid()); }

void ReleaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void RaiseOpenFileLimit(uint64_t wanted) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
  // A lower limit only makes a wide copy fail later with its own error.
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

uint64_t OpenFileLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur;
}

void OccupyClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one: the lower
    // ones are open by now.
    const int flags = (fd == 2 ? O_WRONLY : O_RDONLY) | O_CLOEXEC;
    int got = open("/dev/null", flags);
    if (got < 0) continue;  // no /dev/null: nothing better to put there
    if (got != fd) {
      (void)dup3(got, fd, 0);  // where it fails, the number stays free as it was
      (void)close(got);        // a copy of /dev/null; nothing to hear from its close
    } else {
      // The standard descriptors stay open in programs this one starts.
      (void)fcntl(fd, F_SETFD, 0);  // where it fails, a started program finds it closed, as we did
    }
  }
}

base::Status StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::Fail("no program to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    return base::Fail(base::Error(argv[0] + " could not be started: " +
                                  std::error_code(rc, std::generic_category()).message()));
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

base::Result<std::filesystem::path> ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Fail(base::MakePathError("readlink", "/proc/self/exe", ec.value()));
  return p;
}

// Read with plain system calls: every start-up asks for it, and a file
// stream would set up its buffer and locale for one small read.
std::vector<std::string> CommandLine() {
  std::string all;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      all.append(buf, static_cast<size_t>(n));
    }
    close(fd);
  }
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace tallyvane::platform
