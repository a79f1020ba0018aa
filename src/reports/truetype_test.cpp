/*
 * Checks the TrueType reader against FreeType and against patched or hand-built fonts. The
 * embedded regular and bold faces serve as real input. They are copied, patched at record or table
 * offsets found with the shared test helpers, cut short, or packed into a two-face collection that
 * is written to a temporary folder for extractFont. Errors are compared by their exact message
 * text, so a message changed in the reader must be changed in the matching case here. FreeType is
 * the independent reference for both the widths and the extracted face.
 */
#include "reports/truetype.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <memory>

#include "base/testing.h"
#include "reports/font_set.h"
#include "reports/font_test_support.h"

namespace tallyvane::reports {
namespace {

using namespace testsupport;
using tallyvane::testing::TempDir;

// Copies the embedded face into an owned vector, so a test can patch or cut it without touching
// the embedded bytes.
bytes realRegular() {
  auto s = embeddedRegularBytes();
  return bytes(s.begin(), s.end());
}

bytes realBold() {
  auto s = embeddedBoldBytes();
  return bytes(s.begin(), s.end());
}

// Returns the parse error message, or an empty string when parsing succeeds; the patch cases below
// use that empty string to mean the face must still parse.
std::string errorOf(const bytes& font, int index = 0) {
  auto m = parseFontMetrics(memorySource(font), index);
  return m ? "" : m.error().Message();
}

// Checks the count, then the coverage and width of every Basic Multilingual Plane character;
// ASSERT stops at the first difference and prints that character.
void expectSame(const fontMetrics& a, const fontMetrics& b) {
  ASSERT_EQ(a.count(), b.count());
  for (int32_t r = 0; r < 0x10000; ++r) {
    ASSERT_EQ(a.covers(r), b.covers(r)) << r;
    ASSERT_EQ(a.width(r), b.width(r)) << r;
  }
}

// Writes the raw bytes through the text helper by viewing them as characters.
void writeBytes(const std::filesystem::path& p, const bytes& b) {
  tallyvane::testing::WriteText(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

TEST(ParseFontMetrics, AgreesWithFreeTypeOnEveryCharacterOfTheEmbeddedFaces) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (auto data : {embeddedRegularBytes(), embeddedBoldBytes()}) {
    auto m = parseFontMetrics(memorySource(data), 0);
    ASSERT_TRUE(m) << m.error().Message();
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), 0, &face), 0);
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    size_t mapped = 0;
    // The loop stops below 0xFFFF, which the reader never covers, as the width test below shows.
    for (FT_ULong c = 0; c < 0xFFFF; ++c) {
      FT_UInt glyph = FT_Get_Char_Index(face, c);
      ASSERT_EQ(m->covers(static_cast<int32_t>(c)), glyph != 0) << c;
      if (glyph == 0) continue;
      ++mapped;
      // FT_LOAD_NO_SCALE leaves the advance in font units, so it is scaled here the same way the
      // reader scales it.
      ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
      long advance = face->glyph->metrics.horiAdvance;
      // Rounds advance × 1000 / units per em half up: for an advance of 1229 at 2048 units,
      // (2,458,000 + 2048) / 4096 gives 600.
      long want = (advance * 2000 + face->units_per_EM) / (2 * face->units_per_EM);
      ASSERT_EQ(m->width(static_cast<int32_t>(c)), want) << c;
    }
    // The count must equal the number of characters FreeType maps, so the reader holds no extra
    // entries either.
    EXPECT_EQ(m->count(), mapped);
    EXPECT_GT(mapped, 2000u);  // Latin, Greek and Cyrillic
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

TEST(ParseFontMetrics, EveryTruncationOfARealFaceIsRefusedOrComplete) {
  const bytes full = realRegular();
  auto whole = parseFontMetrics(memorySource(full), 0);
  ASSERT_TRUE(whole);
  // Past the last byte the reader needs, every length parses alike; test
  // each length up to there and a spread of lengths beyond.
  size_t needed = 0;
  // A table record holds the table's offset at +8 and its length at +12. The furthest end among
  // the four tables the metrics read is the shortest length that can parse.
  for (const char* tag : {"cmap", "head", "hhea", "hmtx"}) {
    size_t rec = recordOf(full, tag);
    needed = std::max<size_t>(needed, get32(full, rec + 8) + get32(full, rec + 12));
  }
  size_t parsed = 0;
  auto check = [&](size_t len) {
    // An allocation of exactly len bytes, so a read past it trips the sanitizer.
    auto copy = std::make_unique<uint8_t[]>(len == 0 ? 1 : len);
    std::copy_n(full.begin(), len, copy.get());
    auto m = parseFontMetrics(memorySource({copy.get(), len}), 0);
    // A refusal is accepted at any length, but it must carry a message.
    if (!m) {
      ASSERT_FALSE(m.error().Message().empty());
      return;
    }
    ++parsed;
    // A success below the needed length would mean the reader used bytes it could not have read.
    ASSERT_GE(len, needed);
    ASSERT_EQ(m->count(), whole->count());
    ASSERT_EQ(m->width('W'), whole->width('W'));
  };
  for (size_t len = 0; len <= needed + 64; ++len) check(len);
  // Beyond the needed end, only every 4093rd length is tried to keep the run short; the full
  // length is checked on its own.
  for (size_t len = needed + 64; len <= full.size(); len += 4093) check(len);
  check(full.size());
  // More than 64 lengths must parse, so the lengths just past the needed end cannot all be
  // refused.
  EXPECT_GT(parsed, 64u);
}

TEST(ParseFontMetrics, CorruptedTablesGiveTheirErrors) {
  const bytes real = realRegular();
  // at finds a table's record in the directory; tableAt reads that record's offset field to reach
  // the table itself.
  auto at = [&](const char* tag) { return recordOf(real, tag); };
  auto tableAt = [&](const char* tag) { return get32(real, at(tag) + 8); };
  struct patchCase {
    const char* name;
    std::function<void(bytes&)> patch;
    std::string want;
  };
  // Each case patches one field of a fresh copy and names the exact error; an empty want, as in
  // the case named tag true, means the face must still parse. A huge cmap length is refused as too
  // large before any read, while an offset past the file gets as far as the read and fails as
  // unexpected EOF.
  const std::vector<patchCase> cases = {
      {"no tables", [](bytes& b) { set16(b, 4, 0); }, "font has no usable table directory"},
      {"513 tables", [](bytes& b) { set16(b, 4, 513); }, "font has no usable table directory"},
      {"CFF outlines", [](bytes& b) { set32(b, 0, 0x4F54544F); }, "not a TrueType-outline font"},
      {"tag true", [](bytes& b) { set32(b, 0, 0x74727565); }, ""},
      {"no hmtx", [&](bytes& b) { b[at("hmtx") + 3] = 'X'; }, "font has no hmtx table"},
      {"cmap missing before glyf",
       [&](bytes& b) {
         // Changing the fourth tag byte hides a table from lookup; with both glyf and cmap hidden,
         // the expected message is the cmap one.
         b[at("glyf") + 3] = 'X';
         b[at("cmap") + 3] = 'X';
       },
       "font has no cmap table"},
      {"no loca", [&](bytes& b) { b[at("loca") + 3] = 'X'; }, "font has no loca table"},
      {"short head", [&](bytes& b) { set32(b, at("head") + 12, 19); }, "font head table unreadable"},
      {"head out of file", [&](bytes& b) { set32(b, at("head") + 8, 0xFFFFFF00); }, "font head table unreadable"},
      {"no units per em", [&](bytes& b) { set16(b, tableAt("head") + 18, 0); }, "font has no units per em"},
      {"short hhea", [&](bytes& b) { set32(b, at("hhea") + 12, 35); }, "font hhea table unreadable"},
      {"no long metrics", [&](bytes& b) { set16(b, tableAt("hhea") + 34, 0); }, "font hmtx table unreadable"},
      {"hmtx too short", [&](bytes& b) { set16(b, tableAt("hhea") + 34, 65535); }, "font hmtx table unreadable"},
      {"short cmap", [&](bytes& b) { set32(b, at("cmap") + 12, 3); }, "font cmap table too short"},
      {"huge cmap", [&](bytes& b) { set32(b, at("cmap") + 12, 0x7FFFFFFF); }, "font table too large"},
      {"cmap out of file", [&](bytes& b) { set32(b, at("cmap") + 8, 0xFFFFFFF0); }, "unexpected EOF"},
      {"no format 4",
       [&](bytes& b) {
         // Visits each eight-byte encoding record from cmap + 4 and sets its subtable's format
         // field to 6, so no format 4 map remains.
         const size_t cmap = tableAt("cmap");
         const size_t n = size_t{b[cmap + 2]} << 8 | b[cmap + 3];
         for (size_t i = 0; i < n; ++i) set16(b, cmap + get32(b, cmap + 4 + 8 * i + 4), 6);
       },
       "font has no Unicode format 4 character map"},
  };
  for (const auto& c : cases) {
    bytes b = real;
    c.patch(b);
    EXPECT_EQ(errorOf(b), c.want) << c.name;
  }
}

TEST(ParseFontMetrics, WidthsFromAdvancesAndUnitsPerEm) {
  // Glyphs 1..3 from 'A'; three long metrics, so glyph 3 takes the last one.
  bytes cmap = cmapTable({{3, 1, cmap4Subtable({{'A', 'D', static_cast<uint16_t>(1 - 'A'), 0}, {0xFFFF, 0xFFFF, 1, 0}})}});
  // Units per em 2048 and long advances 500, 1229 and 40000 for glyphs 0 to 2. 'A' to 'D' map to
  // glyphs 1 to 4, so 'C' and 'D' both reuse the last advance.
  auto font = fontFile(minimalTables(2048, {500, 1229, 40000}, cmap));
  auto m = parseFontMetrics(memorySource(font), 0);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->width('A'), 600);  // glyph 1: 1229 of 2048
  EXPECT_EQ(m->width('B'), 0);    // glyph 2: an advance of 32,768 or more
  EXPECT_EQ(m->width('C'), 0);    // glyph 3 takes the last long metric
  // 'D' is covered even though its width is 0.
  EXPECT_EQ(m->width('D'), 0);
  EXPECT_TRUE(m->covers('D'));
  EXPECT_FALSE(m->covers('E'));
  // The terminating segment's delta of 1 sends 0xFFFF to glyph 0, so it gets no entry.
  EXPECT_FALSE(m->covers(0xFFFF));

  auto halves = fontFile(minimalTables(2000, {1, 3}, cmap));  // 0.5 and 1.5 round away from zero
  auto h = parseFontMetrics(memorySource(halves), 0);
  ASSERT_TRUE(h);
  // Glyph 1 has an advance of 3 in 2000 units, 1.5 thousandths, which rounds to 2; 'B' is glyph 2
  // and reuses that last advance.
  EXPECT_EQ(h->width('A'), 2);
  EXPECT_EQ(h->width('B'), 2);
}

TEST(ParseCmap4, ChoosesTheFirstSuitableSubtable) {
  bytes a5 = cmap4Subtable({{'A', 'A', static_cast<uint16_t>(5 - 'A'), 0}});
  bytes a7 = cmap4Subtable({{'A', 'A', static_cast<uint16_t>(7 - 'A'), 0}});
  // Only a format 12 header with nothing after it; a subtable that is not format 4 is never taken,
  // whatever its platform.
  bytes format12 = {0, 12, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0};
  struct cmapCase {
    const char* name;
    bytes table;
    std::string want;  // error text, or "" with glyph of 'A'
    uint16_t glyph;
  };
  // Platform 0 and 3/1 subtables qualify, and the first one listed wins; the Mac 1/0 record is
  // passed over. A record or subtable offset that lies past the table's end leaves the not-found
  // error rather than a length error. A format 4 subtable with a header cut short gives 'too
  // short'.
  const std::vector<cmapCase> cases = {
      {"platform 0 before 3/1", cmapTable({{0, 3, a5}, {3, 1, a7}}), "", 5},
      {"3/1 after a Mac table", cmapTable({{1, 0, a5}, {3, 1, a7}}), "", 7},
      {"only 3/10 format 12", cmapTable({{3, 10, format12}}), "font has no Unicode format 4 character map", 0},
      {"3/1 not format 4", cmapTable({{3, 1, format12}}), "font has no Unicode format 4 character map", 0},
      {"three bytes", bytes{0, 0, 0}, "font cmap table too short", 0},
      {"no records", bytes{0, 0, 0, 0}, "font has no Unicode format 4 character map", 0},
      {"record past the end", bytes{0, 0, 0, 5, 0, 3, 0, 1, 0, 0, 0, 12}, "font has no Unicode format 4 character map", 0},
      {"subtable offset past the end", bytes{0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 11, 0}, "font has no Unicode format 4 character map", 0},
      {"subtable of 13 bytes", cmapTable({{3, 1, bytes{0, 4, 0, 13, 0, 0, 0, 2, 0, 0, 0, 0, 0}}}), "font character map too short", 0},
  };
  for (const auto& c : cases) {
    auto m = parseCmap4(c.table);
    if (!c.want.empty()) {
      ASSERT_FALSE(m) << c.name;
      EXPECT_EQ(m.error().Message(), c.want) << c.name;
      continue;
    }
    ASSERT_TRUE(m) << c.name << ": " << m.error().Message();
    // at throws if 'A' got no entry, so a missing mapping fails the test too.
    EXPECT_EQ(m->at('A'), c.glyph) << c.name;
  }
}

TEST(ParseCmap4, SegmentsDeltasAndRangeOffsets) {
  // Segment 0: 'a'..'c' through the glyph array (range offset counted from
  // its own field: 3 segments left → 6 bytes to the array's start).
  // Segment 1: 0xFFFE..0xFFFF with a delta that wraps: 0xFFFE + 3 → 1.
  // Segment 2: start above end gives nothing.
  bytes sub = cmap4Subtable({{'a', 'c', 10, 6}, {0xFFFE, 0xFFFF, 3, 0}, {'z', 'x', 0, 0}}, {7, 0, 65535});
  auto m = parseCmap4(cmapTable({{3, 1, sub}}));
  ASSERT_TRUE(m) << m.error().Message();
  std::map<int32_t, uint16_t> want = {{'a', 17}, {'c', 9}, {0xFFFE, 1}};  // 'b' maps to glyph 0
  EXPECT_EQ(*m, want);

  // A range offset pointing past the subtable gives glyph 0: not entered.
  bytes outside = cmap4Subtable({{'a', 'b', 0, 40}});
  auto o = parseCmap4(cmapTable({{3, 1, outside}}));
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->empty());

  // A subtable too short for the arrays its segment count announces.
  bytes truncated = cmap4Subtable({{'a', 'b', 0, 0}});
  // Offset 6 holds the doubled segment count; 40 announces 20 segments, whose arrays the subtable
  // does not have.
  set16(truncated, 6, 40);
  EXPECT_EQ(parseCmap4(cmapTable({{3, 1, truncated}})).error().Message(), "font character map truncated");

  // Its own length field cuts it even when the table goes on.
  bytes cut = cmap4Subtable({{'a', 'b', 0, 0}});
  // Offset 2 holds the subtable's length; 14 leaves room for the header only.
  set16(cut, 2, 14);
  EXPECT_EQ(parseCmap4(cmapTable({{3, 1, cut}})).error().Message(), "font character map truncated");

  // An odd segment count: its lowest bit is ignored for the array layout.
  bytes odd = cmap4Subtable({{'a', 'a', 1, 0}});
  // A doubled count of 3 is read as 2, which is one segment, so the lone 'a' segment with delta 1
  // still maps.
  set16(odd, 6, 3);
  auto d = parseCmap4(cmapTable({{3, 1, odd}}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->at('a'), 'a' + 1);
}

// Builds a collection of the regular face and then the bold face, and writes it, with the regular
// face on its own, to a temporary folder for the file-based extractFont tests.
class Collections : public ::testing::Test {
 protected:
  void SetUp() override {
    ttc_ = collection({realRegular(), realBold()});
    writeBytes(dir_ / "pair.ttc", ttc_);
    writeBytes(dir_ / "single.ttf", realRegular());
  }
  TempDir dir_;
  bytes ttc_;
};

TEST_F(Collections, FaceOffsetsAndIndexErrors) {
  memorySource src(ttc_);
  EXPECT_TRUE(fontOffset(src, 0));
  EXPECT_TRUE(fontOffset(src, 1));
  // An index past the face count, or a negative one, is refused with the index in the message.
  EXPECT_EQ(fontOffset(src, 2).error().Message(), "font collection has no font 2");
  EXPECT_EQ(fontOffset(src, -1).error().Message(), "font collection has no font -1");
  const bytes single = realRegular();
  // A plain font file has its one face at offset 0. Any other index is refused, through
  // parseFontMetrics as well.
  EXPECT_EQ(fontOffset(memorySource(single), 0).value(), 0u);
  EXPECT_EQ(fontOffset(memorySource(single), 1).error().Message(), "not a font collection");
  EXPECT_EQ(parseFontMetrics(memorySource(single), 1).error().Message(), "not a font collection");
}

TEST_F(Collections, SecondFaceReadsAsTheBoldFile) {
  auto bold = parseFontMetrics(memorySource(realBold()), 0);
  auto member = parseFontMetrics(memorySource(ttc_), 1);
  ASSERT_TRUE(bold && member);
  // Face 1 read through the collection directory must give metrics identical to the bold file read
  // on its own.
  expectSame(*member, *bold);
}

TEST_F(Collections, ExtractedFaceStandsAlone) {
  auto single = extractFont(dir_ / "single.ttf", 0);
  ASSERT_TRUE(single) << single.error().Message();
  // A plain font file comes back byte for byte.
  EXPECT_EQ(*single, realRegular());

  auto extracted = extractFont(dir_ / "pair.ttc", 1);
  ASSERT_TRUE(extracted) << extracted.error().Message();
  EXPECT_EQ(extracted->size() % 4, 0u);
  auto m = parseFontMetrics(memorySource(*extracted), 0);
  ASSERT_TRUE(m) << m.error().Message();
  expectSame(*m, parseFontMetrics(memorySource(realBold()), 0).value());

  // FreeType, an independent reader, takes the rebuilt file as the bold face.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, extracted->data(), static_cast<FT_Long>(extracted->size()), 0, &face), 0);
  EXPECT_STREQ(face->style_name, "Bold");
  EXPECT_EQ(FT_Load_Char(face, 'W', FT_LOAD_DEFAULT), 0);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  EXPECT_EQ(extractFont(dir_ / "pair.ttc", 2).error().Message(), "font collection has no font 2");
  EXPECT_EQ(extractFont(dir_ / "missing.ttf", 0).error().Message(),
            "open " + (dir_ / "missing.ttf").string() + ": no such file or directory");
}

TEST_F(Collections, ExtractingATruncatedCollectionFails) {
  // Cuts at 11, 20 and 40 bytes, at half, and 4 bytes short of the end; extracting face 1 must
  // fail for each.
  for (size_t len : {size_t{11}, size_t{20}, size_t{40}, ttc_.size() / 2, ttc_.size() - 4}) {
    writeBytes(dir_ / "cut.ttc", bytes(ttc_.begin(), ttc_.begin() + static_cast<ptrdiff_t>(len)));
    EXPECT_FALSE(extractFont(dir_ / "cut.ttc", 1)) << len;
  }
}

TEST(ExtractFont, RefusesASingleFileOver64MiB) {
  TempDir dir;
  bytes head = realRegular();
  head.resize(4096);
  writeBytes(dir / "big.ttf", head);
  // truncate extends the file to one byte over 64 MiB without writing data, so only the size check
  // can refuse it.
  ASSERT_EQ(::truncate((dir / "big.ttf").c_str(), (64 << 20) + 1), 0);  // sparse
  EXPECT_EQ(extractFont(dir / "big.ttf", 0).error().Message(), "font file too large");
}

TEST(ReadTable, RefusesTablesOver64MiBWithoutReading) {
  const bytes b(16, 0);
  memorySource src(b);
  // A length one over 64 MiB is refused on its size alone, though the source holds only 16 bytes.
  EXPECT_EQ(readTable(src, 0, (64u << 20) + 1).error().Message(), "font table too large");
  // 8 + 9 ends one byte past the 16 available; 8 + 8 ends exactly at the last byte and reads.
  EXPECT_EQ(readTable(src, 8, 9).error().Message(), "unexpected EOF");
  EXPECT_EQ(readTable(src, 8, 8).value().size(), 8u);
}

}  // namespace
}  // namespace tallyvane::reports
