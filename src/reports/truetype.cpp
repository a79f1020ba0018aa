/*
 * Reads TrueType fonts and font collections through a byteSource, held in memory or read from a
 * file, which reports short data as "unexpected EOF". fontOffset finds where a face's table
 * directory starts, and readTableDirectory maps each tag to an offset and a length.
 * parseFontMetrics uses the head, hhea, hmtx and cmap tables to turn each character's advance into
 * a width per 1000 units of the em. extractFont returns one face as a standalone font: a face at
 * offset 0 is returned as the whole file, and a face in a collection is rebuilt with its tables
 * copied after a new directory. Single tables and whole results are each held to 64 MiB.
 */
#include "reports/truetype.h"

#include <fmt/format.h>

#include <algorithm>

namespace tallyvane::reports {
namespace {

// 64 MiB is the most one table may take; readTable refuses a longer table before allocating
// anything.
constexpr uint32_t kMaxTableBytes = 64u << 20;
// 64 MiB is the cap on a whole font file, and on a face that extractFont rebuilds.
constexpr uint64_t kMaxFontFileBytes = 64u << 20;
constexpr uint32_t kTagTrue = 0x74727565;  // "true"
constexpr uint32_t kTagTtcf = 0x74746366;  // "ttcf"

// Reads big-endian fields. The caller must make sure that `at` plus the field's size lies inside
// `b`.
uint16_t u16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Allocates exactly `n` bytes and fills them from `offset`. A short source yields the source's
// error rather than a partial buffer.
base::Result<bytes> readBytes(const byteSource& src, uint64_t offset, size_t n) {
  bytes out(n);
  if (auto st = src.readAt(offset, out); !st) return std::unexpected(st.error());
  return out;
}

// Where a table of the directory lies; the error names the missing tag.
base::Result<tableRecord> required(const tableDirectory& dir, const std::string& tag) {
  auto it = dir.tables.find(tag);
  if (it == dir.tables.end()) return base::Fail(fmt::format("font has no {} table", tag));
  return it->second;
}

// The table's bytes, or `unreadable` when it cannot be read or is shorter
// than `min_len`.
base::Result<bytes> tableAtLeast(const byteSource& src, tableRecord rec, size_t min_len,
                                 const char* unreadable) {
  // A read failure and a table shorter than `min_len` both give the same `unreadable` message.
  auto t = readTable(src, rec.offset, rec.length);
  if (!t || t->size() < min_len) return base::Fail(unreadable);
  return t;
}

}  // namespace

// The offset is checked against the size first, so `size - offset` cannot wrap around. For
// example, with size 100, offset 96 and 8 bytes asked, 8 is more than the 4 left and the read
// fails.
base::Status memorySource::readAt(uint64_t offset, std::span<uint8_t> out) const {
  if (offset > data_.size() || out.size() > data_.size() - offset) return base::Fail("unexpected EOF");
  std::copy_n(data_.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
  return {};
}

// An offset past INT64_MAX cannot be passed as ReadFullAt's signed offset, so it is reported as
// EOF. A read that returns fewer bytes than asked also counts as EOF.
base::Status fileSource::readAt(uint64_t offset, std::span<uint8_t> out) const {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return base::Fail("unexpected EOF");
  auto n = file_.ReadFullAt(out, static_cast<int64_t>(offset));
  if (!n) return std::unexpected(n.error());
  if (*n != out.size()) return base::Fail("unexpected EOF");
  return {};
}

// Code points outside 0..kSize-1 are dropped without error. The table is allocated on the first
// set, with -1 marking characters that have no width.
void fontMetrics::set(int32_t r, int w) {
  if (r < 0 || r >= kSize) return;
  if (widths_.empty()) widths_.assign(kSize, -1);
  widths_[r] = w;
}

// Counts entries holding a width of 0 or more; -1 is the unset marker.
size_t fontMetrics::count() const {
  return static_cast<size_t>(std::count_if(widths_.begin(), widths_.end(), [](int32_t w) { return w >= 0; }));
}

// The table count is at byte 4 of the 12-byte header. Each 16-byte record holds a tag, a checksum,
// an offset and a length, and the checksum is not kept. A count of 0 or over 512 fails, which
// bounds the record read to 8192 bytes. A repeated tag keeps its last record.
base::Result<tableDirectory> readTableDirectory(const byteSource& src, uint64_t offset) {
  auto head = readBytes(src, offset, 12);
  if (!head) return std::unexpected(head.error());
  tableDirectory dir;
  dir.version = u32(*head, 0);
  uint16_t count = u16(*head, 4);
  if (count == 0 || count > 512) return base::Fail("font has no usable table directory");
  auto records = readBytes(src, offset + 12, size_t{count} * 16);
  if (!records) return std::unexpected(records.error());
  for (size_t i = 0; i < count; ++i) {
    std::span<const uint8_t> rec(records->data() + i * 16, 16);
    std::string tag(reinterpret_cast<const char*>(rec.data()), 4);
    dir.tables[tag] = tableRecord{u32(rec, 8), u32(rec, 12)};
  }
  return dir;
}

// A collection holds its face count at byte 8 and a 4-byte offset per face from byte 12, so face
// 2's offset is read at byte 20. Anything else is treated as a single font at offset 0, and any
// index other than 0 fails.
base::Result<uint64_t> fontOffset(const byteSource& src, int index) {
  auto head = readBytes(src, 0, 12);
  if (!head) return std::unexpected(head.error());
  if (u32(*head, 0) != kTagTtcf) {
    if (index != 0) return base::Fail("not a font collection");
    return 0;
  }
  uint32_t faces = u32(*head, 8);
  if (index < 0 || static_cast<uint32_t>(index) >= faces) {
    return base::Fail(fmt::format("font collection has no font {}", index));
  }
  auto at = readBytes(src, 12 + 4 * static_cast<uint64_t>(index), 4);
  if (!at) return std::unexpected(at.error());
  return u32(*at, 0);
}

// The length is checked before readBytes allocates, so a huge length in a record cannot force a
// huge allocation.
base::Result<bytes> readTable(const byteSource& src, uint32_t offset, uint32_t length) {
  if (length > kMaxTableBytes) return base::Fail("font table too large");
  return readBytes(src, offset, length);
}

// Takes the first encoding record for platform 0, or for platform 3 with encoding 1, whose
// subtable starts inside the table and has format 4. The search stops at the first record that
// would run past the table's end.
base::Result<std::map<int32_t, uint16_t>> parseCmap4(std::span<const uint8_t> cmap) {
  if (cmap.size() < 4) return base::Fail("font cmap table too short");
  const size_t records = u16(cmap, 2);
  std::span<const uint8_t> sub;
  for (size_t i = 0; i < records; ++i) {
    size_t rec = 4 + 8 * i;
    if (rec + 8 > cmap.size()) break;
    uint16_t platform = u16(cmap, rec), encoding = u16(cmap, rec + 2);
    uint32_t off = u32(cmap, rec + 4);
    if (!(platform == 0 || (platform == 3 && encoding == 1))) continue;
    if (off > cmap.size() || cmap.size() - off < 2) continue;
    if (u16(cmap, off) != 4) continue;
    sub = cmap.subspan(off);
    break;
  }
  if (sub.empty()) return base::Fail("font has no Unicode format 4 character map");
  if (sub.size() < 14) return base::Fail("font character map too short");
  // The subtable's own length trims it only when that length covers the 14-byte header and lies
  // within the table; otherwise the rest of the cmap is used.
  if (size_t len = u16(sub, 2); len >= 14 && len <= sub.size()) sub = sub.first(len);

  // End codes start at 14, then come a 2-byte pad, the start codes, the deltas and the range
  // offsets, each array `twice` bytes long, where `twice` is seg_x2 rounded down to an even
  // number. For example, with seg_x2 6 there are 3 segments: starts at 22, deltas at 28, ranges at
  // 34, and at least 40 bytes are needed.
  const size_t seg_x2 = u16(sub, 6);
  const size_t twice = seg_x2 & ~size_t{1};
  const size_t segs = seg_x2 / 2;
  if (sub.size() < 16 + 4 * twice) return base::Fail("font character map truncated");
  const size_t ends = 14, starts = 16 + twice, deltas = 16 + 2 * twice, ranges = 16 + 3 * twice;

  std::map<int32_t, uint16_t> out;
  for (size_t s = 0; s < segs; ++s) {
    uint32_t end = u16(sub, ends + 2 * s), start = u16(sub, starts + 2 * s);
    uint16_t delta = u16(sub, deltas + 2 * s), range = u16(sub, ranges + 2 * s);
    // `c` is 32-bit, so an end code of 0xFFFF stops the loop instead of wrapping it. A segment
    // whose start exceeds its end maps nothing.
    for (uint32_t c = start; c <= end; ++c) {
      uint16_t glyph;
      if (range == 0) {
        // The delta is added modulo 65536: c 0x41 with delta 0xFFE3 gives glyph 0x24.
        glyph = static_cast<uint16_t>(c + delta);
      } else {
        // A nonzero range offset counts from this segment's own range-offset slot. A position past
        // the subtable gives glyph 0, and a nonzero glyph found there still gets the delta added.
        size_t at = ranges + 2 * s + range + 2 * (c - start);
        glyph = at + 2 <= sub.size() ? u16(sub, at) : 0;
        if (glyph != 0) glyph = static_cast<uint16_t>(glyph + delta);
      }
      // Glyph 0 and code 0xFFFF are never recorded.
      if (glyph != 0 && c != 0xFFFF) out[static_cast<int32_t>(c)] = glyph;
    }
  }
  return out;
}

// All ten listed tables must be present, though only head, hhea, hmtx and cmap are read here; the
// first one missing names the failure.
base::Result<fontMetrics> parseFontMetrics(const byteSource& src, int index) {
  auto at = fontOffset(src, index);
  if (!at) return std::unexpected(at.error());
  auto dir = readTableDirectory(src, *at);
  if (!dir) return std::unexpected(dir.error());
  if (dir->version != 0x00010000 && dir->version != kTagTrue) return base::Fail("not a TrueType-outline font");
  std::map<std::string, tableRecord> rec;
  for (const char* tag : {"cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "glyf", "loca"}) {
    auto r = required(*dir, tag);
    if (!r) return std::unexpected(r.error());
    rec[tag] = *r;
  }

  auto head = tableAtLeast(src, rec["head"], 20, "font head table unreadable");
  if (!head) return std::unexpected(head.error());
  // Units per em is read from byte 18 of head; a value of 0 is refused because the width formula
  // divides by it.
  const uint32_t upem = u16(*head, 18);
  if (upem == 0) return base::Fail("font has no units per em");
  auto hhea = tableAtLeast(src, rec["hhea"], 36, "font hhea table unreadable");
  if (!hhea) return std::unexpected(hhea.error());
  // The count of long metrics is at byte 34 of hhea, and hmtx must hold 4 bytes for each of them.
  const size_t long_metrics = u16(*hhea, 34);
  auto hmtx = readTable(src, rec["hmtx"].offset, rec["hmtx"].length);
  if (!hmtx || long_metrics == 0 || hmtx->size() < 4 * long_metrics) {
    return base::Fail("font hmtx table unreadable");
  }
  auto cmap = readTable(src, rec["cmap"].offset, rec["cmap"].length);
  if (!cmap) return std::unexpected(cmap.error());
  auto glyphs = parseCmap4(*cmap);
  if (!glyphs) return std::unexpected(glyphs.error());

  fontMetrics m;
  for (auto [r, glyph] : *glyphs) {
    // A glyph past the long metrics uses the advance of the last long metric.
    size_t g = glyph < long_metrics ? glyph : long_metrics - 1;
    uint32_t advance = u16(*hmtx, 4 * g);
    // An advance with the top bit set counts as 0.
    if (advance >= 32768) advance = 0;
    // (advance*2000 + upem) / (2*upem) is advance*1000/upem, rounded half up. For example, advance
    // 1229 with upem 2048 gives 2460048 / 4096 = 600.
    m.set(r, static_cast<int>((advance * 2000 + upem) / (2 * upem)));
  }
  return m;
}

// The file is statted before any read so that its size can bound the whole-file copy.
base::Result<bytes> extractFont(const std::filesystem::path& path, int index) {
  auto file = platform::OpenRegular(path);
  if (!file) return std::unexpected(file.error());
  auto info = file->Stat();
  if (!info) return std::unexpected(info.error());
  fileSource src(std::move(*file));
  auto at = fontOffset(src, index);
  if (!at) return std::unexpected(at.error());
  // A face at offset 0 is the whole file, returned as-is after the 64 MiB size check.
  if (*at == 0) {
    if (info->size < 0 || static_cast<uint64_t>(info->size) > kMaxFontFileBytes) {
      return base::Fail("font file too large");
    }
    return readBytes(src, 0, static_cast<size_t>(info->size));
  }

  // The header and records are read again at the face's offset; readTableDirectory has already
  // rejected a count of 0 or over 512.
  auto header = readBytes(src, *at, 12);
  if (!header) return std::unexpected(header.error());
  auto dir = readTableDirectory(src, *at);
  if (!dir) return std::unexpected(dir.error());
  const size_t count = u16(*header, 4);
  auto records = readBytes(src, *at + 12, count * 16);
  if (!records) return std::unexpected(records.error());

  // The new layout puts the 12-byte header and all records first, then each table in order, padded
  // to 4 bytes. For example, 2 tables make a 44-byte directory: a 10-byte first table sits at 44,
  // its padding ends at 56, and the second table begins there.
  bytes out(12 + 16 * count, 0);
  // The version is written big-endian from the parsed directory. Bytes 4 to 11 of the face's
  // header are copied unchanged.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(dir->version >> (24 - 8 * i));
  std::copy(header->begin() + 4, header->begin() + 12, out.begin() + 4);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* rec = records->data() + 16 * i;
    auto table = readTable(src, u32({rec, 16}, 8), u32({rec, 16}, 12));
    if (!table) return std::unexpected(table.error());
    uint8_t* dst = out.data() + 12 + 16 * i;
    std::copy_n(rec, 8, dst);  // tag and checksum
    // The offset is taken where the table is about to be appended, so every offset points into the
    // new buffer.
    const auto offset = static_cast<uint32_t>(out.size()), length = static_cast<uint32_t>(table->size());
    for (int b = 0; b < 4; ++b) {
      dst[8 + b] = static_cast<uint8_t>(offset >> (24 - 8 * b));
      dst[12 + b] = static_cast<uint8_t>(length >> (24 - 8 * b));
    }
    // Each table is bounded on its own; the whole face is held to the same
    // bound as a single font file, so a directory of many large tables
    // cannot make us build gigabytes.
    if (out.size() + table->size() + 3 > kMaxFontFileBytes) return base::Fail("font file too large");
    out.insert(out.end(), table->begin(), table->end());
    // Pads with zeros to a multiple of 4; the +3 in the cap check above leaves room for this
    // padding.
    out.resize((out.size() + 3) & ~size_t{3}, 0);
  }
  return out;
}

}  // namespace tallyvane::reports
