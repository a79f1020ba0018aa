/*
 * Formats and checks manifest text. It builds the header, entry and unreadable-item lines, and the
 * error that lists unreadable items. It checks that a relative path can be written into a manifest
 * and recreated on disk. StringSource hands out a string in pieces, and manifestContextReader
 * refuses each read once its context reports an error. The header uses the same uppercase
 * algorithm names as the entry lines.
 */
#include "hash/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "safeio/temp_names.h"

namespace tallyvane::hash {

base::Result<size_t> StringSource::Read(std::span<char> buffer) {
  // Reads at the end of the text copy 0 bytes and return 0. This relies on pos_ never passing
  // text_.size().
  size_t n = std::min(buffer.size(), text_.size() - pos_);
  std::memcpy(buffer.data(), text_.data() + pos_, n);
  pos_ += n;
  return n;
}

base::Result<size_t> manifestContextReader::Read(std::span<char> buffer) {
  // Once ctx_ reports an error, every Read returns it and reader_ is not touched.
  if (auto err = ctx_.Err()) return base::Fail(*err);
  return reader_.Read(buffer);
}

const base::Error& ErrUnreadableEntries() {
  // One function-local object, so every caller gets the same sentinel to match against.
  static const base::Error sentinel = base::Error::Sentinel("some files could not be read");
  return sentinel;
}

base::Error MakeUnreadableEntriesError(std::vector<std::string> entries) {
  // Only the first five items go into the message, while the full list stays in
  // UnreadableEntriesError. Seven items give "7 item(s) ... (a; b; c; d; e; and 2 more)".
  constexpr size_t kShown = 5;
  std::string shown;
  for (size_t i = 0; i < entries.size() && i < kShown; ++i) {
    if (i > 0) shown += "; ";
    shown += entries[i];
  }
  std::string more;
  if (entries.size() > kShown) more = fmt::format("; and {} more", entries.size() - kShown);
  std::string text = fmt::format("{} item(s) could not be read and are not in the manifest ({}{})",
                                 entries.size(), shown, more);
  return base::Error::TypedWrap(std::move(text), UnreadableEntriesError{std::move(entries)},
                                ErrUnreadableEntries());
}

std::string manifestAlgorithmName(const Algorithm& algorithm) {
  std::string upper = algorithm;
  for (char& c : upper) {
    // Only ASCII letters change, so "sha3-256" becomes "SHA3-256" and bytes outside ASCII pass
    // through unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string formatAlgorithmList(std::span<const Algorithm> algorithms) {
  std::string out;
  for (const Algorithm& a : algorithms) {
    if (!out.empty()) out += ", ";
    out += manifestAlgorithmName(a);
  }
  return out;
}

bool isOwnTemporaryName(std::string_view name) { return safeio::IsOwnWorkName(name); }

std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // CR, LF and NUL become spaces, so a reason cannot break its "# UNREADABLE" line.
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

std::string manifestFolderName(std::string_view absolute_path) {
  std::string_view p = absolute_path;
  // The last component of a cleaned path: trailing separators name nothing.
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (last.empty() || last == "." || last == "/" || last == "\\") return "/";
  return std::string(last);
}

std::string formatManifestHeader(std::string_view generated_rfc3339, std::string_view base_name,
                                 std::span<const Algorithm> algorithms, bool recursive) {
  // The version line, four "#" lines, then a blank line before the entries.
  return fmt::format("{}\n# Generated: {}\n# Base path: {}\n# Algorithms: {}\n# Recursive: {}\n\n",
                     kManifestVersionLine, generated_rfc3339, base_name,
                     formatAlgorithmList(algorithms), recursive ? "true" : "false");
}

std::string formatManifestEntry(std::string_view digest, std::string_view path,
                                const Algorithm& algorithm) {
  // Two spaces separate the digest, the path and the bracketed uppercase algorithm.
  return fmt::format("{}  {}  [{}]\n", digest, path, manifestAlgorithmName(algorithm));
}

std::string formatUnreadableLine(std::string_view path, std::string_view reason) {
  return fmt::format("# UNREADABLE: {} ({})\n", base::Quote(path), oneLine(reason));
}

namespace {

bool IsReservedDeviceName(std::string_view component) {
  // Only the part before the first dot counts, lowercased. "Con.txt" and "LPT3.log" are reserved,
  // but "com0" and "com10" are not.
  std::string stem = base::AsciiLower(component.substr(0, component.find('.')));
  static constexpr std::string_view kNames[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(std::begin(kNames), std::end(kNames), stem) != std::end(kNames)) return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

base::Status validateManifestPath(std::string_view path) {
  // Rejects empty, invalid UTF-8 and absolute paths, and any character from the set that Windows
  // filenames cannot hold.
  if (path.empty() || !base::ValidUTF8(path) || path.front() == '/' ||
      path.find_first_of("<>:\"|?*") != std::string_view::npos) {
    return base::Fail(
        fmt::format("unsafe or unrepresentable manifest filename {}", base::Quote(path)));
  }
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127)
      return base::Fail("manifest filename cannot contain control characters");
  }
  // Using <= makes a trailing slash yield one last empty component, so "a/" fails just as "a//b"
  // does. Clamping slash to the size ends the last component at the end of the path, and start
  // then passes the size to stop the loop.
  for (size_t start = 0; start <= path.size();) {
    size_t slash = std::min(path.find('/', start), path.size());
    std::string_view c = path.substr(start, slash - start);
    // Components ending in a space or dot are refused because Windows drops those characters, so
    // two manifest names could map to one file.
    if (c.empty() || c == "." || c == ".." || c.back() == ' ' || c.back() == '.') {
      return base::Fail(fmt::format("unsafe manifest path component in {}", base::Quote(path)));
    }
    if (IsReservedDeviceName(c)) {
      return base::Fail(fmt::format("reserved device filename {}", base::Quote(c)));
    }
    start = slash + 1;
  }
  return {};
}

}  // namespace tallyvane::hash
