// The one table of hash algorithms: canonical names, the strict parser of
// names from users, files and requests, digest lengths and hexadecimal form,
// and the factory of streaming hashers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tallyvane::hash {

// A canonical lower-case algorithm name ("sha256", "xxh128", ...). Other text
// may be stored in it; each operation says what it does with such text.
using Algorithm = std::string;

// The streaming-hash interface every algorithm offers. A hasher belongs to
// the task that made it.
class Hasher {
 public:
  virtual ~Hasher() = default;
  // Absorbs the bytes; never fails.
  virtual void Write(std::span<const uint8_t> data) = 0;
  void Write(std::string_view text) {
    Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // The digest of everything written so far; the state is unchanged, so
  // writing may continue the same message.
  virtual std::vector<uint8_t> Sum() const = 0;
  virtual void Reset() = 0;
  virtual size_t Size() const = 0;
  virtual size_t BlockSize() const = 0;
};

// The 14 canonical names in the order the system offers them.
const std::vector<Algorithm>& Algorithms();

// Trims, lower-cases and looks up the accepted forms; anything else fails
// with "unsupported hash algorithm %q" quoting the caller's text.
[[nodiscard]] base::Result<Algorithm> ParseAlgorithmStrict(std::string_view name);

// A fresh hasher; any text that is not one of the 14 canonical names gives
// SHA-256 (callers that must refuse other names check them first).
std::unique_ptr<Hasher> NewHasher(const Algorithm& algorithm);

// formatHash of the digest of `text`'s bytes.
std::string HashString(const Algorithm& algorithm, std::string_view text);

// True for xxh64, xxh3 and xxh128.
bool IsNonCryptographic(const Algorithm& algorithm);

// Hexadecimal digits of the digest; 0 for any non-canonical text.
int getHashLength(const Algorithm& algorithm);

// Lower-case hexadecimal, two digits per byte.
std::string formatHash(std::span<const uint8_t> digest);

}  // namespace tallyvane::hash
