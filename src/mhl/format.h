// ASC MHL hash formats: the six format names, their mapping to the hashing
// core's algorithms and back, the recorded text form of digests (C4
// identifiers for c4, lower-case hexadecimal otherwise) and folder hashes of
// hash lists.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "hash/algorithm.h"

namespace tallyvane::mhl {

// The name of an ASC MHL hash format ("c4", "md5", "sha1", "xxh3", "xxh64",
// "xxh128"). Any other text may be held; valid() tells them apart. Ordering is
// by the name's bytes, the order in which formats are written.
class Format {
 public:
  Format() = default;
  explicit Format(std::string name) : name_(std::move(name)) {}

  const std::string& str() const { return name_; }
  bool empty() const { return name_.empty(); }

  // True exactly for the six formats.
  bool valid() const;
  // sha512 for c4, the algorithm of the same name for the other five, empty
  // for anything else.
  hash::Algorithm Algorithm() const;

  // Compares two recorded texts after trimming: byte for byte for c4,
  // ignoring letter case for the hexadecimal formats.
  bool equal(std::string_view a, std::string_view b) const;
  // Digest bytes in recorded form.
  std::string Encode(std::span<const uint8_t> digest) const;
  // Recorded text back to bytes; the length is not checked against the
  // format's digest size.
  [[nodiscard]] base::Result<std::vector<uint8_t>> Decode(std::string_view text) const;
  // The recorded text for a hexadecimal digest of Algorithm(): lower-cased
  // for the hexadecimal formats, the C4 identifier for c4.
  [[nodiscard]] base::Result<std::string> FromAlgorithmDigest(std::string_view hex) const;

  // A fresh hasher of Algorithm() (the hashing core's choice for an unknown
  // format).
  std::unique_ptr<hash::Hasher> newHasher() const;
  // Encode of the format's hash of the bytes.
  std::string hashBytes(std::span<const uint8_t> data) const;
  std::string hashBytes(std::string_view data) const;
  // The hash of a list of recorded values, independent of their order: the
  // values sorted by bytes, decoded and hashed in turn. The first decoding
  // error is returned.
  [[nodiscard]] base::Result<std::string> hashOfHashList(std::span<const std::string> values) const;

  auto operator<=>(const Format&) const = default;
  bool operator==(const Format&) const = default;

 private:
  std::string name_;
};

// Trims and lower-cases the text and resolves the aliases sha-1, xxh3-64,
// xxh3-128 and xxhash64; anything else fails with "%q is not an ASC MHL hash
// format (use xxh64, xxh3, xxh128, md5, sha1 or c4)" quoting the text as
// passed.
[[nodiscard]] base::Result<Format> ParseFormat(std::string_view text);

// The format that records a copy's algorithm: md5, sha1, xxh3, xxh64 and
// xxh128 only (never c4, so sha512 gives nothing).
std::pair<Format, bool> FormatForAlgorithm(const hash::Algorithm& algorithm);

// The C4 identifier of the bytes: "c4" and the base-58 form of their SHA-512
// digest. Names generation files in chains and pending markers.
std::string C4OfBytes(std::span<const uint8_t> data);
std::string C4OfBytes(std::string_view data);

// Base-58 conversions of C4 identifiers. encodeC4 pads to 88 digits;
// decodeC4 always gives 64 bytes or one of the errors "invalid C4 ID %q",
// "invalid C4 character %q" or "C4 ID is out of range".
std::string encodeC4(std::span<const uint8_t> digest);
[[nodiscard]] base::Result<std::vector<uint8_t>> decodeC4(std::string_view text);

// Lower-case or upper-case hexadecimal to bytes; an odd length or a
// non-hexadecimal character is an error.
[[nodiscard]] base::Result<std::vector<uint8_t>> DecodeHex(std::string_view text);

}  // namespace tallyvane::mhl
