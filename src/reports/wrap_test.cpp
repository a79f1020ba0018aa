/*
 * Tests `wrap` on font-free cells of equal width, reading each line back as UTF-8 text, along with
 * the width sum, the mark and shaping tests and a text style's millimetre sizes. `lines` seeds its
 * buffer with a stale span, so every case also checks that earlier contents are discarded.
 */
#include "reports/wrap.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"

namespace tallyvane::reports {
namespace {

// Cells of one width each with a break after space, "/", "_" and "-", for
// wrapping without fonts.
std::vector<cell> cellsOf(std::u32string_view text, double w = 1) {
  std::vector<cell> out;
  for (char32_t c : text) {
    // Only these four characters offer a break, and the break falls after them.
    bool brk = c == ' ' || c == '/' || c == '_' || c == '-';
    out.push_back(cell{static_cast<int32_t>(c), 0, w, brk});
  }
  return out;
}

std::vector<std::string> lines(const std::vector<cell>& cells, double max) {
  std::vector<span> buf{span{9, 9}};  // earlier contents are discarded
  std::vector<std::string> out;
  for (const span& s : wrap(cells, buf, max)) {
    std::string line;
    for (size_t i = s.start; i < s.end; ++i) base::AppendRune(line, static_cast<char32_t>(cells[i].r));
    out.push_back(line);
  }
  return out;
}

TEST(Wrap, GreedyFirstFitTable) {
  using V = std::vector<std::string>;
  struct wrapCase {
    const char* name;
    std::u32string text;
    double max;
    V want;
  };
  // With width 1 per cell, `max` is the number of characters a line holds: "ab cd ef" at 6 ends
  // after the space at index 5, giving "ab cd " and "ef"; "/card/A001C002longname" at 15 ends
  // after the slash, then the 16-letter name is cut at 15.
  const std::vector<wrapCase> cases = {
      {"empty text gives one empty line", U"", 5, V{""}},
      {"fits", U"abc", 3, V{"abc"}},
      {"exactly the maximum still fits", U"abcd", 4, V{"abcd"}},
      {"breaks after the last opportunity; the space stays on the line", U"ab cd ef", 6, V{"ab cd ", "ef"}},
      {"no opportunity: cut before the cell that does not fit", U"abcdefgh", 3, V{"abc", "def", "gh"}},
      {"path breaks after the underscore that still fits", U"/card/A001C002_longname", 15,
       V{"/card/A001C002_", "longname"}},
      {"path breaks after the slash, never inside the name", U"/card/A001C002longname", 15,
       V{"/card/", "A001C002longnam", "e"}},
      {"hyphen stays at the end of its line", U"one-two", 5, V{"one-", "two"}},
      {"a single cell wider than the line stands alone", U"abc", 0.5, V{"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines(cellsOf(c.text), c.max), c.want) << c.name;
  }
}

TEST(Wrap, MarksStayWithTheirBase) {
  // "e" + combining acute at the end of a full line: the mark is taken even
  // though it overflows.
  auto cells = cellsOf(U"abe\u0301f");
  EXPECT_EQ(lines(cells, 3), (std::vector<std::string>{"abe\u0301", "f"}));
  // The break flag before a mark is the preparer's; wrapping only keeps the
  // mark on the line.
  auto joined = cellsOf(U"ab\u200Dc");
  EXPECT_EQ(lines(joined, 2), (std::vector<std::string>{"ab\u200D", "c"}));
}

// Whatever the width, zero included, the spans must tile the cells: each starts where the last
// ended, none is empty, and the final one ends at the last cell.
TEST(Wrap, NoCellIsLostAndNoLineIsEmpty) {
  std::u32string text;
  // Every seventh character is a slash, giving regular break opportunities among the letters.
  for (int i = 0; i < 300; ++i) text += i % 7 == 3 ? U'/' : static_cast<char32_t>('a' + i % 26);
  for (double max : {0.0, 1.0, 2.5, 7.0, 13.0, 299.0, 1000.0}) {
    auto cells = cellsOf(text);
    std::vector<span> buf;
    wrap(cells, buf, max);
    size_t next = 0;
    for (const span& s : buf) {
      ASSERT_EQ(s.start, next);
      ASSERT_LT(s.start, s.end);
      next = s.end;
    }
    EXPECT_EQ(next, cells.size()) << max;
  }
}

TEST(CellsWidth, SumsTheCells) {
  EXPECT_DOUBLE_EQ(cellsWidth(cellsOf(U"abc", 1.25)), 3.75);
  EXPECT_EQ(cellsWidth({}), 0);
}

TEST(IsMark, MarksJoinersAndSelectors) {
  for (int32_t r : {0x0301, 0x0308, 0x20DD /* Me */, 0x094D, 0x200D, 0xFE00, 0xFE0F}) {
    EXPECT_TRUE(isMark(r)) << std::hex << r;
  }
  // A spacing mark, values just past the selector range and values outside the code point range,
  // negative or from 0x110000 up, are not marks.
  for (int32_t r : {int32_t{'a'}, 0x093E /* spacing mark */, 0x200C, 0xFE10, 0x3000, -1, 0x110000}) {
    EXPECT_FALSE(isMark(r)) << std::hex << r;
  }
}

TEST(NeedsShaping, HebrewToSinhalaMyanmarKhmerAndPresentationForms) {
  for (int32_t r : {0x0590, 0x05D0, 0x0627, 0x0915, 0x0DFF, 0x1000, 0x109F, 0x1780, 0x17FF, 0xFB1D, 0xFDFF, 0xFE70,
                    0xFEFF}) {
    EXPECT_TRUE(needsShaping(r)) << std::hex << r;
  }
  // Each accepted range was checked at both edges above; these values lie just outside them.
  for (int32_t r : {0x058F, 0x0E00 /* Thai */, 0x10A0, 0x177F, 0x1800, 0xFB1C, 0xFE00, 0xFF00}) {
    EXPECT_FALSE(needsShaping(r)) << std::hex << r;
  }
}

TEST(TextStyle, MillimetresAndLineHeight) {
  textStyle s{9.5, false, 0};
  EXPECT_DOUBLE_EQ(s.mm(), 9.5 * 25.4 / 72);
  EXPECT_DOUBLE_EQ(s.lineH(), 1.28 * 9.5 * 25.4 / 72);
  // 9 pt is 9 × 0.352778 = 3.175 mm, and 1.28 times that is 4.064 mm; bold and grey play no part.
  EXPECT_NEAR((textStyle{9, true, 70}.lineH()), 4.064, 1e-12);
}

}  // namespace
}  // namespace tallyvane::reports
