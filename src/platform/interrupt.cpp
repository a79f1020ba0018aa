#include "platform/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace tallyvane::platform {
namespace {

// The handler may only do async-signal-safe work, so it writes one byte into
// a pipe that the watcher thread reads.
std::atomic<int> g_write_fd{-1};

void OnSignal(int) {
  int saved = errno;
  int fd = g_write_fd.load();
  if (fd >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(fd, &b, 1);
  }
  errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

}  // namespace

struct InterruptWatcher::Impl {
  int fds[2] = {-1, -1};
  struct sigaction previous[2]{};
  std::jthread thread;
};

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt)
    : impl_(std::make_unique<Impl>()) {
  if (pipe2(impl_->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_write_fd.store(impl_->fds[1]);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &sa, &impl_->previous[i]);
  int read_fd = impl_->fds[0];
  impl_->thread = std::jthread([read_fd, cb = std::move(on_interrupt)](std::stop_token stop) {
    bool fired = false;
    while (!stop.stop_requested()) {
      // No time-out: the destructor wakes the thread through the same pipe,
      // so a command ends without waiting for a poll to run out.
      pollfd p{read_fd, POLLIN, 0};
      if (poll(&p, 1, -1) <= 0) continue;
      char buf[64];
      while (read(read_fd, buf, sizeof buf) > 0) {
      }
      if (stop.stop_requested()) break;
      if (!fired) {
        fired = true;
        cb();
      }
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  if (impl_->fds[0] < 0) return;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &impl_->previous[i], nullptr);
  g_write_fd.store(-1);
  impl_->thread.request_stop();
  char wake = 0;
  [[maybe_unused]] ssize_t n = write(impl_->fds[1], &wake, 1);
  impl_->thread.join();
  close(impl_->fds[0]);
  close(impl_->fds[1]);
}

}  // namespace tallyvane::platform
