/*
 * Turns recorded ignore patterns into rules and decides whether a path is ignored. parseIgnoreRule
 * strips line ends, unescaped trailing blanks, a leading "!" or escape and trailing slashes into
 * flags. It then compiles the body through globToRegexp into an expression anchored at both ends,
 * and for an unanchored plain name or star-prefixed ending it also keeps a literal for direct
 * comparison. buildIgnoreMatcher merges default and recorded texts. match tests the program's own
 * work files, then every ancestor folder, then the path itself. rebaseIgnorePatterns rewrites a
 * parent's patterns for a nested history.
 */
#include "mhl/ignore.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "mhl/text.h"
#include "safeio/temp_names.h"

namespace tallyvane::mhl {
namespace {

constexpr std::string_view kPartialSuffix = safeio::kPartialSuffix;

// Returns one more part than there are separators, keeping empty parts: "a//b" gives "a", "", "b",
// and "" gives a single empty part. A count of npos in substr takes the rest of the text.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string_view TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// One character (a whole UTF-8 sequence) as an expression matching itself.
std::string Literal(std::string_view text, size_t at, size_t* length) {
  *length = base::DecodeRune(text, at).second;
  // The second member of DecodeRune's result is taken as the byte count, so the caller advances
  // past a whole multi-byte sequence and QuoteMeta makes those bytes match only themselves.
  return RE2::QuoteMeta(text.substr(at, *length));
}

// Translates one slash-free segment. Runs of stars collapse to one "[^/]*" ("a***b" gives
// "a[^/]*b"), and "?" becomes "[^/]". A bracket with a closing "]" becomes a class, a lone "[" a
// literal, and a backslash quotes the next character.
void TranslateSegment(std::string_view seg, std::string& out) {
  for (size_t i = 0; i < seg.size();) {
    char c = seg[i];
    if (c == '*') {
      while (i < seg.size() && seg[i] == '*') ++i;
      out += "[^/]*";
    } else if (c == '?') {
      out += "[^/]";
      ++i;
    } else if (c == '[') {
      // The search starts after the "[", so "[]" yields an empty class, which does not compile,
      // and parseIgnoreRule drops the pattern. Because segments are split at "/" first, "a[/]b"
      // never forms a class: both brackets become literals.
      size_t close = seg.find(']', i + 1);
      if (close == std::string_view::npos) {
        out += "\\[";
        ++i;
        continue;
      }
      std::string_view inner = seg.substr(i + 1, close - i - 1);
      out += '[';
      for (size_t k = 0; k < inner.size(); ++k) {
        // Only a "!" in first place negates; "[!ab]" becomes "[^/ab]".
        if (k == 0 && inner[k] == '!') {
          // Like every wildcard, never a folder separator; "[!]" stays
          // an empty class, which no expression accepts.
          out += inner.size() > 1 ? "^/" : "^";
        } else if (inner[k] == '\\') {
          // Doubled so the backslash is a literal inside the class: "[a\b]" becomes "[a\\b]".
          out += "\\\\";
        } else {
          // Other class characters, ranges included, pass through unchanged for RE2 to interpret.
          out += inner[k];
        }
      }
      out += ']';
      i = close + 1;
    } else if (c == '\\') {
      if (i + 1 == seg.size()) break;  // a lone backslash at the end stands for nothing
      size_t length = 0;
      // The escaped character, even a multi-byte one, is emitted quoted, so "\*x" matches a
      // literal star.
      out += Literal(seg, i + 1, &length);
      i += 1 + length;
    } else {
      size_t length = 0;
      out += Literal(seg, i, &length);
      i += length;
    }
  }
}

bool Ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A plain name matches exactly its own bytes. An ending's stars match any
// run of characters, which for a name of ASCII bytes is any run of bytes;
// other names go to the expression, which decides how stars treat bytes
// that are not UTF-8.
bool Matches(const ignoreRule& rule, std::string_view text) {
  switch (rule.form) {
    case ignoreRule::shape::name:
      return text == rule.literal;
    case ignoreRule::shape::ending:
      if (!text.ends_with(rule.literal)) return false;
      // With an ASCII prefix before the ending, the leading stars accept anything, so the
      // comparison alone decides. Otherwise control falls through to the expression.
      if (Ascii(text.substr(0, text.size() - rule.literal.size()))) return true;
      break;
    case ignoreRule::shape::expression:
      break;
  }
  // PartialMatch behaves as a full match here, because every rule expression begins with "^" and
  // ends with "$".
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *rule.re);
}

}  // namespace

// Built once on first call and returned by reference; "ascmhl" ignores a file or folder of that
// name at any depth.
const std::vector<std::string>& NewHistoryIgnorePatterns() {
  static const std::vector<std::string> patterns = {
      ".DS_Store", "ascmhl", "ascmhl/", "Thumbs.db", "desktop.ini", "*.tallyvane-partial"};
  return patterns;
}

// A subset of the new-history list, so reading ignores neither system thumbnail files nor partial
// copies by pattern.
const std::vector<std::string>& ReadHistoryIgnorePatterns() {
  static const std::vector<std::string> patterns = {".DS_Store", "ascmhl", "ascmhl/"};
  return patterns;
}

std::string globToRegexp(std::string_view body) {
  std::vector<std::string_view> segments = Split(body, '/');
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    bool last = i + 1 == segments.size();
    if (segments[i] == "**") {
      out += segments.size() == 1 || last ? ".*" : "(?:.*/)?";
      continue;
    }
    TranslateSegment(segments[i], out);
    if (!last) out += '/';
  }
  return out;
}

std::optional<ignoreRule> parseIgnoreRule(std::string_view pattern) {
  std::string_view p = pattern;
  while (!p.empty() && (p.back() == '\r' || p.back() == '\n')) p.remove_suffix(1);
  while (p.ends_with(' ') && !p.ends_with("\\ ")) p.remove_suffix(1);
  // The comment test comes before escape handling, so "\#notes" survives and is unescaped below.
  if (p.empty() || p.front() == '#') return std::nullopt;

  ignoreRule rule;
  rule.raw = std::string(pattern);
  if (p.front() == '!') {
    rule.negate = true;
    p.remove_prefix(1);
  } else if (p.starts_with("\\!") || p.starts_with("\\#")) {
    p.remove_prefix(1);
  }
  if (p.ends_with('/')) {
    rule.dirOnly = true;
    while (p.ends_with('/')) p.remove_suffix(1);
  }
  // A pattern that was only "/", "!" or "!/" has nothing left to match, so it yields no rule.
  if (p.empty()) return std::nullopt;
  // Any slash left after trimming anchors the pattern to the whole relative path; "a/clip.mov"
  // therefore does not match "b/a/clip.mov".
  if (p.find('/') != std::string_view::npos) {
    rule.anchored = true;
    if (p.starts_with('/')) p.remove_prefix(1);
  }
  if (rule.anchored) {
    std::vector<std::string_view> segments = Split(p, '/');
    if (std::find(segments.begin(), segments.end(), "**") == segments.end()) {
      rule.slashes = segments.size() - 1;
    }
  }
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on literal + string.
  std::string expr = rule.anchored ? "^" : "^(?:.*/)?";
  expr += globToRegexp(p);
  expr += '$';
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(expr, options);
  // A body that does not compile yields no rule; with logging off this failure is silent.
  if (!re->ok()) return std::nullopt;
  rule.re = std::move(re);
  // Leading stars are stripped; if the rest has no wildcard or escape, it is compared directly.
  // For example "***.r3d" becomes an ending ".r3d", and ".DS_Store" a name.
  if (!rule.anchored) {
    std::string_view body = p;
    bool ending = body.starts_with('*');
    while (body.starts_with('*')) body.remove_prefix(1);
    if (!body.empty() && body.find_first_of("*?[\\") == std::string_view::npos) {
      rule.form = ending ? ignoreRule::shape::ending : ignoreRule::shape::name;
      rule.literal = std::string(body);
    }
  }
  return rule;
}

// Defaults come first, so a recorded rule later in the list can override them, since the last
// applying rule wins. One seen set spans both lists, so a recorded copy of a default is dropped.
// Texts that fail to parse stay in patterns but add no rule.
ignoreMatcher buildIgnoreMatcher(std::span<const std::string> defaults,
                                 std::span<const std::string> recorded) {
  ignoreMatcher m;
  std::unordered_set<std::string> seen;
  for (auto list : {defaults, recorded}) {
    for (const std::string& text : list) {
      if (text.empty() || !seen.insert(text).second) continue;
      m.patterns.push_back(text);
      if (auto rule = parseIgnoreRule(text)) m.rules.push_back(std::move(*rule));
    }
  }
  return m;
}

bool ignoreMatcher::matchSelf(std::string_view rel, bool isFolder) const {
  return matchSelf(rel, isFolder, static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')));
}

// No wildcard matches "/", so a pattern without one matches a path exactly
// when it matches its last name, and an anchored pattern without "**"
// only a path of as many names as it has: only those texts are given to the
// expressions, which keeps checking every folder of a path linear in its
// length.
bool ignoreMatcher::matchSelf(std::string_view rel, bool isFolder, size_t slashes) const {
  // Every rule is tried in order and each match overwrites the verdict, so a later negation
  // un-ignores and a later plain rule ignores again.
  bool ignored = false;
  size_t last = rel.rfind('/');
  std::string_view name = last == std::string_view::npos ? rel : rel.substr(last + 1);
  for (const ignoreRule& rule : rules) {
    if (rule.dirOnly && !isFolder) continue;
    std::string_view text = rel;
    if (!rule.anchored) {
      text = name;
    } else if (rule.slashes && *rule.slashes != slashes) {
      continue;
    }
    if (Matches(rule, text)) ignored = !rule.negate;
  }
  return ignored;
}

bool ignoreMatcher::match(std::string_view rel, bool isFolder) const {
  std::string_view path = TrimSlashes(rel);
  // Slashes are trimmed first, so "", "." and "/" all name the history root, which is never
  // ignored.
  if (path.empty() || path == ".") return false;
  // Checked before any rule, so no negated pattern can bring such a file back.
  if (isOwnWorkFile(path, isFolder)) return true;
  size_t slashes = 0;
  // For "a/b/c" this checks "a" with 0 slashes, then "a/b" with 1, each as a folder. The first
  // ignored ancestor ends the search, so nothing inside an ignored folder is re-included.
  for (size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    if (matchSelf(path.substr(0, at), true, slashes++)) return true;
  }
  return matchSelf(path, isFolder, slashes);
}

bool isPartialCopy(std::string_view rel, bool isFolder) {
  if (isFolder) return false;
  while (rel.ends_with('/')) rel.remove_suffix(1);
  size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  // A name of ASCII bytes lowers byte by byte; others may hold letters that
  // lower to ASCII ones, so they take the full lowering.
  if (Ascii(name)) {
    // Compares the last bytes of the name with kPartialSuffix after lowering A to Z, so a name
    // that is only the suffix also counts.
    return name.size() >= kPartialSuffix.size() &&
           std::equal(kPartialSuffix.begin(), kPartialSuffix.end(),
                      name.end() - static_cast<ptrdiff_t>(kPartialSuffix.size()),
                      [](char want, char c) {
                        return (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) == want;
                      });
  }
  // A name with non-ASCII bytes is lowered whole by lowerText before the suffix test.
  return lowerText(name).ends_with(kPartialSuffix);
}

bool isOwnWorkFile(std::string_view rel, bool isFolder) {
  if (isFolder) return false;
  while (rel.ends_with('/')) rel.remove_suffix(1);
  size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  // Only the last name is checked, so a folder with a work-file name does not affect the files
  // inside it.
  return safeio::IsOwnWorkName(name) || isPartialCopy(rel, false);
}

std::vector<std::string> rebaseIgnorePatterns(std::span<const std::string> patterns,
                                              std::string_view rel) {
  std::vector<std::string> out;
  std::string prefix = std::string(rel) + "/";
  for (const std::string& pattern : patterns) {
    // Spaces are trimmed for the tests below, but a kept pattern is pushed in its original text.
    std::string_view text = base::TrimSpace(pattern);
    bool negate = text.starts_with('!');
    if (negate) text.remove_prefix(1);
    std::string_view body = text;
    while (body.ends_with('/')) body.remove_suffix(1);
    if (body.find('/') == std::string_view::npos || body.starts_with("**/")) {
      out.push_back(pattern);
      continue;
    }
    if (text.starts_with('/')) text.remove_prefix(1);
    // An anchored pattern outside the nested folder cannot apply inside it and is dropped.
    if (!text.starts_with(prefix)) continue;
    std::string_view rest = text.substr(prefix.size());
    // A pattern naming the nested folder itself has nothing left to match inside it.
    if (rest.empty() || rest == "/") continue;
    out.push_back(std::string(negate ? "!/" : "/") + std::string(rest));
  }
  return out;
}

}  // namespace tallyvane::mhl
