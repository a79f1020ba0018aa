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
  EXPECT_FALSE(libc->Bind(len, "no_such_function_here"));
  EXPECT_EQ(len, nullptr);

  auto missing = Library::Open("libtallyvane-none.so.9");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("libtallyvane-none.so.9"), std::string::npos);
}

}  // namespace
}  // namespace tallyvane::platform
