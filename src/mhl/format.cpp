/*
 * Maps format names to hashing algorithms through one table, which validity, parsing and the
 * reverse lookup all read. It also converts between digest bytes and recorded text, with c4 taking
 * the C4 base-58 path and every other format hexadecimal. Aliases resolve only to names that are
 * already in that table.
 */
#include "mhl/format.h"

#include <fmt/format.h>

#include <array>

#include "base/format.h"
#include "base/random.h"

namespace tallyvane::mhl {
namespace {

struct Known {
  std::string_view format;
  std::string_view algorithm;
};
constexpr std::array<Known, 6> kFormats = {{
    {"c4", "sha512"},
    {"md5", "md5"},
    {"sha1", "sha1"},
    {"xxh3", "xxh3"},
    {"xxh64", "xxh64"},
    {"xxh128", "xxh128"},
}};

struct Alias {
  std::string_view alias;
  std::string_view format;
};
constexpr std::array<Alias, 4> kAliases = {{
    {"sha-1", "sha1"},
    {"xxh3-64", "xxh3"},
    {"xxh3-128", "xxh128"},
    {"xxhash64", "xxh64"},
}};

bool IsC4(const Format& f) { return f.str() == "c4"; }

}  // namespace

bool Format::valid() const { return !Algorithm().empty(); }

hash::Algorithm Format::Algorithm() const {
  for (const Known& k : kFormats) {
    if (k.format == name_) return hash::Algorithm(k.algorithm);
  }
  return {};
}

// For example, the hexadecimal texts "AB" and " ab" compare equal, while c4 texts must match byte
// for byte after trimming.
bool Format::equal(std::string_view a, std::string_view b) const {
  a = base::TrimSpace(a);
  b = base::TrimSpace(b);
  if (IsC4(*this)) return a == b;
  return base::AsciiLower(a) == base::AsciiLower(b);
}

std::string Format::Encode(std::span<const uint8_t> digest) const {
  if (IsC4(*this)) return encodeC4(digest);
  return base::Hex(digest);
}

base::Result<std::vector<uint8_t>> Format::Decode(std::string_view text) const {
  if (IsC4(*this)) return decodeC4(text);
  // Hex digits read the same in either case; the lower-cased text is only
  // needed to name a bad character the way the error always has.
  const std::string_view trimmed = base::TrimSpace(text);
  if (auto bytes = DecodeHex(trimmed)) return bytes;
  return DecodeHex(base::AsciiLower(trimmed));
}

base::Result<std::string> Format::FromAlgorithmDigest(std::string_view hex) const {
  // Hexadecimal formats only lower-case the input without decoding it. c4 decodes the hex to bytes
  // first, so a bad character fails only for c4.
  if (!IsC4(*this)) return base::AsciiLower(hex);
  auto bytes = DecodeHex(hex);
  if (!bytes) return std::unexpected(bytes.error());
  return encodeC4(*bytes);
}

base::Result<Format> ParseFormat(std::string_view text) {
  // Trimming and lower-casing first means " XXH64 " parses as xxh64, and known names are tried
  // before aliases.
  std::string name = base::AsciiLower(base::TrimSpace(text));
  for (const Known& k : kFormats) {
    if (k.format == name) return Format(name);
  }
  for (const Alias& a : kAliases) {
    if (a.alias == name) return Format(std::string(a.format));
  }
  return base::Fail(
      fmt::format("{} is not an ASC MHL hash format (use xxh64, xxh3, xxh128, md5, sha1 or c4)",
                  base::Quote(text)));
}

std::pair<Format, bool> FormatForAlgorithm(const hash::Algorithm& algorithm) {
  for (const Known& k : kFormats) {
    // c4 is skipped by name, so the first row whose algorithm matches decides the result; the
    // other five algorithms each appear in one row.
    if (k.format != "c4" && k.algorithm == algorithm) return {Format(std::string(k.format)), true};
  }
  return {Format(), false};
}

}  // namespace tallyvane::mhl
