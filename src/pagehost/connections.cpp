#include "pagehost/connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace tallyvane::pagehost {

namespace {

using Clock = std::chrono::steady_clock;

// The library hands each accepted connection to its task queue; this one
// runs it at once on the accepting thread, where the connection is admitted
// or closed before a thread of its own is started.
class InlineQueue : public httplib::TaskQueue {
 public:
  explicit InlineQueue(std::function<void()> shutdown) : shutdown_(std::move(shutdown)) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { shutdown_(); }

 private:
  std::function<void()> shutdown_;
};

bool addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    if (!inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return false;
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    if (!inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return false;
    port = ntohs(in6.sin6_port);
  } else {
    return false;
  }
  ip = text;
  return true;
}

std::string peerAddress(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  std::string ip;
  int port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || !addressOf(addr, ip, port))
    return {};
  return ip;
}

// Waits until fd is ready for `events` or the time is up.
bool waitFor(int fd, short events, Clock::time_point until) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// The library's socket stream with a deadline for the whole request rather
// than for each read, so a sender of a byte now and then cannot hold its
// connection for ever.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int fd, std::chrono::microseconds writeTimeout)
      : fd_(fd), writeTimeout_(writeTimeout) {}

  // Waits up to `idle` for a request to begin; its deadline starts then.
  bool WaitForRequest(std::chrono::milliseconds idle, std::chrono::milliseconds request) {
    if (pos_ == end_ && !waitFor(fd_, POLLIN, Clock::now() + idle)) return false;
    deadline_ = Clock::now() + request;
    return true;
  }

  // Whether a request ran out of time; the connection then ends, or the
  // rest of it would be read as the next request.
  bool expired() const { return expired_; }

  bool is_readable() const override { return pos_ < end_ || waitUntilDeadline(); }

  bool is_writable() const override { return waitFor(fd_, POLLOUT, Clock::now() + writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == end_) {
      if (!waitUntilDeadline()) return -1;
      ssize_t n;
      do n = recv(fd_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      pos_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, end_ - pos_);
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
  }

  socket_t socket() const override { return fd_; }

 private:
  bool waitUntilDeadline() const {
    if (waitFor(fd_, POLLIN, deadline_)) return true;
    expired_ = Clock::now() >= deadline_;
    return false;
  }

  int fd_;
  std::chrono::microseconds writeTimeout_;
  Clock::time_point deadline_;
  mutable bool expired_ = false;
  char buffer_[4096];
  size_t pos_ = 0;
  size_t end_ = 0;
};

// After a refusal the rest of what the client sent is read and dropped for
// a moment before the connection closes: closed with bytes unread, the
// socket would be reset, and the client could lose the answer with it.
void dropTheRest(int fd) {
  constexpr size_t kMost = 1u << 20;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  size_t dropped = 0;
  char buf[4096];
  while (dropped < kMost && waitFor(fd, POLLIN, until)) {
    ssize_t n;
    do n = recv(fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return;
    dropped += static_cast<size_t>(n);
  }
}

}  // namespace

thread_local HostServer::Connection* HostServer::current_ = nullptr;

HostServer::HostServer(ConnectionLimits limits) : limits_(limits) {
  set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return sort(req, res); });
  // A request that announces its body is sorted before the body is asked
  // for; a refused one is answered instead.
  set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    return sort(req, res) == HandlerResponse::Handled ? res.status : 100;
  });
  new_task_queue = [this] { return new InlineQueue([this] { joinAll(); }); };
  set_keep_alive_timeout(
      std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count()));
}

HostServer::~HostServer() = default;

void HostServer::SetGate(RequestGate gate) { gate_ = std::move(gate); }

int HostServer::Listen(const std::string& host, int port) {
  if (port == 0) {
    port = bind_to_any_port(host);
  } else if (!bind_to_port(host, port)) {
    port = -1;
  }
  // The library listens with a queue of five: a burst of connections, a
  // few browser tabs opening at once, would leave the next ones to knock
  // again a second later.
  if (port > 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return port;
}

void HostServer::Close() {
  stop();
  std::lock_guard lock(mu_);
  closing_ = true;
  // Reading ends on every connection; writing does not, so an answer
  // being written still reaches its caller.
  for (Connection* c : connections_) {
    if (c->state == Connection::State::Waiting) c->state = Connection::State::Ended;
    ::shutdown(c->fd, SHUT_RD);
  }
}

size_t HostServer::Waiting() {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(std::ranges::count_if(
      connections_, [](const Connection* c) { return c->state == Connection::State::Waiting; }));
}

bool HostServer::admit(Connection& c) {
  using State = Connection::State;
  std::lock_guard lock(mu_);
  if (closing_) return false;
  auto live = [](const Connection* o) { return o->state != State::Ended; };
  auto ofClient = [&](const Connection* o) {
    return live(o) && o->state != State::Streaming && o->client == c.client;
  };
  // The longest waiting of those `among` that may give way.
  auto oldest = [&](auto among, const Connection* besides) {
    Connection* found = nullptr;
    for (Connection* o : connections_) {
      if (o == besides || !among(o)) continue;
      if (o->state != State::Waiting && o->state != State::Open) continue;
      if (!found || o->since < found->since) found = o;
    }
    return found;
  };
  Connection* forClient = nullptr;
  if (static_cast<size_t>(std::ranges::count_if(connections_, ofClient)) >= limits_.perClient) {
    forClient = oldest(ofClient, nullptr);
    if (!forClient) return false;
  }
  size_t held = static_cast<size_t>(std::ranges::count_if(connections_, live));
  if (forClient) --held;
  Connection* forAll = nullptr;
  if (held >= limits_.total) {
    forAll = oldest(live, forClient);
    if (!forAll) return false;
  }
  for (Connection* o : {forClient, forAll}) {
    if (!o) continue;
    // Its thread sees the end of the connection and closes it; the socket
    // stays open until that thread has left the list, under this lock.
    o->state = State::Ended;
    ::shutdown(o->fd, SHUT_RDWR);
  }
  c.since = Clock::now();
  connections_.push_back(&c);
  return true;
}

httplib::Server::HandlerResponse HostServer::sort(const httplib::Request& req,
                                                  httplib::Response& res) {
  using State = Connection::State;
  const RequestKind kind = gate_ ? gate_(req, res) : RequestKind::Call;
  Connection* c = current_;
  if (kind == RequestKind::Refused) {
    if (c) c->closeAfterAnswer = true;
    res.set_header("Connection", "close");
    return HandlerResponse::Handled;
  }
  if (!c) return HandlerResponse::Unhandled;
  const State state = kind == RequestKind::Open   ? State::Open
                      : kind == RequestKind::Call ? State::Busy
                                                  : State::Streaming;
  if (!setState(*c, state)) {
    // Ended to make room, or the server is closing: nothing is answered.
    c->closeAfterAnswer = true;
    res.status = 503;
    return HandlerResponse::Handled;
  }
  return HandlerResponse::Unhandled;
}

bool HostServer::setState(Connection& c, Connection::State state) {
  std::lock_guard lock(mu_);
  if (c.state == Connection::State::Ended) return false;
  if (closing_ && state == Connection::State::Waiting) {
    c.state = Connection::State::Ended;
    return false;
  }
  c.state = state;
  c.since = Clock::now();
  return true;
}

void HostServer::leave(Connection& c) {
  std::lock_guard lock(mu_);
  connections_.remove(&c);
}

bool HostServer::process_and_close_socket(socket_t sock) {
  waitForRoom();
  auto c = std::make_unique<Connection>(sock, peerAddress(sock));
  if (!admit(*c)) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }
  // No thread to be had: served here, which holds up accepting the next
  // connection but never leaves this one without an end.
  if (!startThread(c)) serve(*c);
  return true;
}

void HostServer::waitForRoom() {
  // While too many threads of ended connections are still on their way
  // out, the next connections wait in the listening socket's queue, not in
  // threads. A thread that has named itself finished is still running its
  // last steps until it is joined, so it keeps its room until then: counted
  // as gone at once, it would stand beside its successor for a moment, one
  // over.
  for (;;) {
    reap();
    std::unique_lock lock(threadsMu_);
    if (threads_.size() < limits_.total + limits_.ending) return;
    threadEnded_.wait(lock, [&] { return !finished_.empty(); });
  }
}

bool HostServer::startThread(std::unique_ptr<Connection>& c) {
  try {
    std::lock_guard lock(threadsMu_);
    // The thread owns the connection from its first step, and names itself
    // finished as its last; until it is there, the connection stays with
    // the caller.
    std::thread t([this, raw = c.get()] {
      std::unique_ptr<Connection> own(raw);
      serve(*own);
      own.reset();
      std::lock_guard lock(threadsMu_);
      finished_.push_back(std::this_thread::get_id());
      threadEnded_.notify_one();
    });
    c.release();
    const std::thread::id id = t.get_id();
    threads_.emplace(id, std::move(t));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void HostServer::serve(Connection& c) {
  current_ = &c;
  DeadlineStream stream(c.fd, std::chrono::seconds(write_timeout_sec_) +
                                  std::chrono::microseconds(write_timeout_usec_));
  // As the library does: a connection answers a few requests, then closes.
  // Until the gate has sorted a request the connection stays waiting, so
  // one that never sends the rest of its headers can still give way.
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!setState(c, Connection::State::Waiting) ||
        !stream.WaitForRequest(limits_.idle, limits_.request))
      break;
    bool closed = false;
    bool ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed || stream.expired() || c.closeAfterAnswer) break;
  }
  current_ = nullptr;
  if (c.closeAfterAnswer && setState(c, Connection::State::Waiting)) {
    ::shutdown(c.fd, SHUT_WR);
    dropTheRest(c.fd);
  }
  leave(c);
  ::shutdown(c.fd, SHUT_RDWR);
  ::close(c.fd);
}

void HostServer::reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(threadsMu_);
    for (std::thread::id id : finished_) {
      auto node = threads_.extract(id);
      if (!node.empty()) done.push_back(std::move(node.mapped()));
    }
    finished_.clear();
  }
  // Each has named itself as its last act: the joins wait only for it to
  // return.
  for (std::thread& t : done) t.join();
}

void HostServer::joinAll() {
  std::unordered_map<std::thread::id, std::thread> all;
  {
    std::lock_guard lock(threadsMu_);
    all.swap(threads_);
  }
  for (auto& [id, t] : all) t.join();
  // Only now: a thread joined here may have named itself after the swap,
  // and its id may be another thread's later.
  std::lock_guard lock(threadsMu_);
  finished_.clear();
}

}  // namespace tallyvane::pagehost
