// An ASC MHL history as loaded from a folder: the generations that could be
// read, what they record for each file, their ignore patterns and every
// problem found in the chain and the generations. Loading never writes.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "mhl/format.h"
#include "mhl/generation.h"
#include "mhl/ignore.h"
#include "mhl/parse.h"
#include "mhl/result.h"

namespace tallyvane::mhl {

// One recorded hash of one file in one format.
struct Recorded {
  std::string Value;
  std::string Action;  // "original", "verified" or "failed"
  int64_t Generation = 0;
};

// Content and structure hashes of one folder, by format.
struct dirHashRecord {
  std::map<Format, std::string> Content;
  std::map<Format, std::string> Structure;
};

// What one readable generation records (kept for verification).
struct genRecord {
  int64_t Seq = 0;
  std::string File;
  std::set<std::string> files;
  std::map<std::string, dirHashRecord> dirs;  // "." for the root hash
  std::vector<hashListRef> refs;
};

struct History {
  std::string Root;  // absolute folder holding "ascmhl"
  std::string Rel = ".";
  std::vector<GenerationInfo> Generations;
  std::map<std::string, std::map<Format, Recorded>> Files;
  std::vector<std::string> Ignore;
  std::vector<std::string> ChainIssues;
  std::vector<std::string> Nested;
  std::vector<History*> Children;
  History* Parent = nullptr;
  std::vector<genRecord> gens;
  ignoreMatcher matcher;

  bool hasGenerations() const { return !gens.empty(); }
  // A path relative to this history made relative to the scanned folder.
  std::string prefix(const std::string& path) const;

  // Folds one parsed generation into Files and ChainIssues.
  genRecord applyGeneration(int64_t n, const std::string& file, const xmlHashList& parsed);
};

// True when folder/ascmhl exists and is a folder (links followed).
bool HasHistory(const std::filesystem::path& folder);

// Loads the history of `folder` with Rel ".". Callers test ChainIssues to
// learn whether it can be trusted.
[[nodiscard]] base::Result<std::unique_ptr<History>> LoadHistory(
    const std::filesystem::path& folder);
[[nodiscard]] base::Result<std::unique_ptr<History>> loadHistory(const std::string& root,
                                                                 const std::string& rel);

}  // namespace tallyvane::mhl
