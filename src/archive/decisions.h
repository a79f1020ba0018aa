// Paths people type for decisions and queries, and the file replacement
// compaction ends with.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/records.h"
#include "base/error.h"

namespace tallyvane::archive {

// Blanks at both ends removed, "\" turned into "/", "/" at both ends
// removed: a path typed the way people write them.
std::string cleanRel(std::string_view path);
// Only "/" at both ends removed: a Linux name may hold backslashes and
// blanks at either end, and such a file must stay reachable.
std::string exactRel(std::string_view path);
// The forms a typed path is looked up by, in order: as it stands, then
// cleaned (when that differs). Empty when nothing but blanks and slashes.
std::vector<std::string> typedForms(std::string_view path);
// A subfolder typed for a query or a decision, and what it holds: a path at
// or under it by any of its typed forms, letter case ignored as in every
// look-up people type, so a folder's case twin is held too while a folder
// that only begins with its name is not. Typed as nothing but blanks and
// slashes it holds everything. Listing, counting and accepting findings all
// take this one rule, so a question counts what its answer then does.
class typedFolder {
 public:
  explicit typedFolder(std::string_view typed) : forms_(typedForms(typed)) {}
  bool holds(std::string_view path) const;

 private:
  std::vector<std::string> forms_;
};
// The root-relative forms of a path given to be unwatched, in the order of
// typedForms: a path that starts with "/" (blanks aside) is taken as the
// whole path and must lie inside `root`; "." steps are dropped and ".."
// steps taken back. Empty when it names nothing below the root (blanks,
// slashes, the root itself). An error when every form lies outside the root
// or climbs out of it.
[[nodiscard]] base::Result<std::vector<std::string>> rootForms(std::string_view root,
                                                             std::string_view typed);
// The finding a typed path names: by each form, the exact path first, then
// the first ignoring letter case.
const Finding* findTyped(const std::vector<Finding>& findings, std::string_view typed);

// The paths that decisions recorded after `seq` resolve, exactly as they
// stand.
std::set<std::string> resolvedSince(const std::vector<Record>& records, int64_t seq);
// Adds the paths a decision resolved.
void addResolved(const Record& r, std::set<std::string>& out);

// Renames `from` over `to` (same folder) and syncs the folder; up to 20
// attempts 25 ms apart; the last attempt's error.
[[nodiscard]] base::Status replaceFile(const std::string& from, const std::string& to);

}  // namespace tallyvane::archive
