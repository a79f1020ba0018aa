#include "pagehost/connections.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pagehost/test_support.h"

namespace tallyvane::pagehost {
namespace {

using testing::Eventually;
using testing::Flood;
using testing::kFloodThreads;
using testing::GetRequest;
using testing::RawClient;
using testing::ThreadPeak;
using testing::Threads;
using namespace std::chrono_literals;

// A HostServer on a free port of 127.0.0.1: GET /ok answers at once, GET
// /hold only once Release is called.
class Serving {
 public:
  explicit Serving(ConnectionLimits limits, RequestGate gate = {}) : server_(limits) {
    server_.SetGate(std::move(gate));
    server_.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    server_.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      ++holding_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
      res.set_content("held", "text/plain");
    });
    port_ = server_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Serving() {
    Release();
    server_.Close();
    thread_.join();
  }
  int port() const { return port_; }
  HostServer& server() { return server_; }
  // Whether `n` requests are held by /hold; gives up after 30 seconds.
  bool WaitHolding(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return holding_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  HostServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  int holding_ = 0;
  bool released_ = false;
};

bool Answered(RawClient& c, int port, std::string_view path, std::string_view want) {
  if (!c.Send(GetRequest(port, path))) return false;
  std::string got = c.ReadUntil(want);
  return got.starts_with("HTTP/1.1 200 OK\r\n") && got.ends_with(want);
}

TEST(HostServer, AnswersWhileConnectionsAreHeldByOthers) {
  Serving s({});
  std::vector<std::unique_ptr<RawClient>> held;
  // Silent, sent half a request line, sent headers without their end, and
  // held by a handler that does not return: none of them is in the way.
  for (std::string_view start : {"", "GET /o", "GET /ok HTTP/1.1\r\nHost: a\r\nX-Slow: 1"}) {
    for (int i = 0; i < 8; ++i) {
      held.push_back(std::make_unique<RawClient>(s.port()));
      ASSERT_TRUE(held.back()->Send(start));
    }
  }
  for (int i = 0; i < 8; ++i) {
    held.push_back(std::make_unique<RawClient>(s.port()));
    ASSERT_TRUE(held.back()->Send(GetRequest(s.port(), "/hold")));
  }
  ASSERT_TRUE(s.WaitHolding(8));
  for (int i = 0; i < 3; ++i) {
    RawClient c(s.port());
    EXPECT_TRUE(Answered(c, s.port(), "/ok", "ok")) << i;
  }
  s.Release();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(held[24 + i]->ReadUntil("held").substr(0, 15), "HTTP/1.1 200 OK");
}

TEST(HostServer, ARequestSentByteByByteEndsAtItsDeadline) {
  // Every byte comes well within any reasonable wait for the next one; only
  // a deadline for the whole request ends it.
  Serving s({.idle = 30s, .request = 300ms});
  RawClient slow(s.port());
  std::string request = GetRequest(s.port(), "/ok", "X-Pad: " + std::string(400, 'a') + "\r\n");
  bool closed = false;
  for (size_t i = 0; i < request.size() && !closed; ++i) {
    if (!slow.Send(request.substr(i, 1))) break;
    std::this_thread::sleep_for(20ms);
    closed = slow.ClosedNow();
  }
  EXPECT_TRUE(closed || slow.ReadsToEnd());
  // A whole request in time on another connection is answered.
  RawClient quick(s.port());
  EXPECT_TRUE(Answered(quick, s.port(), "/ok", "ok"));
}

// Whether the server comes to have `n` connections waiting; gives up after
// 30 seconds. A connection waits again only once its thread has come round
// after the answer, which on a busy machine may be after its client has
// read the answer and the next connection has been answered too: without
// this wait, the one that has waited longest would be the machine's choice.
bool EventuallyWaiting(Serving& s, size_t n) {
  return Eventually([&] { return s.server().Waiting() == n; });
}

TEST(HostServer, AClientAtItsLimitGivesUpItsLongestWaitingConnection) {
  Serving s({.perClient = 3, .idle = 60s, .request = 60s});
  RawClient first(s.port());
  ASSERT_TRUE(Answered(first, s.port(), "/ok", "ok"));
  ASSERT_TRUE(EventuallyWaiting(s, 1));
  RawClient second(s.port());
  ASSERT_TRUE(Answered(second, s.port(), "/ok", "ok"));
  ASSERT_TRUE(EventuallyWaiting(s, 2));
  RawClient busy(s.port());
  ASSERT_TRUE(busy.Send(GetRequest(s.port(), "/hold")));
  ASSERT_TRUE(s.WaitHolding(1));

  RawClient third(s.port());
  EXPECT_TRUE(Answered(third, s.port(), "/ok", "ok"));
  EXPECT_TRUE(first.ReadsToEnd());
  EXPECT_FALSE(second.ClosedNow());
  ASSERT_TRUE(EventuallyWaiting(s, 2));  // second and third

  RawClient fourth(s.port());
  EXPECT_TRUE(Answered(fourth, s.port(), "/ok", "ok"));
  EXPECT_TRUE(second.ReadsToEnd());
  s.Release();
  EXPECT_TRUE(busy.ReadUntil("held").ends_with("held"));
}

TEST(HostServer, AClientWhoseConnectionsAreAllBusyIsRefusedAnother) {
  Serving s({.perClient = 2, .idle = 60s, .request = 60s});
  RawClient a(s.port()), b(s.port());
  ASSERT_TRUE(a.Send(GetRequest(s.port(), "/hold")));
  ASSERT_TRUE(b.Send(GetRequest(s.port(), "/hold")));
  ASSERT_TRUE(s.WaitHolding(2));
  RawClient refused(s.port());
  refused.Send(GetRequest(s.port(), "/ok"));
  EXPECT_EQ(refused.ReadUntil("ok"), "");
  s.Release();
  EXPECT_TRUE(a.ReadUntil("held").ends_with("held"));
  EXPECT_TRUE(b.ReadUntil("held").ends_with("held"));
  // With its answers written, both wait again, and a new one takes a place.
  ASSERT_TRUE(EventuallyWaiting(s, 2));
  RawClient again(s.port());
  EXPECT_TRUE(Answered(again, s.port(), "/ok", "ok"));
}

TEST(HostServer, CloseEndsConnectionsWaitingForARequestOrTheRestOfOne) {
  auto s = std::make_unique<Serving>(ConnectionLimits{.idle = 60s, .request = 60s});
  RawClient idle(s->port());
  ASSERT_TRUE(Answered(idle, s->port(), "/ok", "ok"));
  RawClient half(s->port());
  ASSERT_TRUE(half.Send("GET /ok HTTP/1.1\r\nHo"));
  std::thread closer([&] { s.reset(); });
  EXPECT_TRUE(idle.ReadsToEnd());
  EXPECT_TRUE(half.ReadsToEnd());
  closer.join();
}

// Sorts by the path: /refuse is refused, /open needs no token, /stream is
// a stream, anything else a call.
RequestKind ByPath(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/refuse") {
    res.status = 403;
    res.set_content("no", "text/plain");
    return RequestKind::Refused;
  }
  if (req.path == "/open") return RequestKind::Open;
  if (req.path == "/stream") return RequestKind::Stream;
  return RequestKind::Call;
}

TEST(HostServer, ARefusedRequestIsAnsweredOnItsHeadersAndClosed) {
  Serving s({.perClient = 2, .idle = 60s, .request = 60s}, ByPath);
  // Bodies that never arrive whole: neither connection holds a place.
  for (int i = 0; i < 4; ++i) {
    RawClient c(s.port());
    ASSERT_TRUE(c.Send("POST /refuse HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\nab"));
    std::string answer = c.ReadUntil("no");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(c.ReadsToEnd()) << i;
  }
  RawClient c(s.port());
  EXPECT_TRUE(Answered(c, s.port(), "/ok", "ok"));
}

TEST(HostServer, StreamsHoldNoPlaceOfTheirClient) {
  Serving s({.perClient = 2, .idle = 60s, .request = 60s},
            [](const httplib::Request& req, httplib::Response&) {
              return req.path == "/hold" ? RequestKind::Stream : RequestKind::Call;
            });
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<RawClient>(s.port()));
    ASSERT_TRUE(streams.back()->Send(GetRequest(s.port(), "/hold")));
    ASSERT_TRUE(s.WaitHolding(i + 1));
  }
  RawClient c(s.port());
  EXPECT_TRUE(Answered(c, s.port(), "/ok", "ok"));
  s.Release();
  for (auto& stream : streams) EXPECT_TRUE(stream->ReadUntil("held").ends_with("held"));
}

TEST(HostServer, OneLimitHoldsOverEveryAddress) {
  Serving s({.perClient = 8, .total = 12, .idle = 60s, .request = 60s});
  // Four addresses of 127.0.0.0/8 with four connections each, every one
  // answered once and then waiting: each address is within its own limit,
  // all of them together over the one for every address.
  std::vector<std::unique_ptr<RawClient>> held;
  for (uint32_t address = 0x7f000002; address <= 0x7f000005; ++address) {
    for (int i = 0; i < 4; ++i) {
      held.push_back(std::make_unique<RawClient>(s.port(), address));
      ASSERT_TRUE(Answered(*held.back(), s.port(), "/ok", "ok"));
      ASSERT_TRUE(EventuallyWaiting(s, std::min<size_t>(held.size(), 12)));
    }
  }
  RawClient c(s.port());
  EXPECT_TRUE(Answered(c, s.port(), "/ok", "ok"));
  // Seventeen taken, twelve held: the longest waiting five gave way.
  auto closed = [&] {
    return std::ranges::count_if(held, [](const auto& h) { return h->ClosedNow(); });
  };
  EXPECT_TRUE(Eventually([&] { return closed() >= 5; }));
  EXPECT_EQ(closed(), 5);
  EXPECT_TRUE(held[0]->ClosedNow());
  EXPECT_FALSE(held.back()->ClosedNow());
}

TEST(HostServer, AFloodOfConnectionsStartsThreadsOnlyWithinTheLimit) {
  const ConnectionLimits limits{
      .perClient = 8, .total = 16, .ending = 4, .idle = 60s, .request = 60s};
  Serving s(limits);
  const size_t before = Threads();
  // Silent connections from 127.0.0.2 to 127.0.0.17, four threads at once:
  // each address four times over its own limit, and all of them together
  // thirty-two times over the one for every address.
  ThreadPeak peak;
  const auto held = Flood(s.port(), 32);
  // Taken after every one of them, and answered.
  RawClient c(s.port());
  EXPECT_TRUE(Answered(c, s.port(), "/ok", "ok"));
  // Only connections within the limit ever had a thread: those that gave
  // way had theirs ended before a new one started beyond it.
  EXPECT_LE(peak.Stop(), before + 1 + kFloodThreads + limits.total + limits.ending);
  // All but the newest fifteen gave way, to each other and to that one.
  auto closed = [&] {
    return static_cast<size_t>(
        std::ranges::count_if(held, [](const auto& h) { return h->ClosedNow(); }));
  };
  const size_t gone = held.size() - (limits.total - 1);
  EXPECT_TRUE(Eventually([&] { return closed() >= gone; }));
  EXPECT_EQ(closed(), gone);
}

}  // namespace
}  // namespace tallyvane::pagehost
