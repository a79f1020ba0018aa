// The parts of the formats that hash: fresh hashers, hashes of bytes and of
// hash lists, and C4 identifiers of whole files' bytes.
#include <algorithm>
#include <string_view>
#include <vector>

#include "mhl/format.h"

namespace tallyvane::mhl {

std::unique_ptr<hash::Hasher> Format::newHasher() const { return hash::NewHasher(Algorithm()); }

std::string Format::hashBytes(std::span<const uint8_t> data) const {
  auto hasher = newHasher();
  hasher->Write(data);
  return Encode(hasher->Sum());
}

std::string Format::hashBytes(std::string_view data) const {
  return hashBytes(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

base::Result<std::string> Format::hashOfHashList(std::span<const std::string> values) const {
  std::vector<std::string_view> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  auto hasher = newHasher();
  for (std::string_view value : sorted) {
    auto bytes = Decode(value);
    if (!bytes) return std::unexpected(bytes.error());
    hasher->Write(*bytes);
  }
  return Encode(hasher->Sum());
}

std::string C4OfBytes(std::span<const uint8_t> data) { return Format("c4").hashBytes(data); }

std::string C4OfBytes(std::string_view data) { return Format("c4").hashBytes(data); }

}  // namespace tallyvane::mhl
