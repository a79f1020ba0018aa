// Record layout shared by the ZIP reader and writer: signatures, fixed
// lengths and little-endian access to a record held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tallyvane::evidence::zipformat {

// Each archive record starts with one of these four-byte values, which the reader compares with
// U32 at the record's first byte.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
// Fixed parts only: the name, extra field and comment whose lengths the record gives follow after
// these bytes.
constexpr size_t kLocalLength = 30;
constexpr size_t kCentralLength = 46;
constexpr size_t kEndLength = 22;
constexpr size_t kZip64EndLength = 56;
constexpr size_t kZip64LocatorLength = 20;
// In a classic field, kMax32 means the real value is in the kZip64Extra extra field.
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t kMax32 = 0xFFFFFFFF;

class Fields {
 public:
  explicit Fields(std::span<const uint8_t> b) : b_(b) {}
  explicit Fields(const std::string& b) : b_(reinterpret_cast<const uint8_t*>(b.data()), b.size()) {}
  // Checks at <= size first, so size - at cannot wrap; e.g. size 10, at 8, n 3 fails because 3 >
  // 2.
  bool Has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
  // No bounds check here; callers must check Has. It folds from the last byte down, so bytes 0x34
  // 0x12 give 0x1234.
  uint64_t Get(size_t at, int bytes) const {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b_[at + size_t(i)];
    return v;
  }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(Get(at, 2)); }
  uint32_t U32(size_t at) const { return static_cast<uint32_t>(Get(at, 4)); }
  uint64_t U64(size_t at) const { return Get(at, 8); }

 private:
  std::span<const uint8_t> b_;
};

// Appends lowest byte first; any bits of v above 8 * bytes are dropped.
inline void PutLittle(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace tallyvane::evidence::zipformat
