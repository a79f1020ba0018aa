/*
 * Pins down the verdicts of safeArchiveName. Names the package itself uses pass, and so do near
 * misses of the device rule; each refused form yields its exact message.
 */
#include "evidence/names.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyvane::evidence {
namespace {

TEST(SafeArchiveName, AcceptsThePackagesOwnNames) {
  // CONSOLE.txt, COM0 and LPT10 sit just outside the device rule. A part may begin with a full
  // stop, and the last name shows that multi-byte UTF-8 passes.
  for (const char* ok : {"README.txt", "inventory.json", "report.pdf", "targets/000003/A001.mov",
                         "targets/000001/.hidden", "a/b c/d", "CONSOLE.txt", "COM0", "LPT10",
                         "targets/000001/\xC3\x84rger.mov"}) {
    EXPECT_TRUE(safeArchiveName(ok)) << ok;
  }
}

TEST(SafeArchiveName, RefusesEachUnsafeFormWithItsMessage) {
  // Each case trips one test. The quoted name in a message is escaped, so the invalid byte shows
  // as \xff and a backslash is doubled.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"(unsafe archive filename "")"},
      {"a\xFF.txt", R"(unsafe archive filename "a\xff.txt")"},
      {"a\\b", R"(unsafe archive filename "a\\b")"},
      {"c:x", R"(unsafe archive filename "c:x")"},
      {"a*", R"(unsafe archive filename "a*")"},
      {"a?", R"(unsafe archive filename "a?")"},
      {"a\"b", R"(unsafe archive filename "a\"b")"},
      {"a<b", R"(unsafe archive filename "a<b")"},
      {"a>b", R"(unsafe archive filename "a>b")"},
      {"a|b", R"(unsafe archive filename "a|b")"},
      {"/etc/passwd", R"(unsafe archive filename "/etc/passwd")"},
      {"a\nb", "archive filename contains a control character"},
      {std::string("a\0b", 3), "archive filename contains a control character"},
      {"a\x7F", "archive filename contains a control character"},
      {"../x", R"(unsafe archive path "../x")"},
      {"a/../../x", R"(unsafe archive path "a/../../x")"},
      {"a/./b", R"(unsafe archive path "a/./b")"},
      {"a//b", R"(unsafe archive path "a//b")"},
      {"dir/", R"(unsafe archive path "dir/")"},
      {"name.", R"(unsafe archive path "name.")"},
      {"name ", R"(unsafe archive path "name ")"},
      {"folder /x", R"(unsafe archive path "folder /x")"},
      {"CON", R"(reserved device filename "CON")"},
      {"targets/000001/CON.txt", R"(reserved device filename "CON.txt")"},
      {"aux", R"(reserved device filename "aux")"},
      {"nul.tar.gz", R"(reserved device filename "nul.tar.gz")"},
      {"com1", R"(reserved device filename "com1")"},
      {"LPT9.log", R"(reserved device filename "LPT9.log")"},
      {"conin$", R"(reserved device filename "conin$")"},
      {"CONOUT$.x", R"(reserved device filename "CONOUT$.x")"},
      // The path rule is judged over every part before the device rule.
      {"CON/..", R"(unsafe archive path "CON/..")"},
  };
  // Messages are compared in full, quoted name included, not just by their start.
  for (const auto& [name, want] : cases) {
    auto st = safeArchiveName(name);
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error().Message(), want);
  }
}

}  // namespace
}  // namespace tallyvane::evidence
