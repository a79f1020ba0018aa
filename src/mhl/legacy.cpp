/*
 * Verifies the files that an MHL 1.1 hash list names against the sums the list records.
 * verifyLegacy parses the list with parseXMLDocument and merges its <hash> elements into one entry
 * per cleaned path. It then checks which of those paths exist as regular files beneath the root
 * and hashes each one that needs it through legacySums. legacySums reads the file once and feeds
 * every block to only the hashers the entry asks for. Outcomes are sorted into missing, failed,
 * unverifiable and verified, and notes record the byte order or notation in which xxhash values
 * matched. parseXXH32 brings 32-bit xxhash text to one decimal form so it can be compared.
 */
#include "mhl/legacy.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "base/format.h"
#include "hash/algorithm.h"
#include "mhl/parse.h"
#include "mhl/relpath.h"
#include "mhl/standalone.h"
#include "mhl/xxh32.h"
#include "platform/files.h"

namespace tallyvane::mhl {
namespace {

namespace fs = std::filesystem;

// Read size for hashing, 1 MiB; one buffer of this size is reused for every read of a file.
constexpr size_t kBlock = 1 << 20;

// Merged record for one cleaned path: several <hash> elements naming the same path add their
// values here, and a later parsable size overwrites an earlier one. `sized` tells a recorded size
// of 0 apart from no size at all.
struct entry {
  int64_t size = 0;
  bool sized = false;
  std::vector<legacyValue> values;
};

// Lower-cased element names that count as value elements; any other child of <hash> is ignored.
// "null" is kept but never compared.
const std::set<std::string>& Kinds() {
  static const std::set<std::string> k = {"md5", "sha1", "xxhash", "xxhash64", "xxhash64be", "null"};
  return k;
}

// The whole string must be a base-10 number that fits int64_t; an empty string, trailing text such
// as "12 kB", or overflow gives nothing, and the entry then stays unsized.
std::optional<int64_t> ParseSize(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// ASCII case-insensitive compare, so a digest recorded in upper-case hexadecimal still matches the
// lower-case text from formatHash.
bool EqualFold(std::string_view a, std::string_view b) {
  return base::AsciiLower(a) == base::AsciiLower(b);
}

}  // namespace

// Hexadecimal is assumed when the text has a "0x" prefix or any letter a-f. Otherwise it is read
// as decimal. For example, "0x1A" and "1a" both give "26" with hex true, and "12345678" gives
// "12345678" with hex false. Values above 2^32-1 fail as out of range.
base::Result<parsedXXH32> parseXXH32(std::string_view text) {
  std::string t = base::AsciiLower(base::TrimSpace(text));
  bool hex = t.starts_with("0x") || t.find_first_of("abcdef") != std::string::npos;
  // The prefix is removed so from_chars sees only digits; a bare "0x" leaves an empty string and
  // fails below.
  if (hex && t.starts_with("0x")) t.erase(0, 2);
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, hex ? 16 : 10);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
    return base::Fail("not a 32-bit number");
  }
  return parsedXXH32{std::to_string(v), hex};
}

// Creates only the hashers that some value's kind needs. xxhash64 and xxhash64be share one xxh64
// hasher, and its digest is emitted twice: as returned under "xxhash64be", and byte-reversed under
// "xxhash64le". Keys for kinds not requested are absent, so callers may look up only kinds present
// in the same `values`.
base::Result<std::map<std::string, std::string>> legacySums(
    const base::Context& ctx, const fs::path& file, const std::vector<legacyValue>& values,
    const std::function<void(int64_t)>& on_block) {
  auto uses = [&](std::initializer_list<std::string_view> kinds) {
    return std::any_of(values.begin(), values.end(), [&](const legacyValue& v) {
      return std::find(kinds.begin(), kinds.end(), v.kind) != kinds.end();
    });
  };
  std::unique_ptr<hash::Hasher> md5, sha1, x64;
  std::optional<xxh32> x32;
  if (uses({"md5"})) md5 = hash::NewHasher("md5");
  if (uses({"sha1"})) sha1 = hash::NewHasher("sha1");
  if (uses({"xxhash64", "xxhash64be"})) x64 = hash::NewHasher("xxh64");
  if (uses({"xxhash"})) x32.emplace();

  auto opened = platform::OpenRegular(file);
  if (!opened) return std::unexpected(opened.error());
  std::vector<uint8_t> buf(kBlock);
  while (true) {
    // Cancellation is checked before every read, so a large file stops within one block of being
    // cancelled.
    if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
    auto n = opened->Read(buf);
    if (!n) return std::unexpected(n.error());
    // A read of zero bytes marks the end of the file.
    if (*n == 0) break;
    std::span<const uint8_t> block(buf.data(), *n);
    for (auto* h : {md5.get(), sha1.get(), x64.get()}) {
      if (h) h->Write(block);
    }
    if (x32) x32->Write(block);
    if (on_block) on_block(static_cast<int64_t>(*n));
  }
  std::map<std::string, std::string> sums;
  if (md5) sums["md5"] = hash::formatHash(md5->Sum());
  if (sha1) sums["sha1"] = hash::formatHash(sha1->Sum());
  if (x64) {
    auto digest = x64->Sum();
    sums["xxhash64be"] = hash::formatHash(digest);
    // The reversed copy serves lists written in the other byte order; for example, digest bytes 01
    // 02 … 08 are formatted as 08 07 … 01.
    std::reverse(digest.begin(), digest.end());
    sums["xxhash64le"] = hash::formatHash(digest);
  }
  // The 32-bit sum is given as decimal text, the same form parseXXH32 returns, so the two compare
  // as plain strings.
  if (x32) sums["xxhash"] = std::to_string(x32->Sum32());
  return sums;
}

base::Result<VerifyResult> verifyLegacy(const base::Context& ctx, std::string_view bytes,
                                        const fs::path& list, const fs::path& root,
                                        const ProgressFunc& progress) {
  auto doc = parseXMLDocument(bytes);
  if (!doc) return std::unexpected(doc.error());
  std::string name = list.filename().string();
  VerifyResult r;
  r.Kind = RecordKind::Legacy;
  r.Root = root.string();
  r.Source = list.string();

  std::map<std::string, entry> entries;
  // Only a <hashlist> root is read; any other root leaves `entries` empty and fails below with
  // "lists no files".
  if (doc->Name == "hashlist") {
    for (const auto& h : doc->Children) {
      if (h.Name != "hash") continue;
      std::string file_text, size_text;
      std::vector<legacyValue> values;
      for (const auto& c : h.Children) {
        if (c.Name == "file") {
          file_text = c.Text;
        } else if (c.Name == "size") {
          size_text = c.Text;
        } else if (std::string kind = base::AsciiLower(c.Name); Kinds().contains(kind)) {
          values.push_back({kind, std::string(base::TrimSpace(c.Text))});
        }
      }
      // MHL 1.1 lists were mostly written on Windows, with backslashes
      // between names and blanks around the text; ASC MHL paths are taken
      // as they stand, these are read the way their writers meant them.
      std::string listed(base::TrimSpace(file_text));
      std::replace(listed.begin(), listed.end(), '\\', '/');
      // Paths that clean to nothing or "." are reported as chain issues and skipped, which alone
      // makes the result invalid.
      std::string path = cleanRel(listed);
      if (path.empty() || path == ".") {
        r.ChainIssues.push_back(fmt::format("{} lists an unusable path {}", name,
                                            base::Quote(base::TrimSpace(file_text))));
        continue;
      }
      // operator[] creates the entry on first sight and reuses it when a path is listed again.
      entry& e = entries[path];
      if (auto size = ParseSize(base::TrimSpace(size_text))) {
        e.size = *size;
        e.sized = true;
      }
      e.values.insert(e.values.end(), values.begin(), values.end());
    }
  }
  // This also covers a list in which every path was unusable.
  if (entries.empty()) return base::Fail(name + " lists no files");

  exactLookup names;
  std::map<std::string, std::pair<fs::path, int64_t>> found;
  int64_t total = 0, done = 0;
  // Looked up beneath the root, never through a linked folder on the way.
  auto rootDir = platform::OpenFolder(root);
  // First pass: finds which entries exist as regular files beneath the root and sums their sizes
  // as the progress total before any hashing. If the root cannot be opened, every lookup fails and
  // all paths end up missing.
  for (const auto& [path, e] : entries) {
    fs::path abs = root / path;
    auto info = rootDir ? platform::LstatBeneath(*rootDir, path) : std::unexpected(rootDir.error());
    if (!info || !info->IsRegular()) continue;
    // An error here aborts the whole verification; a negative answer leaves the path missing.
    auto exact = names.exact(root, path);
    if (!exact) return std::unexpected(exact.error());
    if (!*exact) continue;
    found[path] = {abs, info->size};
    total += info->size;
  }

  // little/big count xxhash64 values matched in each byte order; hex counts xxhash values that
  // matched in hexadecimal.
  int64_t little = 0, big = 0, hex = 0;
  r.RecordedFiles = static_cast<int64_t>(entries.size());
  for (const auto& [path, e] : entries) {
    if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
    auto f = found.find(path);
    if (f == found.end()) {
      r.Missing.push_back(path);
      continue;
    }
    auto [abs, size] = f->second;
    // A recorded size that differs fails the file without reading it.
    if (e.sized && e.size != size) {
      r.Failed.push_back(
          {path, fmt::format("size is {} bytes but {} were recorded", size, e.size), "file"});
      continue;
    }
    // An entry whose values are all "null", or that has no values, cannot be checked and is marked
    // unverifiable.
    bool any = std::any_of(e.values.begin(), e.values.end(),
                           [](const legacyValue& v) { return v.kind != "null"; });
    if (!any) {
      r.Unverifiable.push_back(path);
      continue;
    }
    // `done` accumulates across files, so progress is over all found files. Because `total` also
    // counts files later failed on size or found unverifiable, `done` can end below `total`.
    auto sums = legacySums(ctx, abs, e.values, [&](int64_t n) {
      done += n;
      if (progress) progress("verifying", path, done, total);
    });
    if (!sums) {
      // A read that failed because of cancellation ends the run with that error; any other read
      // error fails just this file.
      if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
      r.Failed.push_back({path, "cannot be read: " + sums.error().Message(), "file"});
      continue;
    }
    std::vector<std::string> mismatched;
    for (const auto& v : e.values) {
      if (v.kind == "null") continue;
      if (v.kind == "md5" || v.kind == "sha1" || v.kind == "xxhash64be") {
        r.addFormat(v.kind == "xxhash64be" ? "xxh64" : v.kind);
        if (!EqualFold(v.value, sums->at(v.kind))) mismatched.push_back(v.kind);
      } else if (v.kind == "xxhash64") {
        r.addFormat("xxh64");
        // xxhash64 does not fix a byte order here, so little-endian is tried first, then
        // big-endian.
        if (EqualFold(v.value, sums->at("xxhash64le"))) {
          ++little;
        } else if (EqualFold(v.value, sums->at("xxhash64be"))) {
          ++big;
        } else {
          mismatched.push_back("xxhash64");
        }
      } else if (v.kind == "xxhash") {
        r.addFormat("xxhash32");
        auto parsed = parseXXH32(v.value);
        if (!parsed) {
          mismatched.push_back("xxhash (unreadable value)");
          continue;
        }
        // Eight characters of digits only may be hexadecimal without letters. For example, if the
        // file's sum is 305419896 and the list holds "12345678", decimal 12345678 differs but
        // 0x12345678 equals 305419896, so the value is accepted and counted as hexadecimal.
        if (parsed->decimal != sums->at("xxhash") && !parsed->hex && v.value.size() == 8) {
          uint32_t as_hex = 0;
          auto [p, ec] = std::from_chars(v.value.data(), v.value.data() + 8, as_hex, 16);
          if (ec == std::errc() && p == v.value.data() + 8 &&
              std::to_string(as_hex) == sums->at("xxhash")) {
            parsed->decimal = std::to_string(as_hex);
            parsed->hex = true;
          }
        }
        if (parsed->decimal != sums->at("xxhash")) {
          mismatched.push_back("xxhash");
        } else if (parsed->hex) {
          ++hex;
        }
      }
    }
    // Only files that match every compared value add to VerifiedFiles and Bytes.
    if (mismatched.empty()) {
      ++r.VerifiedFiles;
      r.Bytes += size;
    } else {
      r.Failed.push_back({path, contentMismatch(mismatched), "file"});
    }
  }
  if (little + big > 0) {
    r.Notes.push_back(fmt::format("xxhash64 values: {} matched in little-endian byte order (as the "
                                  "MHL 1.1 schema defines), {} matched in big-endian order",
                                  little, big));
  }
  if (hex > 0) {
    r.Notes.push_back(fmt::format("{} xxhash (32-bit) value(s) were written in hexadecimal rather "
                                  "than the decimal form the MHL 1.1 schema defines",
                                  hex));
  }
  // Valid requires at least one recorded entry and no failed, missing, unusable-path or
  // unverifiable entries.
  r.Valid = r.RecordedFiles >= 1 && r.Failed.empty() && r.Missing.empty() &&
            r.ChainIssues.empty() && r.Unverifiable.empty();
  return r;
}

}  // namespace tallyvane::mhl
