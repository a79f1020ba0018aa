// Ignore rules of ASC MHL histories: the recorded pattern language (a
// gitignore-like glob form compiled to regular expressions), the decision
// whether a path inside a history is ignored, the carrying of a parent's
// patterns into a nested history and the two default pattern lists.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace tallyvane::mhl {

// One usable pattern.
struct ignoreRule {
  std::string raw;                     // the pattern text as recorded
  bool negate = false;                 // began with "!": a match un-ignores
  bool dirOnly = false;                // ended with "/": applies to folders only
  bool anchored = false;               // contained "/": matched against the whole relative path
  // For an anchored pattern without "**": the number of "/" a matching path has.
  std::optional<size_t> slashes;
  std::shared_ptr<const re2::RE2> re;  // anchored at both ends
  // Most patterns are a plain name (".DS_Store") or a name ending
  // ("*.tallyvane-partial"); those are compared directly instead of running
  // the expression for every name of a card.
  enum class shape { expression, name, ending };
  shape form = shape::expression;
  std::string literal;  // the name, or the ending after the stars
};

// The rules of one history. Built once, then only read (from any thread).
struct ignoreMatcher {
  // The merged pattern texts in order, without duplicates or empty texts;
  // comments and unusable patterns included. A new generation records this.
  std::vector<std::string> patterns;
  // One rule per usable pattern, same order.
  std::vector<ignoreRule> rules;

  // Whether the entry at `rel` (relative to the history's root, "/"
  // separators) is ignored: the program's own files (isOwnWorkFile) always
  // are, and so is everything inside an ignored folder.
  bool match(std::string_view rel, bool isFolder) const;
  // The rules' verdict on this path alone (the last applying rule wins).
  bool matchSelf(std::string_view rel, bool isFolder) const;

 private:
  bool matchSelf(std::string_view rel, bool isFolder, size_t slashes) const;
};

// Patterns every history created from now on starts with.
const std::vector<std::string>& NewHistoryIgnorePatterns();
// Patterns applied to every history that is read or verified.
const std::vector<std::string>& ReadHistoryIgnorePatterns();

// The defaults followed by the recorded (or rebased) patterns, empty texts
// and exact repeats dropped, each parsed once.
ignoreMatcher buildIgnoreMatcher(std::span<const std::string> defaults,
                                 std::span<const std::string> recorded);

// The rule of one pattern text, or nothing for a comment, an empty body or a
// pattern whose expression does not compile.
std::optional<ignoreRule> parseIgnoreRule(std::string_view pattern);

// The regular-expression text of a pattern body ("*.mov" -> "[^/]*\.mov").
std::string globToRegexp(std::string_view body);

// True for a file (never a folder) whose last name ends, in any letter case,
// with ".tallyvane-partial".
bool isPartialCopy(std::string_view rel, bool isFolder);
// True for a file (never a folder) the program itself has in the folder
// only while it works on it: a partial copy, or a temporary file whose last
// name has the exact form its writer gives it (safeio/temp_names.h). Such
// a file is no file of the card whatever the patterns say, as checksum
// lists and copies leave it out too; a name that merely looks alike is the
// user's.
bool isOwnWorkFile(std::string_view rel, bool isFolder);

// The parent's patterns that apply inside the nested history at `rel`
// (relative to the parent's root, "/" separators), in the parent's order:
// patterns for any depth unchanged, patterns anchored inside `rel` made
// relative to it, other anchored patterns dropped.
std::vector<std::string> rebaseIgnorePatterns(std::span<const std::string> patterns,
                                              std::string_view rel);

}  // namespace tallyvane::mhl
