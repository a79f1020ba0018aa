/*
 * Tests Library against the system C library: it binds strlen, reports missing names, and names a
 * library that does not load.
 */
#include "platform/library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tallyvane::platform {
namespace {

TEST(Library, OpensBindsAndNamesWhatIsMissing) {
  auto libc = Library::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().Message();
  decltype(&::strlen) len = nullptr;
  ASSERT_TRUE(libc->Bind(len, "strlen"));
  EXPECT_EQ(len("four"), 4u);
  // A failed Bind also resets `len` to null. Without that, the previously bound strlen would still
  // be in place.
  EXPECT_FALSE(libc->Bind(len, "no_such_function_here"));
  EXPECT_EQ(len, nullptr);

  auto missing = Library::Open("libtallyvane-none.so.9");
  ASSERT_FALSE(missing);
  // Only checks that the file name appears in the message, since the rest of the loader's wording
  // may vary.
  EXPECT_NE(missing.error().Message().find("libtallyvane-none.so.9"), std::string::npos);
}

// A table is bound in one go; the first function missing is the one named,
// and those found are still bound.
TEST(Library, RequireNamesTheFirstMissingFunction) {
  auto libc = Library::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().Message();
  decltype(&::strlen) len = nullptr;
  decltype(&::strlen) first = nullptr;
  decltype(&::strlen) second = nullptr;
  libc->Require(len, "strlen");
  // Complete succeeds as long as every Require so far found its function.
  EXPECT_TRUE(libc->Complete());
  libc->Require(first, "no_such_function_here");
  libc->Require(second, "nor_this_one");
  auto complete = libc->Complete();
  ASSERT_FALSE(complete);
  // Only the first missing name is kept; "nor_this_one" is not mentioned.
  EXPECT_EQ(complete.error().Message(), "libc.so.6 lacks no_such_function_here");
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len("four"), 4u);
}

}  // namespace
}  // namespace tallyvane::platform
