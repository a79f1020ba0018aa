/*
 * Parses a checksum list line by line and stops at the first fault. LineReader yields trimmed
 * lines. parseManifest hands lines starting with "#" to parseManifestHeaderLine, which fills the
 * header and tracks the keys seen, and hands other non-blank lines to parseManifestEntry, which
 * reads them against the header declared so far. Afterwards the list must hold at least one entry,
 * and CheckDeclaredDigests must find every declared algorithm for every path.
 */
#include "hash/manifest_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/format.h"
#include "hash/manifest_hashing.h"
#include "platform/files.h"

namespace tallyvane::hash {

namespace {

// A longer line is no list line but some other file or damage.
constexpr size_t kMaxLineBytes = 1 << 20;
// Each Fill appends up to this many bytes.
constexpr size_t kReadChunk = 64 * 1024;

// Splits a source into lines ending in "\n" or "\r\n" (the last may lack it),
// refusing lines over kMaxLineBytes counting their line end.
class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}

  // The next line without its end; nullopt after the last one.
  base::Result<std::optional<std::string>> Next() {
    for (;;) {
      size_t nl = buffer_.find('\n', pos_);
      if (nl != std::string::npos) {
        // A line's length counts its "\n": 1048575 bytes plus the newline fit, and one byte more
        // is refused.
        if (nl + 1 - pos_ > kMaxLineBytes) return TooLong();
        std::string line = buffer_.substr(pos_, nl - pos_);
        pos_ = nl + 1;
        return Trimmed(std::move(line));
      }
      // When no newline has arrived yet, a tail already over the limit is refused before reading
      // more, which bounds the buffer.
      if (buffer_.size() - pos_ > kMaxLineBytes) return TooLong();
      // At the end of input with nothing left the result is nullopt; a final line without its
      // newline is still returned.
      if (eof_) {
        if (pos_ == buffer_.size()) return std::optional<std::string>();
        std::string line = buffer_.substr(pos_);
        pos_ = buffer_.size();
        return Trimmed(std::move(line));
      }
      if (auto st = Fill(); !st) return std::unexpected(st.error());
    }
  }

 private:
  base::Status Fill() {
    // Dropping the consumed lines first leaves the buffer holding only the unfinished tail.
    buffer_.erase(0, pos_);
    pos_ = 0;
    size_t old = buffer_.size();
    buffer_.resize(old + kReadChunk);
    auto n = source_.Read(std::span(buffer_.data() + old, kReadChunk));
    if (!n) {
      buffer_.resize(old);
      return base::Fail(base::Error::Wrap("read manifest", n.error()));
    }
    buffer_.resize(old + *n);
    if (*n == 0) eof_ = true;
    return {};
  }

  // The line end's carriage return and one more before it are dropped.
  static std::optional<std::string> Trimmed(std::string line) {
    // Removes at most two trailing "\r", so "a\r\r\n" and "a\r\n" both read as "a".
    for (int i = 0; i < 2 && !line.empty() && line.back() == '\r'; ++i) line.pop_back();
    return line;
  }

  static std::unexpected<base::Error> TooLong() {
    return base::Fail("read manifest: line longer than 1 MiB");
  }

  ByteSource& source_;
  std::string buffer_;
  size_t pos_ = 0;
  bool eof_ = false;
};

struct HeaderKey {
  std::string_view prefix;
  std::string_view key;
};
// "# Algorithm:" and "# Algorithms:" are one key.
constexpr HeaderKey kHeaderKeys[] = {
    {"# Tallyvane manifest", "version"},
    {"# Generated:", "generated"},
    {"# Base path:", "base"},
    {"# Algorithms:", "algorithms"},
    {"# Algorithm:", "algorithms"},
    {"# Recursive:", "recursive"},
};

// Splits on commas and trims each item: "SHA256, XXH64" gives "SHA256" then "XXH64", and a
// trailing comma yields one empty item. Duplicates are compared after parsing, so "SHA256, sha256"
// is refused, quoting the second spelling. The header changes only if every item parses.
base::Status ParseAlgorithmsValue(std::string_view value, ManifestHeader& header) {
  std::vector<Algorithm> declared;
  for (size_t start = 0; start <= value.size();) {
    size_t comma = std::min(value.find(',', start), value.size());
    std::string_view item = base::TrimSpace(value.substr(start, comma - start));
    auto algorithm = ParseAlgorithmStrict(item);
    if (!algorithm) return std::unexpected(algorithm.error());
    if (std::find(declared.begin(), declared.end(), *algorithm) != declared.end()) {
      return base::Fail(fmt::format("duplicate algorithm {}", base::Quote(item)));
    }
    declared.push_back(*algorithm);
    start = comma + 1;
  }
  header.Algorithms = std::move(declared);
  return {};
}

base::Status ParseHeaderValue(std::string_view key, std::string_view value,
                              ManifestHeader& header) {
  if (key == "version") {
    if (value != "v1" && value != "v2") {
      return base::Fail(
          fmt::format("unsupported Tallyvane manifest version {}", base::Quote(value)));
    }
    header.Version = value;
  } else if (key == "generated") {
    // The parsed time is discarded; the header keeps the text as written.
    auto t = base::ParseRFC3339(value);
    if (!t) return base::Fail(base::Error::Wrap("invalid generated timestamp", t.error()));
    header.Generated = value;
  } else if (key == "base") {
    // Refused when empty after trimming, as in a blank "# Base path:", or when it holds a NUL.
    if (value.empty() || value.find('\0') != std::string_view::npos) {
      return base::Fail("invalid manifest base path");
    }
    header.BasePath = value;
  } else if (key == "algorithms") {
    return ParseAlgorithmsValue(value, header);
  } else if (key == "recursive") {
    if (value != "true" && value != "false") {
      return base::Fail(fmt::format("invalid recursive flag {}", base::Quote(value)));
    }
    header.Recursive = value == "true";
  }
  return {};
}

bool IsHexLower(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Cuts "  [NAME]" from the end of `name` and returns the algorithm it names.
base::Result<Algorithm> TakeAlgorithmSuffix(std::string& name) {
  // The last "  [" is taken, so "-x  [y]  [SHA256]" leaves the name "-x  [y]". For "a  [SHA256]",
  // open is 1, and the algorithm name starts at 4 and runs 11 - 1 - 4 = 6 bytes. The name is cut
  // only when the algorithm parses.
  size_t open = name.rfind("  [");
  if (open == std::string::npos || !name.ends_with(']')) {
    return base::Fail("entry requires an explicit [ALGORITHM] suffix");
  }
  auto algorithm =
      ParseAlgorithmStrict(std::string_view(name).substr(open + 3, name.size() - open - 4));
  if (!algorithm) return algorithm;
  name.resize(open);
  return algorithm;
}

// A looser test, used only for headerless lists to decide whether an entry brings its own suffix.
bool HasAlgorithmSuffix(std::string_view name) {
  return name.find("  [") != std::string_view::npos && name.ends_with(']');
}

}  // namespace

// Only these four lengths map to an algorithm. Sixteen digits give an empty result, which
// parseManifestEntry then refuses.
Algorithm determineAlgorithmFromHash(std::string_view hex) {
  switch (hex.size()) {
    case 32:
      return "md5";
    case 40:
      return "sha1";
    case 64:
      return "sha256";
    case 128:
      return "sha512";
    default:
      return "";
  }
}

bool isValidHashFormat(std::string_view hex) {
  switch (hex.size()) {
    case 16:
    case 32:
    case 40:
    case 64:
    case 128:
      return IsHexLower(hex);
    default:
      return false;
  }
}

std::string manifestPathKey(std::string_view path) { return std::string(path); }

base::Status parseManifestHeaderLine(std::string_view line, ManifestHeader& header,
                                     std::vector<std::string>& keys_seen, bool entries_seen) {
  // The first prefix matched decides, and the key is recorded before its value is checked. Both
  // algorithm prefixes share one key, so a singular line after a plural one counts as repeated.
  // Other "#" lines, such as "# UNREADABLE:", are comments.
  for (const HeaderKey& k : kHeaderKeys) {
    if (!line.starts_with(k.prefix)) continue;
    bool repeated = std::find(keys_seen.begin(), keys_seen.end(), k.key) != keys_seen.end();
    if (repeated || entries_seen) {
      return base::Fail(fmt::format("duplicate or misplaced manifest {} header", k.key));
    }
    keys_seen.emplace_back(k.key);
    return ParseHeaderValue(k.key, base::TrimSpace(line.substr(k.prefix.size())), header);
  }
  return {};  // a comment
}

base::Result<ManifestEntry> parseManifestEntry(std::string_view line,
                                               const ManifestHeader& header) {
  // The digest runs up to the first blank or tab and is lowered before checking, so upper-case
  // digests are accepted.
  size_t gap = line.find_first_of(" \t");
  if (gap == std::string_view::npos || gap == 0) {
    return base::Fail("expected checksum followed by filename");
  }
  ManifestEntry entry;
  entry.Hash = base::AsciiLower(line.substr(0, gap));
  if (!isValidHashFormat(entry.Hash)) return base::Fail("invalid hexadecimal checksum");

  std::string_view rest = line.substr(gap);
  // The two-character separators "  " and " *" are dropped whole, otherwise one blank or tab is
  // dropped: " *binary.mov" gives "binary.mov".
  rest.remove_prefix(rest.starts_with("  ") || rest.starts_with(" *") ? 2 : 1);
  std::string name(rest);

  const auto& declared = header.Algorithms;
  // A suffix is required in v2 lists and whenever several algorithms are declared; a headerless
  // entry uses one only if it looks suffixed. Otherwise the single declared algorithm applies, or
  // the digest length decides.
  bool want_suffix = header.Version == "v2" || declared.size() > 1 ||
                     (declared.empty() && HasAlgorithmSuffix(name));
  if (want_suffix) {
    auto algorithm = TakeAlgorithmSuffix(name);
    if (!algorithm) return std::unexpected(algorithm.error());
    entry.Algorithm = *algorithm;
  } else if (declared.size() == 1) {
    entry.Algorithm = declared.front();
  } else {
    entry.Algorithm = determineAlgorithmFromHash(entry.Hash);
  }
  // Catches a suffix that disagrees with the digest, such as a 40-digit digest marked [SHA256],
  // and the empty result for unmapped lengths.
  if (entry.Algorithm.empty() ||
      static_cast<size_t>(getHashLength(entry.Algorithm)) != entry.Hash.size()) {
    return base::Fail(fmt::format("checksum length does not match {}", entry.Algorithm));
  }
  if (header.Version == "v1" && entry.Algorithm == "kangarootwelve") {
    return base::Fail(
        "Tallyvane v1 KangarooTwelve used a SHA3-256 substitute; regenerate a v2 manifest using "
        "genuine K12");
  }
  // When no algorithms are declared, any algorithm passes.
  if (!declared.empty() &&
      std::find(declared.begin(), declared.end(), entry.Algorithm) == declared.end()) {
    return base::Fail(
        fmt::format("entry algorithm {} is absent from the manifest header", entry.Algorithm));
  }
  // Backslashes become "/" before validation, so "a\..\..\x" is checked and reported as
  // "a/../../x".
  std::replace(name.begin(), name.end(), '\\', '/');
  if (auto st = validateManifestPath(name); !st) return std::unexpected(st.error());
  entry.Path = std::move(name);
  return entry;
}

namespace {

base::Error LineError(size_t number, const base::Error& err) {
  return base::Error::Wrap(fmt::format("line {}", number), err);
}

// Every path must carry a digest for each declared algorithm.
base::Status CheckDeclaredDigests(const ParsedManifest& parsed) {
  // order keeps first appearance, so the first path in file order that lacks a digest is the one
  // reported. With no declared algorithms, nothing can be missing.
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<Algorithm>> seen;
  for (const ManifestEntry& e : parsed.entries) {
    auto [it, added] = seen.try_emplace(manifestPathKey(e.Path));
    if (added) order.push_back(e.Path);
    it->second.push_back(e.Algorithm);
  }
  for (const std::string& path : order) {
    const auto& have = seen[manifestPathKey(path)];
    for (const Algorithm& want : parsed.header.Algorithms) {
      if (std::find(have.begin(), have.end(), want) == have.end()) {
        return base::Fail(
            fmt::format("manifest lacks declared {} digest for {}", want, base::Quote(path)));
      }
    }
  }
  return {};
}

}  // namespace

base::Result<ParsedManifest> parseManifest(ByteSource& source) {
  ParsedManifest parsed;
  LineReader lines(source);
  std::vector<std::string> keys_seen;
  std::map<std::pair<std::string, Algorithm>, bool> listed;
  // number counts every line, including blank and comment lines, so it matches the line in the
  // file.
  for (size_t number = 1;; ++number) {
    auto next = lines.Next();
    if (!next) return std::unexpected(next.error());
    if (!next->has_value()) break;
    std::string_view line = **next;
    // A UTF-8 byte order mark is dropped only from the first line.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (base::TrimSpace(line).empty()) continue;
    // "#" must be the very first character; " # ..." is read as an entry and refused as one.
    if (line.front() == '#') {
      auto st = parseManifestHeaderLine(line, parsed.header, keys_seen, !parsed.entries.empty());
      if (!st) return base::Fail(LineError(number, st.error()));
      continue;
    }
    auto entry = parseManifestEntry(line, parsed.header);
    if (!entry) return base::Fail(LineError(number, entry.error()));
    auto [it, added] = listed.try_emplace({manifestPathKey(entry->Path), entry->Algorithm}, true);
    if (!added) {
      return base::Fail(
          fmt::format("line {}: duplicate file/algorithm or conflicting path spelling {}", number,
                      base::Quote(entry->Path)));
    }
    parsed.entries.push_back(std::move(*entry));
  }
  // A header with no entries is refused even when valid. The declared-digest check runs only after
  // every line, so its error carries no line number.
  if (parsed.entries.empty()) return base::Fail("manifest contains no file entries");
  if (auto st = CheckDeclaredDigests(parsed); !st) return std::unexpected(st.error());
  return parsed;
}

base::Result<ManifestHeader> ValidateManifestFile(ByteSource& source) {
  auto parsed = parseManifest(source);
  if (!parsed) return std::unexpected(parsed.error());
  return std::move(parsed->header);
}

base::Result<ManifestHeader> ValidateManifestFileFromPath(const std::filesystem::path& path) {
  // Unlike hashed files, the list's own path may be a link; open failures gain the "open manifest"
  // prefix.
  platform::OpenOptions read{.follow_links = true};
  auto file = platform::Open(path, read);
  if (!file) return base::Fail(base::Error::Wrap("open manifest", file.error()));
  FileSource source(*file);
  return ValidateManifestFile(source);
}

}  // namespace tallyvane::hash
