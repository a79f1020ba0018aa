#include "logger/redact.h"

#include <mutex>

#include <re2/re2.h>

#include "base/format.h"
#include "platform/user_folders.h"

namespace tallyvane::logger {
namespace {

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The patterns are compiled once; RE2 matches leftmost-first with ASCII word
// boundaries and blanks, in time linear in the line's length.
struct Patterns {
  RE2 email{R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"};
  // The key word may be followed by a closing quote (JSON and quoted keys),
  // and an authorization scheme is kept together with its credential, so
  // neither "password":"x" nor "Authorization: Bearer x" leaves x readable.
  RE2 secret{R"re((?i)\b(licen[cs]e[_ ]?key|key|token|secret|password|passwd|pwd|authorization|)re"
             R"re(bearer|signature|nonce|instance[_ ]?id|machine[_ ]?id|key[_ ]?id)\b)re"
             R"re((["']?\s*[:=]\s*|\s+)((?:bearer|basic|digest)\s+\S+|"[^"]*"|'[^']*'|\S+))re"};
  RE2 dashed{R"(\b[A-Za-z0-9]{4,}(?:-[A-Za-z0-9]{4,}){2,}\b)"};
  RE2 long_token{R"([A-Za-z0-9+/_=\-]{32,})"};
};

const Patterns& CompiledPatterns() {
  static const Patterns patterns;
  return patterns;
}

}  // namespace

void PersonalReplacer::Add(std::string_view value, std::string_view replacement) {
  std::string v(base::TrimSpace(value));
  if (v.size() < 3) return;
  std::string r(replacement);
  pairs_.emplace_back(v, r);
  pairs_.emplace_back(base::AsciiLower(v), r);
  pairs_.emplace_back(AsciiUpper(v), r);
  if (v.find('\\') != std::string::npos) {
    std::string slashed = v;
    for (char& c : slashed) {
      if (c == '\\') c = '/';
    }
    pairs_.emplace_back(slashed, r);
  }
}

std::string PersonalReplacer::Replace(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const std::pair<std::string, std::string>* hit = nullptr;
    for (const auto& pair : pairs_) {
      if (text.substr(i).starts_with(pair.first)) {
        hit = &pair;
        break;
      }
    }
    if (hit == nullptr) {
      out.push_back(text[i++]);
      continue;
    }
    out += hit->second;
    i += hit->first.size();
  }
  return out;
}

PersonalReplacer PersonalReplacer::ForThisUser() {
  PersonalReplacer r;
  r.Add(platform::HomeDir().string(), "$HOME");
  r.Add(platform::UserName(), "<user>");
  r.Add(platform::HostName(), "<computer>");
  return r;
}

std::string RedactWith(const PersonalReplacer& personal, std::string_view text) {
  const Patterns& p = CompiledPatterns();
  std::string s = personal.Replace(text);
  RE2::GlobalReplace(&s, p.email, "<email>");
  RE2::GlobalReplace(&s, p.secret, R"(\1\2<redacted>)");
  RE2::GlobalReplace(&s, p.dashed, "<redacted>");
  RE2::GlobalReplace(&s, p.long_token, "<redacted>");
  return s;
}

std::string Redact(std::string_view text) {
  static const PersonalReplacer personal = PersonalReplacer::ForThisUser();
  return RedactWith(personal, text);
}

}  // namespace tallyvane::logger
