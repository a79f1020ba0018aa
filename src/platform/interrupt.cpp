#include "platform/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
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

// What the watcher's thread and its owner share. The owner does not wait for
// the thread when it ends: a command's last act would otherwise be waiting
// for a thread to be scheduled only to see it exit. So the thread keeps this
// alive and closes the pipe itself, once it has seen `ended`.
struct Shared {
  int fds[2] = {-1, -1};
  std::mutex mu;
  bool ended = false;                 // guarded by mu
  std::function<void()> on_interrupt;  // guarded by mu
};

void Watch(const std::shared_ptr<Shared>& shared) {
  const int read_fd = shared->fds[0];
  bool fired = false;
  while (true) {
    pollfd p{read_fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) continue;
    char buf[64];
    while (read(read_fd, buf, sizeof buf) > 0) {
    }
    // The callback runs under the lock, so the owner's end waits for a
    // callback already running and none starts after it.
    std::lock_guard lock(shared->mu);
    if (shared->ended) break;
    if (!fired) {
      fired = true;
      shared->on_interrupt();
    }
  }
  close(shared->fds[0]);
  close(shared->fds[1]);
}

}  // namespace

struct InterruptWatcher::Impl {
  std::shared_ptr<Shared> shared;
  struct sigaction previous[2]{};
};

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt, When when)
    : impl_(std::make_unique<Impl>()), on_interrupt_(std::move(on_interrupt)) {
  if (when == When::kNow) Start();
}

void InterruptWatcher::Start() {
  if (!on_interrupt_) return;
  auto shared = std::make_shared<Shared>();
  if (pipe2(shared->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  shared->on_interrupt = std::move(on_interrupt_);
  on_interrupt_ = nullptr;
  impl_->shared = shared;
  g_write_fd.store(shared->fds[1]);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &sa, &impl_->previous[i]);
  std::thread(Watch, std::move(shared)).detach();
}

InterruptWatcher::~InterruptWatcher() {
  if (!impl_->shared) return;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &impl_->previous[i], nullptr);
  g_write_fd.store(-1);
  std::function<void()> dropped;  // released here, on the owner's thread
  Shared& shared = *impl_->shared;
  std::lock_guard lock(shared.mu);
  shared.ended = true;
  dropped = std::move(shared.on_interrupt);
  // Written under the lock: the thread closes the pipe only after it took
  // the lock and saw `ended`, so this never lands in a reused descriptor.
  char wake = 0;
  [[maybe_unused]] ssize_t n = write(shared.fds[1], &wake, 1);
}

}  // namespace tallyvane::platform
