#include "desktop/page_call.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>

#include "base/format.h"
#include "base/testing.h"
#include "desktop/active_jobs.h"
#include "desktop/copy_planning.h"
#include "desktop/copy_queue.h"
#include "desktop/file_drop.h"
#include "desktop/page_call_cases.h"
#include "desktop/test_support.h"
#include "transfer/preflight.h"

namespace tallyvane::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

TEST(PageCalls, MessagesAreReadStrictly) {
  auto call = ReadPageCall(R"({"method":"Hash","args":[{"path":"/x"}],"extra":1})");
  ASSERT_TRUE(call) << call.error().Message();
  EXPECT_EQ(call->method, "Hash");
  EXPECT_EQ(call->args->dump(), R"([{"path":"/x"}])");
  EXPECT_EQ(ReadPageCall(R"({"method":"Capabilities"})")->args->dump(), "[]");

  const char* bad[] = {
      "", "[]", "{}", R"({"method":1})", R"({"method":"X","args":{}})", "{\"method\":"};
  for (const char* body : bad) EXPECT_FALSE(ReadPageCall(body)) << body;
  std::string deep =
      R"({"method":"X","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto tooDeep = ReadPageCall(deep);
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().Message(), "page call nested too deeply");
  EXPECT_FALSE(ReadPageCall(std::string(100, ' '), 10));
}

TEST(PageCalls, AnswersAreJson) {
  EXPECT_EQ(PageAnswer(std::string(R"({"a":1})")), R"({"result":{"a":1}})");
  EXPECT_EQ(PageAnswer(std::string()), R"({"result":null})");
  EXPECT_EQ(PageAnswer(base::Fail("a \"quoted\"\nline")), R"({"error":"a \"quoted\"\nline"})");
  // Bytes that are not UTF-8 never break the answer, and keep their value.
  EXPECT_EQ(PageAnswer(base::Fail("bad \xff name")), R"({"error":"\"bad \\xff name\""})");
}

// A name from disk that is not UTF-8 reaches the page escaped as the text
// report writes it, in every JSON handed to the page: never as replacement
// characters that hide which bytes it held.
TEST(PageCalls, ANameThatIsNotUTF8KeepsItsBytesInEveryAnswer) {
  const std::string bad = "/card/bad\xff\xfename.mov";
  ActiveJobsStatus jobs;
  jobs.Jobs.push_back({.ID = "j1", .Label = "Hash", .Path = bad});
  CopyQueueStatus queue;
  queue.ReportFolder = bad;
  FileDropEvent drop;
  drop.Paths = {bad};
  drop.Items = {{bad, false}};
  DesktopOperationStatus failed;
  failed.Error = "lstat " + bad + ": no such file or directory";
  const std::pair<std::string_view, std::string> answers[] = {
      {"an error answer", PageAnswer(base::Fail("cannot read " + bad))},
      {"the running jobs' event", ToJson(jobs)},
      {"the running jobs' answer", ToJsonText(jobs)},
      {"a copy queue", ToJsonText(queue)},
      {"a file drop", FileDropEventJson(drop)},
      {"a failed operation", ToJsonText(failed)},
  };
  for (const auto& [what, text] : answers) {
    SCOPED_TRACE(std::string(what) + ": " + text);
    EXPECT_NE(text.find(R"(bad\\xff\\xfename.mov)"), std::string::npos);
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_TRUE(base::ValidUTF8(text));
    EXPECT_TRUE(json::accept(text));
  }
}

// Every message of the shared table, answered in the program's own words:
// never the parser's text, whatever the message holds.
TEST(PageCalls, EveryMessageIsAnsweredInTheProgramsWords) {
  testing::Desk desk;
  for (const auto& c : testing::PageCallCases()) {
    PageReply reply = AnswerPageCall(desk.d(), c.message);
    EXPECT_EQ(reply.answer, c.answer) << c.what;
    EXPECT_EQ(reply.readable, c.readable) << c.what;
    EXPECT_EQ(reply.answer.find("json.exception"), std::string::npos) << c.what;
  }
}

// Bindings in a sandbox whose calls run as the window's do, on the
// bindings' tasks.
class CallThreads : public ::testing::Test {
 protected:
  CallThreads()
      : bindings_(std::make_shared<DesktopBindings>(ShellHooks{}, appliance::Hooks{}, engines())),
        dispatcher_(std::make_shared<Dispatcher>(bindings_)) {
    bindings_->Startup();
  }
  // The calls hand their answers to this object.
  ~CallThreads() override { bindings_->JoinTasks(); }

  // A copy check's dry run, held like a card that answers slowly once a
  // test asks for it: nothing comes until the call is cancelled.
  Engines engines() {
    Engines out;
    out.preflight = [this](const base::Context& ctx,
                         const transfer::Request& r) -> base::Result<transfer::PreflightReport> {
      if (!slowCard_) return transfer::Preflight(ctx, r);
      entered_ = true;
      (void)ctx.WaitFor(60s);
      cancelled_ = ctx.Done();
      if (auto e = ctx.Err()) return base::Fail(*e);
      return transfer::PreflightReport{};
    };
    return out;
  }

  void start(const json& message) {
    StartPageCall(dispatcher_, message.dump(), [this](std::string answer) {
      std::lock_guard lock(mu_);
      answers_.push_back(std::move(answer));
      answered_.notify_all();
    });
  }
  // A copy check of a card that answers slowly, started and waiting.
  void startSlowCheck() {
    fs::path card = sandbox_.elsewhere() / "A001";
    fs::path backup = sandbox_.tmp() / "Backup";
    fs::create_directories(card);
    fs::create_directories(backup);
    tallyvane::testing::WriteText(card / "clip.mov", "x");
    slowCard_ = true;
    json plan = {{"cards", {{{"sources", {card.string()}}}}}, {"destinations", {backup.string()}}};
    start({{"method", "CheckCopy"}, {"args", {plan}}});
    while (!entered_) std::this_thread::sleep_for(1ms);
  }
  std::vector<std::string> answers() {
    std::lock_guard lock(mu_);
    return answers_;
  }

  std::atomic<bool> slowCard_{false}, entered_{false}, cancelled_{false};
  appliance::testing::Sandbox sandbox_;
  std::shared_ptr<DesktopBindings> bindings_;
  std::shared_ptr<const Dispatcher> dispatcher_;
  std::mutex mu_;
  std::condition_variable answered_;
  std::vector<std::string> answers_;
};

TEST_F(CallThreads, EachCallIsAnsweredOnce) {
  for (int i = 0; i < 20; ++i) start({{"method", "NamingPresets"}, {"args", json::array()}});
  start({{"method", "Nothing"}});
  bindings_->JoinTasks();
  auto got = answers();
  ASSERT_EQ(got.size(), 21u);
  EXPECT_EQ(std::count(got.begin(), got.end(), R"({"error":"unknown method \"Nothing\""})"), 1);
  for (const std::string& a : got)
    EXPECT_TRUE(a.starts_with(R"({"result":[)") || a.starts_with(R"({"error")")) << a;
}

// A copy check held by a card that answers slowly is still running when the
// program shuts down: the shutdown cancels it, the threads wait for it to
// end, and its answer is handed over once. Later calls are refused at once.
TEST_F(CallThreads, ACallRunningAtShutdownIsCancelledAndJoined) {
  startSlowCheck();
  EXPECT_TRUE(answers().empty());

  ASSERT_TRUE(bindings_->ShutdownDesktop(30s));
  bindings_->JoinTasks();
  EXPECT_TRUE(cancelled_);
  auto got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("context canceled"), std::string::npos) << got[0];

  start({{"method", "NamingPresets"}});
  got = answers();
  ASSERT_EQ(got.size(), 2u);  // answered before Start returned
  EXPECT_EQ(got[1], R"({"error":"Tallyvane is closing; no new work can start"})");
  // Direct calls made after the shutdown end at once with the cancellation.
  auto err = bindings_->shellContext().Err();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "context canceled");
}

// The window's shutdown: the calls are cancelled and waited for, so every
// answer is handed over by the time it returns with its closing line.
TEST_F(CallThreads, ShutdownHandsOverEveryAnswerAndLogsTheClosingLine) {
  testing::LogCapture log;
  startSlowCheck();
  bindings_->Shutdown();
  auto got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("context canceled"), std::string::npos) << got[0];
  EXPECT_NE(log.text().find("Tallyvane closed"), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::desktop
