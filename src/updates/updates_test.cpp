/*
 * Tests the update check against real sockets on 127.0.0.1. A cpp-httplib server on its own thread
 * answers each request with a status and body the test sets, and raw sockets stand in for a host
 * that refuses or never answers. The version parser, Newer and the JSON writer are checked on
 * their own. Each Check call blocks until it has a result, so server state is set with answer()
 * before a call and read with agent() after it.
 */
#include "updates/updates.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

namespace tallyvane::updates {
namespace {

// A TCP socket bound to a free port of 127.0.0.1, listening (but never
// accepting) when asked; closed with the object.
class LoopbackSocket {
 public:
  // Port 0 in the zeroed address lets bind pick a free port, which getsockname reads back into a.
  // ok_ is false if any step fails, and port_ then means nothing.
  explicit LoopbackSocket(bool listening) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          (!listening || listen(fd_, 4) == 0) &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackSocket() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  bool ok() const { return ok_; }
  // Plain http is allowed here, so a failure can come only from the socket and not from the scheme
  // rule.
  Feed feed() const { return Feed{"http://127.0.0.1:" + std::to_string(port_) + "/x", true}; }

 private:
  int fd_;
  bool ok_ = false;
  int port_ = 0;
};

// A feed server on 127.0.0.1 answering what the test sets.
class FeedServer {
 public:
  FeedServer() {
    // Runs on the server thread, hence the lock. It records the User-Agent and replies with
    // whatever answer() last set.
    server_.Get("/tallyvane/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      agent_ = req.get_header_value("User-Agent");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // A relative redirect back to this same server, so a followed redirect ends at the feed
    // handler.
    server_.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/tallyvane/latest.json");
    });
    // Binding before the thread starts means port_ is known as soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop has begun would leave it running for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FeedServer() {
    // stop() ends listen_after_bind, so the join can return.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // This server as the feed, plain http allowed unless said otherwise.
  Feed feed(const std::string& path = "/tallyvane/latest.json", bool plainHTTP = true) const {
    return Feed{url(path), plainHTTP};
  }
  // Holds for every later request until it is called again.
  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string agent() {
    std::lock_guard lock(mu_);
    return agent_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  int status_ = 200;
  std::string body_;
  std::string agent_;
};

// Notes and released carry surrounding spaces so that FeedAnswers can show notes trimmed but
// released kept as sent.
std::string feed(const std::string& version, const std::string& url = "https://example.org/dl") {
  return nlohmann::json{{"version", version}, {"url", url}, {"notes", "  fixes \n"},
                        {"released", " 2026-12-01 "}}
      .dump();
}

// A sign and leading zeros are accepted, and -0 counts as not negative. Anything but exactly three
// numeric parts is refused, as is a part beyond the int64 range.
TEST(Parse, Versions) {
  struct Case {
    std::string text;
    bool ok;
    std::array<int64_t, 3> want;
  } cases[] = {
      {"1.2.0", true, {1, 2, 0}},  {"1.02.0", true, {1, 2, 0}}, {"+1.0.0", true, {1, 0, 0}},
      {"-0.0.1", true, {0, 0, 1}}, {"1.0", false, {}},          {"1.0.0-beta", false, {}},
      {"1.0.0.0", false, {}},      {"1..0", false, {}},         {"-1.0.0", false, {}},
      {"v1.0.0", false, {}},       {"", false, {}},             {"1.0.99999999999999999999", false, {}},
  };
  for (const auto& c : cases) {
    auto p = parse(c.text);
    EXPECT_EQ(p.has_value(), c.ok) << c.text;
    if (p && c.ok) {
      EXPECT_EQ(*p, c.want) << c.text;
    }
  }
  // Parts compare as numbers, not text, so 10 beats 9. An invalid two-part version is never newer.
  EXPECT_TRUE(Newer("1.2.0", "1.0.0"));
  EXPECT_TRUE(Newer("1.0.10", "1.0.9"));
  EXPECT_FALSE(Newer("1.0.0", "1.0.0"));
  EXPECT_FALSE(Newer("0.9.9", "1.0.0"));
  EXPECT_FALSE(Newer("2.0", "1.0.0"));
}

// The running version is 1.0.0 here. Spaces and a leading v around the feed's version are dropped,
// but Latest keeps the digits as sent (1.02.0). A url that is not https becomes kProductURL, and
// the prefixed body in the last case still parses.
TEST(Check, FeedAnswers) {
  FeedServer server;
  struct Case {
    std::string body;
    std::string latest;
    bool newer;
    std::string url;
  } cases[] = {
      {feed(" v1.2.0 "), "1.2.0", true, "https://example.org/dl"},
      {feed("1.0.0"), "1.0.0", false, "https://example.org/dl"},
      {feed("0.9.9"), "0.9.9", false, "https://example.org/dl"},
      {feed("1.02.0"), "1.02.0", true, "https://example.org/dl"},
      {feed("1.1.0", "http://example.org/dl"), "1.1.0", true, std::string(kProductURL)},
      {feed("1.1.0", "ftp://example.org/dl"), "1.1.0", true, std::string(kProductURL)},
      {"\xEF\xBB\xBF" + feed("1.0.1"), "1.0.1", true, "https://example.org/dl"},
  };
  for (const auto& c : cases) {
    server.answer(200, c.body);
    auto r = Check(base::Context::Background(), server.feed());
    ASSERT_TRUE(r) << c.body << ": " << r.error().Message();
    EXPECT_EQ(r->Current, "1.0.0");
    EXPECT_EQ(r->Latest, c.latest) << c.body;
    EXPECT_EQ(r->UpdateAvailable, c.newer) << c.body;
    EXPECT_EQ(r->URL, c.url) << c.body;
    EXPECT_EQ(r->Notes, "fixes");
    EXPECT_EQ(r->Released, " 2026-12-01 ");
    // Twenty characters ending in Z matches a UTC time to the second, as in the Json test.
    EXPECT_EQ(r->CheckedAt.size(), 20u);
    EXPECT_EQ(r->CheckedAt.back(), 'Z');
  }
  // Read once, after all cases, because each request overwrites the recorded header.
  EXPECT_EQ(server.agent(), "Tallyvane/1.0.0");
}

TEST(Check, Failures) {
  FeedServer server;
  // 70000 characters of notes push the body past kReadLimit (65536), so it fails as unreadable.
  std::string big = R"({"version":"1.2.0","notes":")" + std::string(70000, 'x') + R"("})";
  struct Case {
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {200, feed("1.0"), "the update information has an invalid version"},
      {200, feed("1.0.0-beta"), "the update information has an invalid version"},
      {200, R"({"notes":"no version"})", "the update information has an invalid version"},
      {404, "missing", "the update service returned HTTP 404"},
      {200, big, "the update information could not be read"},
      {200, "not json", "the update information could not be read"},
      {200, R"({"version":1})", "the update information could not be read"},
      {200, "", "the update information could not be read"},
  };
  // A missing version is invalid, while a non-string version, non-JSON or an empty body cannot be
  // read. The 404 reports its status even though its body is not JSON.
  for (const auto& c : cases) {
    server.answer(c.status, c.body);
    auto r = Check(base::Context::Background(), server.feed());
    // Truncated so the 70000-character body does not flood the failure message.
    ASSERT_FALSE(r) << c.body.substr(0, 40);
    EXPECT_EQ(r.error().Message(), c.want) << c.body.substr(0, 40);
  }
}

TEST(Check, FollowsRedirects) {
  FeedServer server;
  server.answer(200, feed("1.3.0"));
  auto r = Check(base::Context::Background(), server.feed("/hop"));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Latest, "1.3.0");
}

TEST(Check, PlainHTTPOnlyWithTheTestSwitch) {
  FeedServer server;
  server.answer(200, feed("1.3.0"));
  // The http URL is refused without the switch and reported as an unreachable host.
  auto r = Check(base::Context::Background(), server.feed("/tallyvane/latest.json", false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "could not reach 127.0.0.1. Check your internet connection and try again");
}

TEST(Check, NothingListening) {
  // A port that was bound and closed again: the connection is refused.
  Feed feed;
  {
    LoopbackSocket closed(false);
    ASSERT_TRUE(closed.ok());
    feed = closed.feed();
  }
  // The socket is already closed here, so nothing listens on the port.
  auto r = Check(base::Context::Background(), feed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "could not reach 127.0.0.1. Check your internet connection and try again");
}

// The listen backlog completes the TCP handshake without accept(), so the request waits for a
// reply that never comes.
TEST(Check, CancelEndsAServerThatNeverAnswers) {
  // Listening but never accepting: the connection is made and nothing comes.
  LoopbackSocket silent(true);
  ASSERT_TRUE(silent.ok());
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Fires after 200 ms, while Check is blocked reading.
  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel();
  });
  auto began = std::chrono::steady_clock::now();
  auto r = Check(ctx, silent.feed());
  auto took = std::chrono::steady_clock::now() - began;
  // Joined before the assertions, so that an early return cannot destroy a thread that is still
  // joinable.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "could not reach 127.0.0.1. Check your internet connection and try again");
  // Ended by the cancel: the check's own deadline cannot end it sooner.
  EXPECT_LT(took, kDeadline);
}

TEST(Result, Json) {
  // Fields are written in declaration order, under camelCase keys, with no whitespace.
  Result r{"1.0.0", "1.2.0", true, "https://x", "n", "d", "2026-12-15T06:00:00Z"};
  base::JsonWriter w;
  WriteJson(w, r);
  EXPECT_EQ(w.Take(),
            R"({"current":"1.0.0","latest":"1.2.0","updateAvailable":true,"url":"https://x",)"
            R"("notes":"n","released":"d","checkedAt":"2026-12-15T06:00:00Z"})");
}

}  // namespace
}  // namespace tallyvane::updates
