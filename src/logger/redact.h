// Redaction of log lines before they reach the log file: the user's home
// folder, user and computer names, e-mail addresses, secret-looking
// key/value pairs and long tokens are replaced by fixed markers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyvane::logger {

// Replaces known personal texts, scanning left to right; at each position
// the first added text that starts there wins, matches never overlap, and
// comparisons are exact (which is why Add lists three case forms).
class PersonalReplacer {
 public:
  // Adds `value` (trimmed; skipped when shorter than 3 characters) in its
  // given, lower-case and upper-case forms, and with forward slashes when it
  // holds backslashes.
  void Add(std::string_view value, std::string_view replacement);
  std::string Replace(std::string_view text) const;

  // The home folder as "$HOME", the login name as "<user>" and the host name
  // as "<computer>", for the user running this process.
  static PersonalReplacer ForThisUser();

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The five redaction steps with the given personal replacer.
std::string RedactWith(const PersonalReplacer& personal, std::string_view text);

// RedactWith the replacer of this process's user, built on first use.
std::string Redact(std::string_view text);

}  // namespace tallyvane::logger
