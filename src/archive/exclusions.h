// What a walk leaves out of a watched folder: the folder's exclusion
// patterns (matched ignoring letter case, against every entry's name when
// the pattern has no "/", against the whole relative path when it has) and
// the paths the user stopped watching (matched exactly, since on Linux two
// names that differ only in case are two files).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::archive {

struct excluder {
  std::vector<std::string> names;     // lower-cased patterns without "/"
  std::vector<std::string> anchored;  // lower-cased patterns with "/"
  std::set<std::string> exact;        // unwatched relative paths

  // Whether the entry at `rel`, whose own name is `name`, is left out.
  bool excluded(std::string_view rel, std::string_view name) const;
  // Whether `rel` or any folder above it is left out.
  bool excludedEntry(std::string_view rel) const;
};

// Patterns are trimmed, "\" becomes "/", leading and trailing "/" go, empty
// ones are dropped and the rest lower-cased. A malformed pattern stays and
// matches nothing.
excluder newExcluder(const std::vector<std::string>& patterns,
                     const std::vector<std::string>& unwatched);

// Nothing for a usable pattern, else the matcher's malformed-pattern error
// (here "\" escapes, so a trailing "\" or an unclosed "[" is refused).
[[nodiscard]] base::Status ValidatePattern(std::string_view pattern);

}  // namespace tallyvane::archive
