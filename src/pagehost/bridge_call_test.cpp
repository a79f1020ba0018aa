// The page host carries the call message as the window does: every message
// of the shared table gets the same answer over HTTP as on the window's call
// threads, with 400 where the message itself is refused.
#include <httplib.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "desktop/page_call.h"
#include "desktop/page_call_cases.h"
#include "pagehost/server.h"

namespace tallyvane::pagehost {
namespace {

TEST(PageHostCalls, HttpAndTheWindowsPathGiveTheSameAnswers) {
  tallyvane::testing::TempDir dir;
  tallyvane::testing::ScopedEnv data("TALLYVANE_APPLIANCE_DATA_DIR", (dir / "data").c_str());
  // The largest calls are read whole however slow the machine.
  PageHost host({.dist = dir / "no-page", .requestDeadline = std::chrono::minutes(2)});
  auto port = host.Bind();
  ASSERT_TRUE(port) << port.error().Message();
  std::thread server([&] { host.Serve(); });
  httplib::Client client("127.0.0.1", *port);
  client.set_read_timeout(120, 0);
  client.set_write_timeout(120, 0);
  // The window's path, on the page host's own dispatcher.
  std::shared_ptr<const desktop::Dispatcher> window(&host.dispatcher(),
                                                    [](const desktop::Dispatcher*) {});

  for (const auto& c : desktop::testing::PageCallCases()) {
    auto res = client.Post("/bridge/call", {{"X-Tallyvane-Token", host.token()}}, c.message,
                           "application/json");
    ASSERT_TRUE(res) << c.what << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.readable ? 200 : 400) << c.what;
    EXPECT_EQ(res->body, c.answer) << c.what;

    std::promise<std::string> answer;
    desktop::StartPageCall(window, c.message,
                           [&](std::string text) { answer.set_value(std::move(text)); });
    EXPECT_EQ(answer.get_future().get(), res->body) << c.what;
  }
  host.bindings().JoinTasks();
  host.Stop();
  server.join();
}

}  // namespace
}  // namespace tallyvane::pagehost
