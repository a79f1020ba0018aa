#include "desktop/dispatcher.h"

#include <gtest/gtest.h>

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

TEST(Dispatcher, CapabilitiesAnswersTheFixedLists) {
  Dispatcher d(std::make_shared<DesktopBindings>());
  auto r = d.Call("Capabilities", "[]");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r,
            R"({"hashAlgorithms":["md5","sha1","sha256","sha512","blake3","sha3-256","sha3-512",)"
            R"("blake2b","keccak-256","ripemd-160","kangarootwelve","xxh64","xxh3","xxh128"],)"
            R"("reportFormats":["pdf","txt","json","csv"]})");
}

TEST(Dispatcher, UnknownMethodAndBadArgumentText) {
  Dispatcher d(std::make_shared<DesktopBindings>());
  auto r = d.Call("NoSuchMethod", "[]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unknown method \"NoSuchMethod\"");
  struct Case {
    const char* method;
    const char* args;
    const char* want;
  } cases[] = {
      {"Capabilities", "[1]", "Capabilities takes 0 arguments, got 1"},
      {"Capabilities", "{}", "the arguments must be a JSON array"},
      {"Capabilities", "[", "the arguments are not accepted: invalid JSON"},
      {"Hash", "[]", "Hash takes 1 argument, got 0"},
      {"Hash", "[null]", "argument 1 of Hash must be a JSON object"},
      {"Hash", "[\"x\"]", "argument 1 of Hash must be a JSON object"},
      {"GetOperation", "[7]", "argument 1 of GetOperation must be a text"},
      {"SaveFile", "[\"a\"]", "SaveFile takes 2 arguments, got 1"},
  };
  for (const Case& c : cases) {
    auto got = d.Call(c.method, c.args);
    ASSERT_FALSE(got) << c.method << " " << c.args;
    EXPECT_EQ(got.error().Message().substr(0, std::string(c.want).size()), c.want)
        << c.method << " " << c.args << ": " << got.error().Message();
  }
}

}  // namespace
}  // namespace tallyvane::desktop
