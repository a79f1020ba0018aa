/*
 * Tests that cancellation travels from parents to children but never upward, that deadlines expire
 * when Err() is asked, that WaitFor wakes on cancel, and that values are found by type through
 * ancestors.
 */
#include "base/context.h"

#include <thread>

#include <gtest/gtest.h>

namespace tallyvane::base {
namespace {

TEST(Context, CancelReachesChildrenButNotParents) {
  auto root = Context::Background();
  auto [parent, cancel_parent] = root.WithCancel();
  auto [child, cancel_child] = parent.WithCancel();
  EXPECT_FALSE(child.Done());
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());

  auto [child2, cancel2] = parent.WithCancel();
  cancel_parent();
  ASSERT_TRUE(child2.Err().has_value());
  EXPECT_EQ(child2.Err()->Message(), "context canceled");
  EXPECT_TRUE(child2.Err()->Is(ErrCanceled()));
  // Cancelling the parent also requests stop on the child's token, through the callback Child
  // registered.
  EXPECT_TRUE(child2.StopToken().stop_requested());
  EXPECT_FALSE(root.Done());
}

TEST(Context, DeadlineExpires) {
  auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_EQ(ctx.Err()->Message(), "context deadline exceeded");
  // Check() fails once Err() reports the passed deadline.
  EXPECT_FALSE(ctx.Check().has_value());
}

TEST(Context, WaitForReturnsEarlyOnCancel) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::jthread t([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c();
  });
  EXPECT_FALSE(ctx.WaitFor(std::chrono::seconds(30)));
}

struct ProgressKey {
  int id;
};

TEST(Context, ValuesAreTypedAndInherited) {
  auto ctx = Context::Background().WithValue(ProgressKey{3});
  auto [child, cancel] = ctx.WithCancel();
  ASSERT_NE(child.Value<ProgressKey>(), nullptr);
  EXPECT_EQ(child.Value<ProgressKey>()->id, 3);
  // Lookups match the exact type; an int was never stored, so none is found.
  EXPECT_EQ(child.Value<int>(), nullptr);
}

}  // namespace
}  // namespace tallyvane::base
