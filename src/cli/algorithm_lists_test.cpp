// Every place that names the hash algorithms by hand (help texts, the
// error sentence, the report names, the typed-hash check, the README) is
// held against the one table, so a new algorithm cannot be missed in one.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "cli/cli_test_support.h"
#include "cli/hash_helpers.h"
#include "errors/tallyvane_error.h"
#include "hash/algorithm.h"
#include "reports/formatting.h"
#include "security/validator.h"

namespace tallyvane::cli {
namespace {

std::vector<std::string> Canonical() {
  return {hash::Algorithms().begin(), hash::Algorithms().end()};
}

// The names in `text` between `after` and the first `until` that follows,
// split at commas (and a last " and "), trimmed and lower-cased.
std::vector<std::string> NamesBetween(const std::string& text, std::string_view after,
                                      std::string_view until) {
  size_t start = text.find(after);
  if (start == std::string::npos) return {};
  start += after.size();
  size_t end = text.find(until, start);
  std::string list = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (size_t at; (at = list.find(" and ")) != std::string::npos;) list.replace(at, 5, ", ");
  std::vector<std::string> out;
  std::stringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    std::string name = base::AsciiLower(base::TrimSpace(item));
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

using AlgorithmLists = CliTest;

TEST_F(AlgorithmLists, HelpTextsNameEveryAlgorithmInOrder) {
  auto help = Cli({"--help"});
  EXPECT_EQ(NamesBetween(help.out + help.err, "Available:", "\n"), Canonical());

  Write("d/a.txt", "a");
  auto manifest = Cli({"-r", "--manifest", Path("d/hashes"), Path("d")});
  EXPECT_EQ(NamesBetween(manifest.out, "All available algorithms:\n", "\n\n"), Canonical());
}

TEST(AlgorithmListsInProcess, AllFlagTakesEveryCryptographicAlgorithm) {
  std::vector<std::string> cryptographic;
  for (const auto& name : hash::Algorithms()) {
    if (!hash::IsNonCryptographic(name)) cryptographic.push_back(name);
  }
  EXPECT_EQ(allFlagAlgorithms(), cryptographic);
  EXPECT_NE(AllFlagUsage().find(std::to_string(cryptographic.size())), std::string::npos);
}

TEST(AlgorithmListsInProcess, UnknownAlgorithmSentenceNamesEveryAlgorithm) {
  std::string sentence =
      errors::GetUserFriendlyMessage(base::Error(errors::New(errors::kInvalidAlgorithm, "x")));
  EXPECT_EQ(NamesBetween(sentence, "Supported algorithms:", "."), Canonical()) << sentence;
}

TEST(AlgorithmListsInProcess, ReportsAndTypedHashChecksKnowEveryAlgorithm) {
  for (const auto& name : hash::Algorithms()) {
    // A report shows its own spelling; falling back to the id means a
    // missing entry.
    EXPECT_NE(reports::AlgorithmName(name), name) << name;
    const int digits = hash::getHashLength(name);
    ASSERT_GT(digits, 0) << name;
    EXPECT_TRUE(security::ValidateHashString(std::string(digits, 'a'), name)) << name;
    EXPECT_FALSE(security::ValidateHashString(std::string(digits + 2, 'a'), name)) << name;
  }
}

TEST(AlgorithmListsInProcess, ReadmeNamesEveryAlgorithm) {
  std::ifstream in(testing::TestdataDir().parent_path() / "README.md");
  ASSERT_TRUE(in) << "README.md beside testdata/";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at; (at = text.find('\n')) != std::string::npos;) text[at] = ' ';
  EXPECT_EQ(NamesBetween(text, "The algorithms are", "."), Canonical());
}

}  // namespace
}  // namespace tallyvane::cli
