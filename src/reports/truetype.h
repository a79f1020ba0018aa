// A small, bounds-checked TrueType reader for the PDF reports: the table
// directory of a font file or of one face of a collection, the advance widths
// of the Unicode (format 4) character map, and one face of a collection
// rebuilt as a stand-alone font file. Every read goes through a byte source
// that refuses short reads, so a truncated or hostile file gives an error,
// never a read outside its bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace tallyvane::reports {

using bytes = std::vector<uint8_t>;

// Random access to the bytes of a font; a read that cannot be served whole
// is an error.
class byteSource {
 public:
  virtual ~byteSource() = default;
  [[nodiscard]] virtual base::Status readAt(uint64_t offset, std::span<uint8_t> out) const = 0;
};

// Bytes already in memory (the embedded faces). The span must outlive it.
class memorySource final : public byteSource {
 public:
  explicit memorySource(std::span<const uint8_t> data) : data_(data) {}
  [[nodiscard]] base::Status readAt(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  std::span<const uint8_t> data_;
};

// An open font file.
class fileSource final : public byteSource {
 public:
  explicit fileSource(platform::File file) : file_(std::move(file)) {}
  [[nodiscard]] base::Status readAt(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  mutable platform::File file_;
};

// Advance widths in thousandths of an em, by character. Only the Basic
// Multilingual Plane can be mapped by a format 4 character map, so the
// widths are kept in one dense table of 65,536 entries.
class fontMetrics {
 public:
  bool covers(int32_t r) const { return r >= 0 && r < kSize && !widths_.empty() && widths_[r] >= 0; }
  // 0 when the character is not covered.
  int width(int32_t r) const { return covers(r) ? widths_[r] : 0; }
  void set(int32_t r, int w);
  size_t count() const;

 private:
  static constexpr int32_t kSize = 0x10000;
  std::vector<int32_t> widths_;  // -1: not covered
};

struct tableRecord {
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct tableDirectory {
  uint32_t version = 0;
  std::map<std::string, tableRecord> tables;
};

[[nodiscard]] base::Result<tableDirectory> readTableDirectory(const byteSource& src, uint64_t offset);
[[nodiscard]] base::Result<uint64_t> fontOffset(const byteSource& src, int index);
[[nodiscard]] base::Result<bytes> readTable(const byteSource& src, uint32_t offset, uint32_t length);
[[nodiscard]] base::Result<fontMetrics> parseFontMetrics(const byteSource& src, int index);
[[nodiscard]] base::Result<std::map<int32_t, uint16_t>> parseCmap4(std::span<const uint8_t> cmap);
[[nodiscard]] base::Result<bytes> extractFont(const std::filesystem::path& path, int index);

}  // namespace tallyvane::reports
