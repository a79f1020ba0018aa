// tallyvane-pagehost [--port N] [--dist DIR] [--systemctl PROGRAM] [--cli PATH]:
// serves the desktop page and its bridge to the real bindings on 127.0.0.1
// for browser tests. Prints "Listening on http://127.0.0.1:PORT/?token=TOKEN"
// and serves until SIGTERM or SIGINT, then shuts the bindings down as the
// window does. --systemctl runs PROGRAM in place of /usr/bin/systemctl for
// the archive timers and --cli names the command-line program their units
// start, so a test sees the timers written without the real systemd.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "pagehost/server.h"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: tallyvane-pagehost [--port N] [--dist DIR] [--systemctl PROGRAM] [--cli PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tallyvane::desktop::SettleDataFolder();
  tallyvane::pagehost::PageHost::Options options;
  options.dist = TALLYVANE_PAGE_DIST;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--port" || arg == "--dist" || arg == "--systemctl" || arg == "--cli") &&
        i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--dist") {
        options.dist = value;
        continue;
      }
      if (arg == "--systemctl" || arg == "--cli") {
        // Absolute, so neither the working folder of a timer nor PATH can
        // change which program is meant.
        if (value.empty()) return usage();
        std::error_code ec;
        auto path = std::filesystem::absolute(value, ec);
        if (ec) return usage();
        (arg == "--cli" ? options.cli : options.systemctl) = path;
        continue;
      }
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<int>(port);
    } else {
      return usage();
    }
  }

  // The signals are taken by one thread of ours, never by a server thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tallyvane::pagehost::PageHost host(options);
  auto port = host.Bind();
  if (!port) {
    std::fprintf(stderr, "Error: %s\n", port.error().Message().c_str());
    return 1;
  }
  std::printf("Listening on %s\n", host.url().c_str());
  std::fflush(stdout);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // The server waits for the calls it is answering before it stops: a
    // call over a slow card ends now, with the cancellation.
    host.bindings().CancelDirectCalls();
    host.Stop();
  });
  host.Serve();
  host.Stop();
  host.bindings().Shutdown();
  // Serve only returns once stopped by the signal, or on a failure of the
  // server, where the waiter is woken by a signal of our own.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}
