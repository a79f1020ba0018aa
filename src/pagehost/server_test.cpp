#include "pagehost/server.h"

#include <gtest/gtest.h>

#include "base/testing.h"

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
  EXPECT_EQ(d.Call("PageHostRecorded", "[]").value(),
            R"({"dialogs":[)"
            R"j({"kind":"logo","title":"Choose studio logo (PNG)","defaultName":"","filters":["*.png"]},)j"
            R"({"kind":"files","title":"Pick","defaultName":"","filters":[]},)"
            R"({"kind":"save","title":"Save","defaultName":"r.pdf","filters":[]}],)"
            R"("tones":[],"toasts":[]})");
  auto bad = d.Call("PageHostQueueDialog", R"([[1]])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "argument 1 of PageHostQueueDialog must be a list of texts");
}

}  // namespace
}  // namespace tallyvane::pagehost
