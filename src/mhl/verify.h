// Verifying ASC MHL histories: every recorded file is read again and compared
// with its recorded hashes, missing and new files are listed, names that
// differ only in letter case or Unicode form are paired, folder and root
// hashes are recomputed where the folder still holds what was recorded, and
// every problem of the chain and the references is collected.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "mhl/dirhash.h"
#include "mhl/history.h"
#include "mhl/result.h"
#include "mhl/scan.h"

namespace tallyvane::mhl {

// Verifies the history of an absolute folder (and those nested in it).
[[nodiscard]] base::Result<VerifyResult> verifyHistory(const base::Context& ctx,
                                                       const std::filesystem::path& folder,
                                                       const ProgressFunc& progress);

using RecordedMap = std::map<std::string, std::map<Format, Recorded>>;

struct CheckedFiles {
  FileValues values;
  std::set<std::string> unverified;
  int64_t ignored = 0;  // recorded files the ignore patterns now exclude, not checked
};
// Reads every recorded file once and compares it; shared with stand-alone
// manifests.
[[nodiscard]] base::Result<CheckedFiles> checkFiles(
    const base::Context& ctx, const RecordedMap& recorded, const scan& s,
    const std::map<std::string, std::vector<Format>>& extra, VerifyResult& result,
    const ProgressFunc& progress);

// "content does not match the recorded A, B hash": the problem of a file
// whose values differ from those recorded in the named formats or kinds.
std::string contentMismatch(const std::vector<std::string>& names);

// Pairs missing and new paths that differ only in letter case or Unicode form.
void reconcileNames(VerifyResult& result);

// Answers whether every element of a relative path exists under exactly that
// name, byte for byte, caching folder listings for one verification. A folder
// on the way that cannot be listed is an error, never an absent name.
class exactLookup {
 public:
  [[nodiscard]] base::Result<bool> exact(const std::filesystem::path& root,
                                         const std::string& rel);

 private:
  std::map<std::string, std::set<std::string>> names_;
};

}  // namespace tallyvane::mhl
