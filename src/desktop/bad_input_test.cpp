// Every page method with input a page should never send: the call fails
// with a text and the process goes on answering.
#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

using testing::Desk;

// The methods are shared out among a few tests by their place in the list,
// so the tests can run side by side: one test of every method took minutes
// with the sanitizers and held up the end of a whole run.
constexpr size_t kShares = 8;

class BadInput : public ::testing::TestWithParam<size_t> {};

TEST_P(BadInput, EveryMethodAnswersAnErrorAndTheProcessGoesOn) {
  Desk desk;
  const std::vector<std::string> methods = desk.d().methods().Names();
  ASSERT_GT(methods.size(), kShares);
  std::string huge = "[\"" + std::string(10u << 20, 'a') + "\"]";
  std::string hugeObject = "[{\"path\":\"" + std::string(10u << 20, 'a') + "\"}]";
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string deepObject = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
  const std::vector<std::string> inputs = {"[]",       "[null]", "[1]",   "[true, false, 3]",
                                           "[[], {}]", "[-1.5]", "null",  "\"text\"",
                                           "{}",       huge,     deep,    deepObject,
                                           "[\"\\ud800\"]", "[\"a\"", "[1]x"};
  for (size_t i = GetParam(); i < methods.size(); i += kShares) {
    const std::string& method = methods[i];
    const std::vector<Param>& params = desk.d().methods().Find(method)->params;
    for (const std::string& args : inputs) {
      // No arguments are what a method without parameters takes.
      if (args == "[]" && params.empty()) continue;
      // A text is a valid argument of the methods that take one text.
      bool textMethod = params == std::vector{Param::Text};
      auto r = desk.d().Call(method, args);
      if (args == huge && method == "ArchiveHasMHLHistory") {
        EXPECT_TRUE(r) << method;  // a path too long to exist has no history
        continue;
      }
      // A long title is still a title; deleting an id no preset has
      // answers the presets as they are.
      if (args == huge && textMethod &&
          (method.rfind("Select", 0) == 0 || method == "DeleteCopyPreset")) {
        EXPECT_TRUE(r) << method;
        continue;
      }
      EXPECT_FALSE(r) << method << " " << args.substr(0, 40) << " answered "
                      << (r ? r->substr(0, 80) : "");
      if (!r) {
        EXPECT_FALSE(r.error().Message().empty());
      }
    }
    auto r = desk.d().Call(method, hugeObject);
    // The folder-name preview never fails: a plan without cards previews as
    // no cards at all.
    if (method == "PreviewFolderNames") {
      EXPECT_TRUE(r && json::parse(*r)["cards"].empty()) << method;
      continue;
    }
    EXPECT_FALSE(r) << method;
  }
  EXPECT_EQ(desk.ok("Capabilities")["reportFormats"].size(), 4u);
  EXPECT_EQ(desk.ok("ActiveJobs")["running"], false);
}

INSTANTIATE_TEST_SUITE_P(Share, BadInput, ::testing::Range(size_t{0}, kShares));

}  // namespace
}  // namespace tallyvane::desktop
