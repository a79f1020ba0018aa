/*
 * Turns a folder's patterns and unwatched paths into an excluder and answers whether a walk entry
 * is left out. Patterns are normalised once here, so each query only lower-cases its subject;
 * excludedEntry tries every path prefix, so an excluded folder hides all below it.
 */
#include "archive/exclusions.h"

#include <algorithm>

#include "archive/glob.h"
#include "archive/paths.h"
#include "base/format.h"

namespace tallyvane::archive {
namespace {

bool Matches(const std::string& pattern, const std::string& subject) {
  auto m = globMatch(pattern, subject);
  // A malformed pattern gives an error rather than a result, which counts as no match, so it stays
  // listed but excludes nothing.
  return m && *m;
}

}  // namespace

excluder newExcluder(const std::vector<std::string>& patterns,
                     const std::vector<std::string>& unwatched) {
  excluder x;
  for (const auto& raw : patterns) {
    std::string p(base::TrimSpace(raw));
    std::replace(p.begin(), p.end(), '\\', '/');
    size_t start = p.find_first_not_of('/');
    // A pattern that is blank or made only of slashes has no start and is dropped.
    if (start == std::string::npos) continue;
    size_t end = p.find_last_not_of('/');
    // For " /Proxies/ ", trimming gives "/Proxies/", start 1 and end 7, so the span is "Proxies"
    // and it is stored as "proxies".
    p = lowerPath(p.substr(start, end - start + 1));
    (p.find('/') == std::string::npos ? x.names : x.anchored).push_back(std::move(p));
  }
  x.exact.insert(unwatched.begin(), unwatched.end());
  return x;
}

bool excluder::excluded(std::string_view rel, std::string_view name) const {
  // Unwatched paths are compared before any lower-casing, so only the exact letter case matches.
  if (exact.count(std::string(rel)) != 0) return true;
  if (!names.empty()) {
    std::string lower = lowerPath(name);
    for (const auto& p : names) {
      if (Matches(p, lower)) return true;
    }
  }
  if (!anchored.empty()) {
    std::string lower = lowerPath(rel);
    for (const auto& p : anchored) {
      if (Matches(p, lower)) return true;
    }
  }
  return false;
}

bool excluder::excludedEntry(std::string_view rel) const {
  size_t pos = 0;
  for (;;) {
    size_t slash = rel.find('/', pos);
    // For "a/b/c" this tests "a", "a/b" and "a/b/c" with names "a", "b" and "c"; once no slash is
    // left, substr(0, npos) is the whole path.
    std::string_view prefix = rel.substr(0, slash);
    std::string_view name = prefix.substr(pos);
    if (excluded(prefix, name)) return true;
    if (slash == std::string_view::npos) return false;
    pos = slash + 1;
  }
}

base::Status ValidatePattern(std::string_view pattern) {
  std::string p = lowerPath(base::TrimSpace(pattern));
  // The subject "x" is arbitrary, because only the error matters: the matcher refuses a malformed
  // pattern whatever the subject.
  auto m = globMatch(p, "x");
  if (!m) return std::unexpected(m.error());
  return {};
}

}  // namespace tallyvane::archive
