#include "desktop/close_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Blocker;
using testing::RunnerGuard;

// Bindings whose close question, dismissal and quit a test controls.
class CloseGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellHooks hooks;
    hooks.askClose = [this](const std::string& title, const std::string& message) {
      std::unique_lock lock(mu_);
      asked_.push_back({title, message});
      askedCv_.notify_all();
      cv_.wait_for(lock, 60s, [this] { return answer_.has_value(); });
      bool yes = answer_.value_or(false);
      answer_.reset();
      return yes;
    };
    hooks.dismissClosePrompt = [this] {
      std::lock_guard lock(mu_);
      if (!asked_.empty() && !dismissedAt_) dismissedAt_ = std::chrono::steady_clock::now();
      answer_ = false;
      cv_.notify_all();
    };
    hooks.quit = [this] { quits_++; };
    hooks_ = hooks;
    makeBindings();
  }
  // Bindings of their own, as a window of their own has.
  void makeBindings() {
    bindings_ = std::make_shared<DesktopBindings>(hooks_);
    dispatcher_ = std::make_unique<Dispatcher>(bindings_);
    bindings_->Startup();
  }
  void TearDown() override {
    blocker_.released = true;
    (void)bindings_->ShutdownDesktop(5s);
  }

  // Starts an operation of `kind` that runs until it is cancelled or released.
  void startJob(const std::string& kind) {
    guard_ = std::make_unique<RunnerGuard>(*bindings_, kind, blocker_.runner());
    auto started = dispatcher_->Call("StartOperation", nlohmann::json::array({{{"kind", kind}}}).dump());
    ASSERT_TRUE(started) << started.error().Message();
    blocker_.waitEntered();
  }
  void answer(bool yes) {
    std::unique_lock lock(mu_);
    askedCv_.wait_for(lock, 60s, [this] { return !asked_.empty(); });
    answer_ = yes;
    cv_.notify_all();
  }

  ShellHooks hooks_;
  Blocker blocker_;
  std::shared_ptr<DesktopBindings> bindings_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<RunnerGuard> guard_;  // goes before the bindings it changed
  std::mutex mu_;
  std::condition_variable cv_, askedCv_;
  std::vector<std::pair<std::string, std::string>> asked_;
  std::optional<bool> answer_;
  std::optional<std::chrono::steady_clock::time_point> dismissedAt_;
  std::atomic<int> quits_{0};
};

TEST(CloseQuestion, TextsFollowWhatRuns) {
  ActiveJobsStatus hashing{true, false, false, {}};
  hashing.Jobs.push_back({.Label = "Hashing"});
  EXPECT_EQ(CloseWhileBusyMessage(hashing),
            "Hashing is still running.\n\nClosing now stops it.\n\nStop it and close Tallyvane?");

  ActiveJobsStatus queue{true, true, false, {}};
  queue.Jobs.push_back({.Label = "Copy & Verify: card 2 of 3, A002"});
  queue.Jobs.push_back({.Label = "Hashing"});
  EXPECT_EQ(CloseWhileBusyMessage(queue),
            "Copy and Verify: card 2 of 3, A002 is still running.\n\nClosing now stops it. Unfinished "
            "copies are removed, so no unverified file is left behind, and the report records the copy "
            "as cancelled.\n\nStop it and close Tallyvane?");

  ActiveJobsStatus unnamed{true, false, false, {}};
  EXPECT_EQ(CloseWhileBusyMessage(unnamed),
            "An operation is still running.\n\nClosing now stops it.\n\nStop it and close Tallyvane?");
  EXPECT_EQ(NativeDialogText("R&D & Co"), "R and D and Co");
}

TEST_F(CloseGuard, NothingRunningClosesWithoutAsking) {
  EXPECT_FALSE(BeforeCloseDesktop(bindings_.get()));
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(BeforeCloseDesktop(nullptr));
}

TEST_F(CloseGuard, NoKeepsTheWindowAndTheJob) {
  startJob("hash");
  std::thread user([this] { answer(false); });
  EXPECT_TRUE(BeforeCloseDesktop(bindings_.get()));
  user.join();
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].first, "Close Tallyvane?");
  EXPECT_EQ(asked_[0].second,
            "Hashing is still running.\n\nClosing now stops it.\n\nStop it and close Tallyvane?");
  EXPECT_TRUE(bindings_->ActiveJobs().Running);
  EXPECT_FALSE(bindings_->closing());
}

TEST_F(CloseGuard, AJobEndingWhileAskedAnswersNo) {
  startJob("hash");
  std::chrono::steady_clock::time_point ended;
  std::thread finisher([&] {
    {
      std::unique_lock lock(mu_);
      askedCv_.wait_for(lock, 60s, [this] { return !asked_.empty(); });
    }
    ended = std::chrono::steady_clock::now();
    blocker_.released = true;
  });
  EXPECT_TRUE(BeforeCloseDesktop(bindings_.get()));  // the window stays open
  finisher.join();
  ASSERT_TRUE(dismissedAt_.has_value());
  // Dismissed by the watcher, after the job ended (how soon is the watcher's
  // tick, not something a busy machine can promise).
  EXPECT_GE(*dismissedAt_, ended);
  EXPECT_FALSE(bindings_->closing());
  // The next close request closes without asking.
  EXPECT_FALSE(BeforeCloseDesktop(bindings_.get()));
  EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(CloseGuard, YesStopsTheJobsThenQuits) {
  startJob("hash");
  std::thread user([this] { answer(true); });
  EXPECT_TRUE(BeforeCloseDesktop(bindings_.get()));  // open until the stopper quits
  user.join();
  EXPECT_TRUE(bindings_->closing());
  for (int i = 0; i < 6000 && quits_ == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(bindings_->ActiveJobs().Running);
  // A close request after Yes closes at once, and no work starts any more.
  EXPECT_FALSE(BeforeCloseDesktop(bindings_.get()));
  auto refused = dispatcher_->Call("StartOperation", R"([{"kind":"hash"}])");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "Tallyvane is closing; no new work can start");
}

// Each bindings object stops its own jobs: a Yes in one window after another
// has closed still stops the jobs and quits, and the stopper is joined with
// the bindings it stops.
TEST_F(CloseGuard, EveryWindowsYesStopsItsOwnJobs) {
  for (int window = 1; window <= 2; ++window) {
    if (window > 1) {
      ASSERT_TRUE(bindings_->ShutdownDesktop(30s));
      guard_.reset();  // it puts the runner back into the bindings it changed
      dispatcher_.reset();
      bindings_.reset();
      blocker_.entered = false;
      makeBindings();
    }
    startJob("hash");
    std::thread user([this] { answer(true); });
    EXPECT_TRUE(BeforeCloseDesktop(bindings_.get()));
    user.join();
    for (int i = 0; i < 6000 && quits_ < window; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(quits_, window);
    EXPECT_FALSE(bindings_->ActiveJobs().Running);
  }
}

}  // namespace
}  // namespace tallyvane::desktop
