#include "desktop/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/context.h"
#include "desktop/bindings.h"

namespace tallyvane::desktop {
namespace {

TEST(TaskList, CloseWaitsForEveryTaskAndRefusesLaterOnes) {
  TaskList tasks;
  DoneSignal release;
  std::atomic<int> ran{0};
  std::vector<std::shared_ptr<const DoneSignal>> done;
  for (int i = 0; i < 8; ++i) {
    done.push_back(tasks.Start([&] {
      release.Wait(base::Context::Background());
      ++ran;
    }));
    ASSERT_NE(done.back(), nullptr);
  }
  EXPECT_FALSE(done.front()->IsSet());
  std::thread closer([&] { tasks.Close(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ran.load(), 0);  // still waiting for the held tasks
  release.Set();
  closer.join();
  EXPECT_EQ(ran.load(), 8);
  for (const auto& d : done) EXPECT_TRUE(d->IsSet());

  std::thread::id refusedOn;
  bool workRan = false;
  auto refused = tasks.Start([&] { workRan = true; }, [&] { refusedOn = std::this_thread::get_id(); });
  EXPECT_EQ(refused, nullptr);
  EXPECT_FALSE(workRan);
  EXPECT_EQ(refusedOn, std::this_thread::get_id());
}

// A task may hold the last hold on the list's owner: the list goes on the
// task's own thread, which it does not wait for.
TEST(TaskList, ATaskHoldingTheLastHoldOnItsListEnds) {
  auto tasks = std::make_shared<TaskList>();
  DoneSignal go;
  auto done = tasks->Start([&go, held = tasks] { go.Wait(base::Context::Background()); });
  ASSERT_NE(done, nullptr);
  tasks.reset();
  go.Set();
  EXPECT_TRUE(done->Wait(base::Context::Background()));
}

// Work handed to the bindings after their tasks are closed still runs, on
// the calling thread, so what it records reaches its end.
TEST(TaskList, BindingsRunLateWorkOnTheCallingThread) {
  DesktopBindings b;
  b.JoinTasks();
  std::thread::id ranOn;
  b.runTask([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(b.startCloseStopper([] {}));
}

}  // namespace
}  // namespace tallyvane::desktop
