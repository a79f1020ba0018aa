// Raw connections to a server on 127.0.0.1 for the page host's tests: what
// a browser sends, and what a process that means to hold the server sends.
// Every read gives up after 30 seconds unless told otherwise, so a fault
// fails a test instead of hanging it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tallyvane::pagehost::testing {

class RawClient {
 public:
  // Connects from `from` (another loopback address: 127.0.0.0/8 is all
  // loopback), or from 127.0.0.1 when it is 0.
  explicit RawClient(int port, uint32_t from = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from != 0) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(from);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        ADD_FAILURE() << "cannot bind to " << std::hex << from << ": " << std::dec << errno;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SetPatience(std::chrono::seconds(30));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port << ": " << errno;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient() { ::close(fd_); }

  // How long each read waits before it gives up.
  void SetPatience(std::chrono::milliseconds wait) {
    timeval guard{static_cast<time_t>(wait.count() / 1000),
                  static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }

  bool Send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads until `until` has arrived (all of it read so far is answered) or
  // the connection ends.
  std::string ReadUntil(std::string_view until) {
    while (received_.find(until) == std::string::npos) {
      if (!readSome()) break;
    }
    std::string all = std::move(received_);
    received_.clear();
    return all;
  }

  // Reads to the end of the connection: true when the server closed it.
  bool ReadsToEnd() {
    for (;;) {
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;  // the guard ran out
    }
  }

  // Whether the server has closed the connection, without waiting.
  bool ClosedNow() {
    char c;
    ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  bool readSome() {
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    received_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  std::string received_;
};

// Polls until `done` holds or 30 seconds have passed: a guard against a
// hang, never a measure of speed. Answers whether it held.
template <class Done>
bool Eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The threads of this process that are not on their way out, all of them
// at one moment: the end of the listing of /proc/self/task.
//
// A thread already joined stays in the kernel's count of threads until the
// kernel has finished removing it, which on a busy machine can be after its
// joiner has started the next one: counted, it would be one the program no
// longer has. From the moment it began to exit it carries PF_EXITING in its
// flags, for good.
//
// The listing is read whole before any thread is looked at. The kernel may
// hand it over in parts (it ends a part early when the thread it has just
// listed goes), and a thread seen to run while one part was read may have
// ended, and its successor started and been listed in the next part, before
// the listing was over: counted as each part comes, the two would be
// counted as running at once. Read whole first, every thread counted was
// listed by the listing's end and had not begun to exit when looked at
// later, so it was running at that end, beside every other counted.
inline size_t Threads() {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  std::vector<std::filesystem::path> listed;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec))
    listed.push_back(it->path() / "stat");
  size_t n = 0;
  for (const std::filesystem::path& path : listed) {
    std::ifstream stat(path);
    std::string line;
    // Gone meanwhile: not counted.
    if (!std::getline(stat, line)) continue;
    // The name, in parentheses, may hold anything; the fields after it are
    // the state, five numbers, then the flags.
    const size_t name = line.rfind(')');
    if (name == std::string::npos) continue;
    std::istringstream fields(line.substr(name + 1));
    std::string state;
    long skipped = 0;
    unsigned long flags = 0;
    fields >> state;
    for (int i = 0; i < 5; ++i) fields >> skipped;
    if (fields >> flags && (flags & kExiting) == 0) ++n;
  }
  return n;
}

// The most threads this process has had at once since it was made, taken
// again and again on a thread of its own (counted too) until Stop.
class ThreadPeak {
 public:
  ThreadPeak()
      : sampler_([this] {
          while (!stop_.load()) {
            peak_.store(std::max(peak_.load(), Threads()));
            std::this_thread::yield();
          }
        }) {}
  ThreadPeak(const ThreadPeak&) = delete;
  ThreadPeak& operator=(const ThreadPeak&) = delete;
  ~ThreadPeak() { Stop(); }

  size_t Stop() {
    stop_ = true;
    if (sampler_.joinable()) sampler_.join();
    return peak_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> peak_{0};
  std::thread sampler_;
};

// The threads Flood opens its connections from, four addresses each.
inline constexpr uint32_t kFloodThreads = 4;

// Silent connections to port from 127.0.0.2 to 127.0.0.17, perAddress from
// each, opened by kFloodThreads threads at once; all are open on return.
inline std::vector<std::unique_ptr<RawClient>> Flood(int port, size_t perAddress) {
  std::vector<std::vector<std::unique_ptr<RawClient>>> held(kFloodThreads);
  {
    std::vector<std::jthread> threads;
    for (uint32_t t = 0; t < kFloodThreads; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = 0; i < perAddress; ++i) {
          for (uint32_t address = 0x7f000002 + 4u * t; address < 0x7f000006 + 4u * t; ++address)
            held[t].push_back(std::make_unique<RawClient>(port, address));
        }
      });
    }
  }
  std::vector<std::unique_ptr<RawClient>> all;
  for (auto& ofThread : held)
    for (auto& c : ofThread) all.push_back(std::move(c));
  return all;
}

// "GET PATH" of a browser on 127.0.0.1:PORT.
inline std::string GetRequest(int port, std::string_view path, std::string_view headers = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\n" + std::string(headers) + "\r\n";
}

}  // namespace tallyvane::pagehost::testing
