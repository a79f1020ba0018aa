#include "mhl/relpath.h"

#include <vector>

#include "base/format.h"

namespace tallyvane::mhl {
namespace {

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  return base::AsciiLower(a) == base::AsciiLower(b);
}

}  // namespace

// Only "/" separates names here, and blanks belong to the name: a backslash
// or a leading or trailing blank is an ordinary character of a Linux file
// name, and ASC MHL paths always use "/".
std::string cleanRel(std::string_view text) {
  // No file system can open a longer path, and every folder of a recorded
  // path is listed too: a far longer one could only cost time and memory.
  if (text.size() > kMaxRelPath) return "";
  std::string s(text);
  if (s.size() > 1 && s.starts_with("./")) s.erase(0, 2);
  if (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty() || s == "." || s.front() == '/') return "";

  std::vector<std::string> parts;
  bool climbs = false;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    std::string_view part(s.data() + start, end - start);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        climbs = true;
        parts.emplace_back("..");
      }
    } else {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  if (climbs) return "";
  if (parts.empty()) return ".";
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::optional<SplitReference> splitReference(std::string_view path) {
  std::string clean = cleanRel(path);
  if (clean.empty() || clean == ".") return std::nullopt;
  auto slash = clean.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string name = clean.substr(slash + 1);
  std::string dir = clean.substr(0, slash);
  auto parent_slash = dir.rfind('/');
  std::string_view last =
      parent_slash == std::string::npos ? std::string_view(dir) : std::string_view(dir).substr(parent_slash + 1);
  if (!EqualFoldAscii(last, "ascmhl")) return std::nullopt;
  std::string folder = parent_slash == std::string::npos ? "." : dir.substr(0, parent_slash);
  return SplitReference{folder, name};
}

std::string JoinRel(std::string_view rel, std::string_view path) {
  if (rel.empty() || rel == ".") return std::string(path.empty() ? "." : path);
  if (path.empty() || path == ".") return std::string(rel);
  std::string out(rel);
  out += '/';
  out += path;
  return out;
}

}  // namespace tallyvane::mhl
