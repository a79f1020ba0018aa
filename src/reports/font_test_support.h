// Builders of small TrueType files and collections for the font tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tallyvane::reports::testsupport {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

inline void put32(bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

inline void set16(bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

inline void set32(bytes& b, size_t at, uint32_t v) {
  set16(b, at, v >> 16);
  set16(b, at + 2, v & 0xFFFF);
}

inline uint32_t get32(const bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct segment {
  uint16_t start, end, delta, range_offset;
};

// A format 4 subtable; range offsets are taken as given.
inline bytes cmap4Subtable(const std::vector<segment>& segs, const std::vector<uint16_t>& glyph_ids = {}) {
  bytes b;
  const auto n = static_cast<uint32_t>(segs.size());
  put16(b, 4);
  put16(b, 0);  // length, set below
  put16(b, 0);
  put16(b, 2 * n);
  put16(b, 0);
  put16(b, 0);
  put16(b, 0);
  for (auto& s : segs) put16(b, s.end);
  put16(b, 0);
  for (auto& s : segs) put16(b, s.start);
  for (auto& s : segs) put16(b, s.delta);
  for (auto& s : segs) put16(b, s.range_offset);
  for (auto g : glyph_ids) put16(b, g);
  set16(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

struct encodingRecord {
  uint16_t platform, encoding;
  bytes subtable;
};

inline bytes cmapTable(const std::vector<encodingRecord>& records) {
  bytes b;
  put16(b, 0);
  put16(b, static_cast<uint32_t>(records.size()));
  size_t at = 4 + 8 * records.size();
  for (auto& r : records) {
    put16(b, r.platform);
    put16(b, r.encoding);
    put32(b, static_cast<uint32_t>(at));
    at += r.subtable.size();
  }
  for (auto& r : records) b.insert(b.end(), r.subtable.begin(), r.subtable.end());
  return b;
}

// A font file from its tables, in tag order, each 4-byte aligned.
inline bytes fontFile(const std::map<std::string, bytes>& tables, uint32_t version = 0x00010000) {
  bytes b;
  put32(b, version);
  put16(b, static_cast<uint32_t>(tables.size()));
  put16(b, 0);
  put16(b, 0);
  put16(b, 0);
  size_t at = 12 + 16 * tables.size();
  for (auto& [tag, data] : tables) {
    b.insert(b.end(), tag.begin(), tag.end());
    put32(b, 0);
    put32(b, static_cast<uint32_t>(at));
    put32(b, static_cast<uint32_t>(data.size()));
    at += (data.size() + 3) & ~size_t{3};
  }
  for (auto& [tag, data] : tables) {
    b.insert(b.end(), data.begin(), data.end());
    b.resize((b.size() + 3) & ~size_t{3}, 0);
  }
  return b;
}

// The smallest face the reader accepts: the given units per em, advances
// (one long metric each) and character map; the other tables are stubs.
inline std::map<std::string, bytes> minimalTables(uint32_t upem, const std::vector<uint16_t>& advances,
                                                  bytes cmap) {
  bytes head(54, 0), hhea(36, 0), hmtx;
  set16(head, 18, upem);
  set16(hhea, 34, static_cast<uint32_t>(advances.size()));
  for (auto a : advances) {
    put16(hmtx, a);
    put16(hmtx, 0);
  }
  std::map<std::string, bytes> t;
  for (const char* stub : {"maxp", "name", "OS/2", "post", "glyf", "loca"}) t[stub] = bytes(4, 0);
  t["head"] = head;
  t["hhea"] = hhea;
  t["hmtx"] = hmtx;
  t["cmap"] = std::move(cmap);
  return t;
}

// A collection of whole font files: every face's directory is rewritten to
// point at its tables' new places.
inline bytes collection(const std::vector<bytes>& faces) {
  bytes out;
  put32(out, 0x74746366);  // "ttcf"
  put32(out, 0x00010000);
  put32(out, static_cast<uint32_t>(faces.size()));
  const size_t offsets_at = out.size();
  out.resize(out.size() + 4 * faces.size(), 0);
  for (size_t f = 0; f < faces.size(); ++f) {
    const bytes& face = faces[f];
    const size_t count = size_t{face[4]} << 8 | face[5];
    const size_t dir_at = out.size();
    set32(out, offsets_at + 4 * f, static_cast<uint32_t>(dir_at));
    out.insert(out.end(), face.begin(), face.begin() + static_cast<ptrdiff_t>(12 + 16 * count));
    for (size_t i = 0; i < count; ++i) {
      const size_t rec = 12 + 16 * i;
      const uint32_t off = get32(face, rec + 8), len = get32(face, rec + 12);
      set32(out, dir_at + rec + 8, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), face.begin() + off, face.begin() + off + len);
      out.resize((out.size() + 3) & ~size_t{3}, 0);
    }
  }
  return out;
}

// Offset of the directory record of `tag` in a single font file.
inline size_t recordOf(const bytes& font, const std::string& tag) {
  const size_t count = size_t{font[4]} << 8 | font[5];
  for (size_t i = 0; i < count; ++i) {
    if (std::string(font.begin() + 12 + 16 * i, font.begin() + 16 + 16 * i) == tag) return 12 + 16 * i;
  }
  return 0;
}

}  // namespace tallyvane::reports::testsupport
