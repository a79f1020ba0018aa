// What the hashing commands share: the algorithms of --all and their texts,
// the algorithm-list parser, the all-algorithms table and the clipboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tallyvane::cli {

// The cryptographic algorithms that --all selects, in the order they print.
const std::vector<std::string>& allFlagAlgorithms();
// "all 11 cryptographic algorithms (xxHash checksums: use --algorithm)".
std::string AllAlgorithmsPhrase();
// The usage text of the root --all flag.
std::string AllFlagUsage();

// The canonical algorithms of a comma-separated text and the names as typed
// (trimmed), in the same order; repeats of one algorithm are dropped.
struct AlgorithmChoice {
  std::vector<std::string> algorithms;
  std::vector<std::string> typed;
};
[[nodiscard]] base::Result<AlgorithmChoice> parseAlgorithmList(std::string_view text);
// Refuses a text holding a comma for a mode that takes one algorithm.
[[nodiscard]] base::Status requireSingleAlgorithm(std::string_view text, std::string_view mode);
// The table of all cryptographic hashes of one file.
[[nodiscard]] base::Status hashFileAllAlgorithmsContext(const base::Context& ctx,
                                                        const std::string& path);
[[nodiscard]] base::Status copyToClipboard(std::string_view text);
// The two lines (and an empty one) printed when no algorithm was chosen.
void PrintDefaultAlgorithmNotice();

}  // namespace tallyvane::cli
