/*
 * Tests the page-call dispatcher end to end through Call. They cover the exact Capabilities
 * answer, the error texts for an unknown method, for argument text that is not a JSON array and
 * for arguments that fail the declared parameter check, and a host-added method that reads an
 * argument as a kind it did not declare. Each test builds its own Dispatcher over fresh
 * DesktopBindings, so no state carries from one test to the next.
 */
#include "desktop/dispatcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

TEST(Dispatcher, CapabilitiesAnswersTheFixedLists) {
  Dispatcher d(std::make_shared<DesktopBindings>());
  // The empty array matches Capabilities' zero parameters. The answer is compared byte for byte,
  // so the order of both lists and of the two keys is part of what the page receives.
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
      // The first argument that is not right is the one named.
      {"ArchiveFindings", "[7, 7]", "argument 1 of ArchiveFindings must be a text"},
      {"ArchiveFindings", "[\"id\", 7]", "argument 2 of ArchiveFindings must be a JSON object"},
      {"ArchiveAccept", "[\"id\", [\"a\", 1]]",
       "argument 2 of ArchiveAccept must be a list of texts"},
      {"StopCopyQueueAfterCurrent", "[\"id\", 1]",
       "argument 2 of StopCopyQueueAfterCurrent must be true or false"},
      // Whole numbers that fit an int only; a large unsigned one is not read
      // as a small negative one.
      {"ArchiveHistory", "[\"id\", 1.5]", "argument 2 of ArchiveHistory must be a whole number"},
      {"ArchiveHistory", "[\"id\", 2147483648]",
       "argument 2 of ArchiveHistory must be a whole number"},
      {"ArchiveHistory", "[\"id\", -2147483649]",
       "argument 2 of ArchiveHistory must be a whole number"},
      {"ArchiveHistory", "[\"id\", 18446744073709551615]",
       "argument 2 of ArchiveHistory must be a whole number"},
  };
  // Only the start of each message is compared, as long as the expected text, so anything the
  // dispatcher appends after it does not fail the case; for example, the bad-JSON case is checked
  // only up to "invalid JSON".
  for (const Case& c : cases) {
    auto got = d.Call(c.method, c.args);
    ASSERT_FALSE(got) << c.method << " " << c.args;
    EXPECT_EQ(got.error().Message().substr(0, std::string(c.want).size()), c.want)
        << c.method << " " << c.args << ": " << got.error().Message();
  }
}

// A method that reads an argument as a kind it did not declare fails its
// call with a text; the process goes on.
TEST(Dispatcher, AMethodReadingAnUndeclaredKindFailsItsCall) {
  Dispatcher d(std::make_shared<DesktopBindings>(), [](MethodTable& t) {
    t.Add("Odd", {Param::Text}, [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
      // Odd declares one Text parameter, so Integer(0) reads the text as the wrong kind and
      // Flag(1) reads past the single argument. The parameter check has passed, so whichever read
      // throws first, the failure comes from inside the method.
      return std::to_string(a.Integer(0) + a.Flag(1));
    });
  });
  auto r = d.Call("Odd", R"(["x"])");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Odd: ")) << r.error().Message();
  // A later call on the same dispatcher still succeeds, which shows the throw became only that one
  // call's error.
  EXPECT_TRUE(d.Call("Capabilities", "[]"));
}

}  // namespace
}  // namespace tallyvane::desktop
