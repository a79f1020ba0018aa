#include "pagehost/server.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "pagehost/connections.h"
#include "pagehost/test_support.h"

namespace tallyvane::pagehost {
namespace {

TEST(PageHost, SameTokenComparesWholeTexts) {
  EXPECT_TRUE(SameToken("abc", "abc"));
  EXPECT_FALSE(SameToken("abc", "abd"));
  EXPECT_FALSE(SameToken("abc", "ab"));
  EXPECT_FALSE(SameToken("", "a"));
}

TEST(PageHost, DialogsAnswerFromTheQueueAndAreRecorded) {
  tallyvane::testing::TempDir dir;
  tallyvane::testing::ScopedEnv data("TALLYVANE_APPLIANCE_DATA_DIR", (dir / "data").c_str());
  PageHost host({dir / "no-page", 0});
  const desktop::Dispatcher& d = host.dispatcher();
  ASSERT_TRUE(d.Call("PageHostQueueDialog", R"([["/a/b.png"]])"));
  ASSERT_TRUE(d.Call("PageHostQueueDialog", std::string(R"([["/x", "/y"]])")));
  EXPECT_EQ(d.Call("ChooseLogoFile", "[]").value(), R"("/a/b.png")");
  EXPECT_EQ(d.Call("SelectFiles", R"(["  Pick  "])").value(), std::string(R"(["/x","/y"])"));
  // Nothing queued: answered as cancelled.
  EXPECT_EQ(d.Call("SaveFile", R"([" Save ", " r.pdf "])").value(), R"("")");
  EXPECT_EQ(
      d.Call("PageHostRecorded", "[]").value(),
      R"({"dialogs":[)"
      R"j({"kind":"logo","title":"Choose studio logo (PNG)","defaultName":"","filters":["*.png"]},)j"
      R"({"kind":"files","title":"Pick","defaultName":"","filters":[]},)"
      R"({"kind":"save","title":"Save","defaultName":"r.pdf","filters":[]}],)"
      R"("tones":[],"toasts":[]})");
  auto bad = d.Call("PageHostQueueDialog", R"([[1]])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "argument 1 of PageHostQueueDialog must be a list of texts");
}

// A page host serving on a free port of 127.0.0.1 over a temporary data
// folder, with the page's files `page` written into its folder first.
class ServingHost {
 public:
  explicit ServingHost(const std::vector<std::pair<std::string, std::string>>& page = {})
      : data_("TALLYVANE_APPLIANCE_DATA_DIR", (dir_ / "data").c_str()),
        host_(pageOptions(dir_, page)) {
    port_ = host_.Bind().value();
    thread_ = std::thread([this] { host_.Serve(); });
  }
  ~ServingHost() {
    host_.Stop();
    thread_.join();
  }
  const tallyvane::testing::TempDir& dir() const { return dir_; }
  int port() const { return port_; }
  const std::string& token() const { return host_.token(); }
  std::string Call(std::string_view body) {
    return "POST /bridge/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nX-Tallyvane-Token: " + token() + "\r\nContent-Type: application/json" +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  }

 private:
  static PageHost::Options pageOptions(
      const tallyvane::testing::TempDir& dir,
      const std::vector<std::pair<std::string, std::string>>& page) {
    std::filesystem::create_directories(dir / "page");
    for (const auto& [name, text] : page) tallyvane::testing::WriteText(dir / "page" / name, text);
    return {dir / "page", 0};
  }

  tallyvane::testing::TempDir dir_;
  tallyvane::testing::ScopedEnv data_;
  PageHost host_;
  int port_ = 0;
  std::thread thread_;
};

using testing::Eventually;
using testing::Flood;
using testing::kFloodThreads;
using testing::GetRequest;
using testing::RawClient;
using testing::ThreadPeak;
using testing::Threads;
using namespace std::chrono_literals;

// A call with the token, on a connection of its own, is answered.
void ExpectAnswered(ServingHost& h) {
  RawClient c(h.port());
  ASSERT_TRUE(c.Send(h.Call(R"({"method":"Capabilities","args":[]})")));
  std::string answer = c.ReadUntil("}}");
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("\r\n\r\n{\"result\":{"), std::string::npos) << answer;
}

// Starts a hash of the host's file through a call with the token, so the
// event streams have something to carry.
void StartAHash(ServingHost& h) {
  RawClient start(h.port());
  std::string path = (h.dir() / "file.txt").string();
  ASSERT_TRUE(
      start.Send(h.Call(R"({"method":"StartOperation","args":[{"kind":"hash","hash":{"path":")" +
                        path + R"("}}]})")));
  EXPECT_TRUE(start.ReadUntil("}}").starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(PageHost, KeepsAnsweringCallsWhileOtherConnectionsAreHeld) {
  ServingHost h;
  tallyvane::testing::WriteText(h.dir() / "file.txt", "hello\n");
  std::vector<std::unique_ptr<RawClient>> streams, held;
  // Eight tabs' event streams.
  for (int i = 0; i < 8; ++i) {
    streams.push_back(std::make_unique<RawClient>(h.port()));
    ASSERT_TRUE(streams.back()->Send(GetRequest(h.port(), "/bridge/events?token=" + h.token())));
    ASSERT_TRUE(streams.back()->ReadUntil("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n")) << i;
  }
  // Connections of any local process, which needs no token to open them:
  // silent ones, requests cut off in their headers, and calls whose body
  // stops half way.
  for (int i = 0; i < 32; ++i) held.push_back(std::make_unique<RawClient>(h.port()));
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<RawClient>(h.port()));
    ASSERT_TRUE(held.back()->Send("GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:"));
  }
  for (int i = 0; i < 8; ++i) {
    held.push_back(std::make_unique<RawClient>(h.port()));
    std::string call = h.Call(R"({"method":"Capabilities","args":[]})");
    ASSERT_TRUE(held.back()->Send(call.substr(0, call.size() - 10)));
  }

  for (int i = 0; i < 4; ++i) {
    RawClient c(h.port());
    ASSERT_TRUE(c.Send(h.Call(R"({"method":"Capabilities","args":[]})")));
    std::string answer = c.ReadUntil("}}");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("\r\n\r\n{\"result\":{"), std::string::npos) << answer;
  }
  // The streams still carry events.
  StartAHash(h);
  for (auto& s : streams) {
    EXPECT_NE(
        s->ReadUntil("event: tallyvane:jobs-changed\n").find("event: tallyvane:jobs-changed\n"),
        std::string::npos);
  }
}

TEST(PageHost, ServesThePageFilesAsTheyAre) {
  std::string script = "const a = 1;\n" + std::string(20000, 'x') + "\n";
  ServingHost h({{"app.js", script}, {"index.html", "<!doctype html><title>t</title>\n"}});
  tallyvane::testing::WriteText(h.dir() / "secret.txt", "secret\n");
  struct Case {
    std::string path, headers, status, body;
  } cases[] = {
      {"/app.js", "Accept-Encoding: gzip, deflate, br\r\n", "200 OK", script},
      {"/app.js", "", "200 OK", script},
      {"/app.js", "Accept-Encoding: br\r\nRange: bytes=2-6\r\n", "206 Partial Content", "nst a"},
      {"/index.html", "Accept-Encoding: br\r\n", "200 OK", "<!doctype html><title>t</title>\n"},
      {"/../secret.txt", "", "404 Not Found", ""},
      {"/%2e%2e/secret.txt", "", "404 Not Found", ""},
  };
  for (const Case& c : cases) {
    RawClient client(h.port());
    ASSERT_TRUE(client.Send(GetRequest(h.port(), c.path, c.headers + "Connection: close\r\n")));
    std::string answer = client.ReadUntil("\x01");  // to the end
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.path << answer;
    auto end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << c.path;
    EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(answer.substr(end + 4), c.body) << c.path;
      EXPECT_NE(answer.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"),
                std::string::npos)
          << c.path;
    }
  }
}

TEST(PageHost, ARequestWithoutTheTokenIsRefusedOnItsHeaders) {
  ServingHost h;
  // Calls whose body never ends, and one that asks to send its body; none
  // carries the token.
  const std::string body = R"({"method":"Capabilities","args":[]})";
  std::string call = h.Call(body);
  const std::string tokenHeader = "X-Tallyvane-Token: " + h.token() + "\r\n";
  call.erase(call.find(tokenHeader), tokenHeader.size());
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 64; ++i) {
    held.push_back(std::make_unique<RawClient>(h.port()));
    ASSERT_TRUE(held.back()->Send(call.substr(0, call.size() - 10)));
  }
  // All answered before another connection comes: these 64 fill the
  // address's share, and a connection over it closes the oldest one whose
  // headers the host has not read yet.
  for (size_t i = 0; i < held.size(); ++i) {
    std::string answer = held[i]->ReadUntil(R"({"error":"forbidden"})");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << i << answer;
    EXPECT_TRUE(held[i]->ReadsToEnd()) << i << ": the connection is closed";
  }
  std::string expecting =
      call.substr(0, call.find("\r\n\r\n")) + "\r\nExpect: 100-continue\r\n\r\n";
  RawClient asking(h.port());
  ASSERT_TRUE(asking.Send(expecting));

  ASSERT_NO_FATAL_FAILURE(ExpectAnswered(h));
  std::string answer = asking.ReadUntil(R"({"error":"forbidden"})");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n"))
      << "no 100 Continue first: " << answer;
}

TEST(PageHost, EventStreamsHaveALimitOfTheirOwn) {
  ServingHost h;
  tallyvane::testing::WriteText(h.dir() / "file.txt", "hello\n");
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<RawClient>(h.port()));
    ASSERT_TRUE(streams.back()->Send(GetRequest(h.port(), "/bridge/events?token=" + h.token())));
    ASSERT_TRUE(streams.back()->ReadUntil("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n")) << i;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectAnswered(h));
  // The longest open streams gave way to the newest, which still carry
  // events.
  for (int i = 0; i < 48; ++i) {
    EXPECT_TRUE(streams[i]->ReadUntil("0\r\n\r\n").ends_with("0\r\n\r\n")) << i << ": ended";
  }
  StartAHash(h);
  for (int i = 48; i < 64; ++i) {
    EXPECT_NE(streams[i]
                  ->ReadUntil("event: tallyvane:jobs-changed\n")
                  .find("event: tallyvane:jobs-changed\n"),
              std::string::npos)
        << i;
  }
}

TEST(PageHost, EveryLoopbackAddressSharesOneLimit) {
  ServingHost h;
  const ConnectionLimits limits;
  const size_t before = Threads();
  // 127.0.0.2 to 127.0.0.17, each as many silent connections as one
  // address may hold, from four threads at once: together four times the
  // limit over every address.
  ThreadPeak peak;
  const auto held = Flood(h.port(), limits.perClient);
  // A call with the token, taken after all of them, is answered while they
  // are held.
  ASSERT_NO_FATAL_FAILURE(ExpectAnswered(h));
  // Only connections within the limit ever had a thread: those that gave
  // way had theirs ended before a new one started beyond it.
  EXPECT_LE(peak.Stop(), before + 1 + kFloodThreads + limits.total + limits.ending);
  EXPECT_TRUE(Eventually([&] { return Threads() <= before + limits.total; })) << Threads();
}

}  // namespace
}  // namespace tallyvane::pagehost
