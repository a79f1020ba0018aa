/*
 * Matches shell-style patterns in three steps. Pattern and subject are first turned into code
 * points. The pattern is then parsed into literal, any, star and bracket-class tokens. Finally a
 * table over tokens and subject positions decides the match. Parse rejects a malformed escape or
 * class before the subject is looked at. The table keeps only two rows, each one longer than the
 * subject.
 */
#include "archive/glob.h"

#include <cstdint>
#include <vector>

#include "base/format.h"

namespace tallyvane::archive {
namespace {

// Invalid UTF-8 bytes become code points of their own above U+10FFFF, so a
// stray byte never equals a real character or another stray byte.
constexpr char32_t kStrayByte = 0x110000;

std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = base::DecodeRune(s, i);
    // A one-byte U+FFFD result that is not the encoded replacement character itself is a stray
    // byte, so byte 0xFF becomes 0x110000 + 0xFF.
    if (r == 0xFFFD && n == 1 && !s.substr(i).starts_with("\xEF\xBF\xBD")) {
      r = kStrayByte + static_cast<unsigned char>(s[i]);
    }
    out.push_back(r);
    i += n;
  }
  return out;
}

struct Range {
  char32_t lo, hi;
};

struct Token {
  // A star matches no single character; globMatch handles it separately.
  enum Kind { kLiteral, kAny, kStar, kClass } kind = kLiteral;
  char32_t rune = 0;
  bool negated = false;
  std::vector<Range> ranges;

  bool Matches(char32_t c) const {
    switch (kind) {
      case kLiteral:
        return c == rune;
      case kAny:
        return c != U'/';
      case kClass: {
        bool in = false;
        for (const auto& r : ranges) in = in || (r.lo <= c && c <= r.hi);
        // Comparing with negated inverts the result for a "^" class.
        return in != negated;
      }
      case kStar:
        break;
    }
    return false;
  }
};

// One possibly escaped character of a class; false at a malformed spot.
bool ClassChar(const std::vector<char32_t>& p, size_t& i, char32_t& out) {
  // A bare "-" or "]" where a character belongs is malformed, so "[a-]" and "[]" fail.
  if (i >= p.size() || p[i] == U'-' || p[i] == U']') return false;
  if (p[i] == U'\\') {
    ++i;
    if (i >= p.size()) return false;
  }
  out = p[i++];
  return true;
}

base::Result<std::vector<Token>> Parse(std::string_view pattern) {
  std::vector<char32_t> p = Runes(pattern);
  std::vector<Token> tokens;
  for (size_t i = 0; i < p.size();) {
    Token t;
    char32_t c = p[i++];
    if (c == U'*') {
      t.kind = Token::kStar;
    } else if (c == U'?') {
      t.kind = Token::kAny;
    } else if (c == U'\\') {
      // A trailing backslash escapes nothing and is malformed.
      if (i >= p.size()) return base::Fail(ErrBadPattern());
      t.rune = p[i++];
    } else if (c == U'[') {
      t.kind = Token::kClass;
      if (i < p.size() && p[i] == U'^') {
        t.negated = true;
        ++i;
      }
      for (;;) {
        // "]" closes a class only after at least one range; running off the end inside a class
        // fails in ClassChar.
        if (i < p.size() && p[i] == U']' && !t.ranges.empty()) {
          ++i;
          break;
        }
        Range r{};
        if (!ClassChar(p, i, r.lo)) return base::Fail(ErrBadPattern());
        r.hi = r.lo;
        if (i < p.size() && p[i] == U'-') {
          ++i;
          if (!ClassChar(p, i, r.hi)) return base::Fail(ErrBadPattern());
        }
        t.ranges.push_back(r);
      }
    } else {
      t.rune = c;
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

}  // namespace

const base::Error& ErrBadPattern() {
  static const base::Error e = base::Error::Sentinel("syntax error in pattern");
  return e;
}

base::Result<bool> globMatch(std::string_view pattern, std::string_view subject) {
  auto tokens = Parse(pattern);
  if (!tokens) return std::unexpected(tokens.error());
  std::vector<char32_t> s = Runes(subject);
  const size_t n = tokens->size();
  // next[j]: whether tokens[i+1..] match s[j..]; filled from the last token
  // back, so every (token, position) pair is decided once.
  std::vector<char> next(s.size() + 1, 0), cur(s.size() + 1, 0);
  next[s.size()] = 1;
  for (size_t i = n; i-- > 0;) {
    const Token& t = (*tokens)[i];
    // At the end of the subject only a star can match, and only if the tokens after it match the
    // empty rest.
    cur[s.size()] = t.kind == Token::kStar ? next[s.size()] : 0;
    for (size_t j = s.size(); j-- > 0;) {
      if (t.kind == Token::kStar) {
        // A star either matches nothing here, or takes s[j] and stays a star; it never takes "/",
        // so "*" does not match "a/b".
        cur[j] = next[j] || (s[j] != U'/' && cur[j + 1]);
      } else {
        cur[j] = t.Matches(s[j]) && next[j + 1];
      }
    }
    // After the swap, next holds the row for token i.
    std::swap(cur, next);
  }
  // An empty pattern matches only an empty subject, since only the end position starts as a match.
  return next[0] != 0;
}

}  // namespace tallyvane::archive
