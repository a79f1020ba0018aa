// The page host's HTTP server: the built page's files, the bridge call and
// the event stream, on 127.0.0.1 only. Every request must name this host
// (Host, and Origin when sent) and every bridge request must carry the
// per-run token, so no other web page in a browser can reach the bridge;
// a request that fails either is refused on its headers alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "desktop/bindings.h"
#include "desktop/dispatcher.h"
#include "pagehost/recorder.h"

namespace tallyvane::pagehost {

class HostServer;

class PageHost {
 public:
  struct Options {
    std::filesystem::path dist;  // the built page
    int port = 0;                // 0: any free port
    // Stand-ins for the facade, so a test can see timers written without
    // reaching the real systemd: a program run in systemctl's place, and the
    // command-line program the timers start. Empty: the facade's own.
    std::filesystem::path systemctl;
    std::filesystem::path cli;
    // How long one request may take from its first byte to its last; zero:
    // the server's own deadline. A test that sends the largest calls on a
    // machine of any speed gives them longer.
    std::chrono::milliseconds requestDeadline{0};
  };
  explicit PageHost(Options options);
  ~PageHost();

  // Binds 127.0.0.1 and answers the port.
  [[nodiscard]] base::Result<int> Bind();
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:PORT/?token=TOKEN".
  std::string url() const;
  // Serves until Stop.
  void Serve();
  // Ends the event streams and the server; safe from any thread.
  void Stop();

  desktop::DesktopBindings& bindings() { return *bindings_; }
  const desktop::Dispatcher& dispatcher() const { return *dispatcher_; }

 private:
  struct Subscriber {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> events;
    bool ended = false;  // given way to a newer stream
  };
  void emit(const std::string& name, const std::string& json);
  bool hostAllowed(const std::string& host) const;
  bool originAllowed(const std::string& origin) const;
  void routes();

  Options options_;
  std::string token_;
  int port_ = 0;
  Recorder recorder_;
  std::shared_ptr<desktop::DesktopBindings> bindings_;
  std::unique_ptr<desktop::Dispatcher> dispatcher_;
  std::unique_ptr<HostServer> server_;
  std::atomic<bool> stopping_{false};
  std::mutex subsMu_;
  std::list<std::shared_ptr<Subscriber>> subs_;
};

// Equal texts, compared in time independent of where they differ.
bool SameToken(std::string_view a, std::string_view b);

}  // namespace tallyvane::pagehost
