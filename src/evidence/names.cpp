/*
 * Implements the archive name rule as tests over the whole name, followed by tests over its
 * slash-separated parts, and reports the first test that fails.
 */
#include "evidence/names.h"

#include <array>
#include <string>
#include <vector>

#include "base/format.h"

namespace tallyvane::evidence {
namespace {

bool ReservedDevice(std::string_view part) {
  // Only the text before the first full stop counts, so nul.tar.gz is judged as NUL; when there is
  // no full stop, the whole part is used.
  std::string stem(part.substr(0, part.find('.')));
  // ASCII-only upper-casing is what lets aux and conin$ match.
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view n : kNames) {
    if (stem == n) return true;
  }
  // The part must have exactly four characters ending in a digit from 1 to 9, so COM0 and LPT10
  // stay allowed.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool BadPart(std::string_view part) {
  return part.empty() || part == "." || part == ".." || part.back() == ' ' || part.back() == '.';
}

std::vector<std::string_view> Split(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // "a//b" splits into a, an empty part and b. "dir/" ends in an empty part, which BadPart
  // refuses.
  for (size_t slash; (slash = name.find('/', start)) != std::string_view::npos; start = slash + 1) {
    parts.push_back(name.substr(start, slash - start));
  }
  parts.push_back(name.substr(start));
  return parts;
}

}  // namespace

base::Status safeArchiveName(std::string_view name) {
  if (name.empty() || !base::ValidUTF8(name) ||
      name.find_first_of("\\:*?\"<>|") != std::string_view::npos || name.front() == '/') {
    return base::Fail("unsafe archive filename " + base::Quote(name));
  }
  for (char c : name) {
    // Every byte below 0x20, NUL included, counts as a control character, and so does DEL.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return base::Fail("archive filename contains a control character");
    }
  }
  std::vector<std::string_view> parts = Split(name);
  for (std::string_view part : parts) {
    if (BadPart(part)) return base::Fail("unsafe archive path " + base::Quote(name));
  }
  // This is a second pass, so a path fault in any part wins over a device name in an earlier part,
  // as with CON/..
  for (std::string_view part : parts) {
    if (ReservedDevice(part)) return base::Fail("reserved device filename " + base::Quote(part));
  }
  return {};
}

}  // namespace tallyvane::evidence
