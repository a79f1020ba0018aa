/*
 * Tests clip, escape and toastXML against fixed expected texts and xmllint, then drives
 * ToastSender with FakePlatform. FakePlatform counts registrations, can refuse registration or
 * showing, and records every toast, the threads that showed it and any overlap between Show calls.
 * The thread count from /proc/self/task checks when the worker starts and stops. The last test
 * points the desktop platform at a session bus that does not exist.
 */
#include "notifications/toast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "base/testing.h"

namespace tallyvane::notifications {
namespace {

TEST(Clip, TableOfTexts) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  const std::string e_acute = "\xc3\xa9";  // two bytes
  const Case cases[] = {
      {std::string(120, 'a'), 120, std::string(120, 'a')},
      {std::string(121, 'a'), 120, std::string(117, 'a') + "..."},
      // Byte 118 (index 117) is the second byte of "é": cut before it.
      {std::string(116, 'a') + e_acute + "bbbb", 120, std::string(116, 'a') + "..."},
      // "é" ends exactly at byte 117: kept whole.
      {std::string(115, 'a') + e_acute + "bbbb", 120, std::string(115, 'a') + e_acute + "..."},
      {"  padded  ", 120, "padded"},
      {" \t\n ", 120, ""},
      {"abcdef", 2, "..."},
  };
  for (const Case& c : cases) {
    const std::string got = clip(c.in, c.max);
    EXPECT_EQ(got, c.want) << "input of " << c.in.size() << " bytes";
    // The bound is at least 3 because a max below 3 still yields "...", as the last case shows.
    EXPECT_LE(got.size(), std::max<size_t>(c.max, 3));
  }
}

TEST(Escape, MarkupQuotesAndControls) {
  EXPECT_EQ(escape("a<b & c>\"d\" 'e'"), "a&lt;b &amp; c&gt;&#34;d&#34; &#39;e&#39;");
  EXPECT_EQ(escape("tab\tlf\ncr\r"), "tab&#x9;lf&#xA;cr&#xD;");
  // Controls other than tab, LF and CR, NUL among them, have no reference form in XML 1.0, so they
  // become U+FFFD (EF BF BD in UTF-8).
  EXPECT_EQ(escape("bell\x07 nul"), "bell\xef\xbf\xbd nul");
  EXPECT_EQ(escape(std::string("z\0z", 3)), "z\xef\xbf\xbdz");
  EXPECT_EQ(escape("bad \xff byte"), "bad \xef\xbf\xbd byte");
  // Valid two-byte and four-byte characters pass through unchanged.
  EXPECT_EQ(escape("caf\xc3\xa9 \xf0\x9f\x8e\xac"), "caf\xc3\xa9 \xf0\x9f\x8e\xac");
  EXPECT_EQ(escape("\xef\xbf\xbe"), "\xef\xbf\xbd");  // U+FFFE is not an XML character
}

TEST(ToastXml, ExactDocument) {
  EXPECT_EQ(toastXML("  Archive check  ", "2 files <changed> & 1 missing"),
            R"(<toast activationType="foreground" duration="short"><visual>)"
            R"(<binding template="ToastGeneric"><text>Archive check</text>)"
            R"(<text>2 files &lt;changed&gt; &amp; 1 missing</text></binding></visual>)"
            R"(<audio src="ms-winsoundevent:Notification.Default" /></toast>)");
  // A blank title and an empty body still give both text elements, each left empty.
  EXPECT_NE(toastXML("   ", "").find("<text></text><text></text>"), std::string::npos);
}

TEST(ToastXml, StaysWellFormedForHostileText) {
  // The title and body hold a closing tag, a new element, a CDATA end, a comment start, control
  // and invalid bytes. The 500 ampersands push the body past kMaxBodyBytes, so clipping and
  // escaping act together.
  const std::string doc =
      toastXML("</text><x a=\"1\">\x01", "line1\nline2 ]]> <!-- & \xff" + std::string(500, '&'));
  testing::TempDir dir;
  testing::WriteText(dir / "toast.xml", doc);
  auto r = testing::Run({"/usr/bin/xmllint", "--noout", (dir / "toast.xml").string()});
  EXPECT_EQ(r.status, 0) << r.err << "\n" << doc;
  // The line feed in the body becomes &#xA;, so the document stays on one line.
  EXPECT_EQ(doc.find('\n'), std::string::npos);
}

// Records what the sender asks of the service.
class FakePlatform : public ToastPlatform {
 public:
  std::atomic<int> register_calls{0};
  // How many of the next Register calls fail; each failure uses one up.
  std::atomic<int> failing_registrations{0};
  std::atomic<bool> fail_show{false};
  // showing counts calls currently inside Show; a second call entering while one runs sets
  // overlapped.
  std::atomic<int> showing{0};
  std::atomic<bool> overlapped{false};
  std::mutex mu;
  std::vector<Toast> shown;
  std::set<std::thread::id> threads;

  base::Status Register(std::string_view app_name) override {
    ++register_calls;
    EXPECT_EQ(app_name, "Tallyvane");
    if (failing_registrations > 0) {
      --failing_registrations;
      return base::Fail("registration refused");
    }
    return {};
  }
  base::Status Show(const Toast& toast) override {
    if (++showing > 1) overlapped = true;
    // The sleep keeps each Show running long enough for a concurrent one to be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard lock(mu);
      shown.push_back(toast);
      threads.insert(std::this_thread::get_id());
    }
    --showing;
    if (fail_show) return base::Fail("failed to show notification: refused");
    return {};
  }
};

TEST(ToastSender, HandsClippedTitleAndBodyToTheService) {
  auto fake = std::make_unique<FakePlatform>();
  FakePlatform* p = fake.get();
  ToastSender sender(std::move(fake));
  ASSERT_TRUE(sender.Send({std::string(121, 't'), " body & more "}));
  // Send has returned, so the worker's Show for this alert has finished.
  ASSERT_EQ(p->shown.size(), 1u);
  EXPECT_EQ(p->shown[0].title, std::string(117, 't') + "...");
  EXPECT_EQ(p->shown[0].body, "body & more");
  // The document comes from the unclipped input, since toastXML clips for itself.
  EXPECT_EQ(p->shown[0].document, toastXML(std::string(121, 't'), " body & more "));
}

TEST(ToastSender, RegistersOnceAndAgainAfterAFailure) {
  auto fake = std::make_unique<FakePlatform>();
  FakePlatform* p = fake.get();
  p->failing_registrations = 1;
  ToastSender sender(std::move(fake));
  // With failing_registrations at 1, the first Send gets the registration error and nothing is
  // shown.
  auto first = sender.Send({"a", "b"});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "registration refused");
  EXPECT_TRUE(p->shown.empty());
  EXPECT_TRUE(sender.Send({"a", "b"}));
  EXPECT_TRUE(sender.Send({"c", "d"}));
  // The failed attempt plus one that succeeded; the third Send reuses that registration.
  EXPECT_EQ(p->register_calls, 2);
  EXPECT_EQ(p->shown.size(), 2u);
}

TEST(ToastSender, ShowErrorReachesTheCaller) {
  auto fake = std::make_unique<FakePlatform>();
  fake->fail_show = true;
  ToastSender sender(std::move(fake));
  auto st = sender.Send({"a", "b"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "failed to show notification: refused");
}

TEST(ToastSender, ConcurrentSendsAreShownOneAtATimeFromOneThread) {
  auto fake = std::make_unique<FakePlatform>();
  FakePlatform* p = fake.get();
  ToastSender sender(std::move(fake));
  constexpr int kSenders = 8;
  std::vector<int> ok(kSenders, 0);
  {
    // The jthreads join when this block ends, so every Send has returned before the checks below.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kSenders; ++i) {
      callers.emplace_back([&, i] {
        ok[i] = sender.Send({"title " + std::to_string(i), "b"}) ? 1 : 0;
      });
    }
  }
  for (int i = 0; i < kSenders; ++i) EXPECT_EQ(ok[i], 1) << i;
  EXPECT_EQ(p->shown.size(), static_cast<size_t>(kSenders));
  EXPECT_FALSE(p->overlapped);
  // Exactly one showing thread, and it is not the test's thread, so every toast came from the
  // worker.
  EXPECT_EQ(p->threads.size(), 1u);
  EXPECT_EQ(p->threads.count(std::this_thread::get_id()), 0u);
}

size_t ThreadCount() {
  size_t n = 0;
  // Each entry under /proc/self/task is one thread of this process.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ToastSender, WorkerStartsOnFirstSendAndStopsWithTheSender) {
  const size_t before = ThreadCount();
  auto fake = std::make_unique<FakePlatform>();
  FakePlatform* p = fake.get();
  {
    ToastSender sender(std::move(fake));
    // Constructing the sender starts no thread and registers nothing.
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(p->register_calls, 0);
    ASSERT_TRUE(sender.Send({"a", "b"}));
    ASSERT_TRUE(sender.Send({"c", "d"}));
    // Both Sends share the one worker thread.
    EXPECT_EQ(ThreadCount(), before + 1);
  }
  // Destroying the sender stops and joins the worker, so the count returns to where it started.
  EXPECT_EQ(ThreadCount(), before);
}

// With no session bus, as on a build server, showing fails with a clear
// error instead of hanging or crashing.
TEST(DesktopToastPlatform, WithoutASessionBusSendingFailsClearly) {
  // The bus address names a socket path that does not exist, so reaching the daemon fails.
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallyvane-test-bus");
  testing::ScopedEnv display("DISPLAY", nullptr);
  auto sender = NewToastSender();
  auto st = sender->Send({"Archive check", "no bus here"});
  ASSERT_FALSE(st);
  // Only the prefix is fixed; the rest is the reason the library reported or the fallback text.
  EXPECT_TRUE(st.error().Message().starts_with("failed to show notification: "))
      << st.error().Message();
}

}  // namespace
}  // namespace tallyvane::notifications
