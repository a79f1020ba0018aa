/*
 * Breaks measured cells into lines greedily and holds the character tests the breaker and its
 * callers rely on. `wrap` fills each line from its first cell until the next cell that is not a
 * mark would pass the width, then ends the line after the last break opportunity it saw, or cuts
 * right before the overflowing cell when there was none.
 */
#include "reports/wrap.h"

#include <utf8proc.h>

namespace tallyvane::reports {
namespace {

bool within(int32_t r, int32_t lo, int32_t hi) { return r >= lo && r <= hi; }

}  // namespace

std::vector<span>& wrap(std::span<const cell> cells, std::vector<span>& buf, double max_width) {
  buf.clear();
  if (cells.empty()) {
    buf.push_back(span{0, 0});
    return buf;
  }
  size_t i = 0;
  while (i < cells.size()) {
    const size_t start = i;
    double sum = 0;
    size_t last_break = SIZE_MAX;
    size_t j = start;
    bool full = false;
    for (; j < cells.size(); ++j) {
      const cell& c = cells[j];
      // The first cell of a line is always taken, so a cell wider than the line stands alone;
      // marks are taken even past the width so they stay with their base.
      if (j != start && sum + c.w > max_width && !isMark(c.r)) {
        full = true;
        break;
      }
      sum += c.w;
      if (c.brk) last_break = j;
    }
    if (!full) {
      buf.push_back(span{start, cells.size()});
      break;
    }
    // Ending after an earlier opportunity gives back cells already summed; the next line starts at
    // `end` and measures them again.
    const size_t end = last_break != SIZE_MAX ? last_break + 1 : j;
    buf.push_back(span{start, end});
    i = end;
  }
  return buf;
}

double cellsWidth(std::span<const cell> cells) {
  double w = 0;
  for (const cell& c : cells) w += c.w;
  return w;
}

bool isMark(int32_t r) {
  if (r == 0x200D || within(r, 0xFE00, 0xFE0F)) return true;
  if (r < 0x300) return false;  // nothing below the combining diacritics
  if (!utf8proc_codepoint_valid(r)) return false;
  const utf8proc_category_t cat = utf8proc_category(r);
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
}

bool needsShaping(int32_t r) {
  return within(r, 0x0590, 0x0DFF) || within(r, 0x1000, 0x109F) || within(r, 0x1780, 0x17FF) ||
         within(r, 0xFB1D, 0xFDFF) || within(r, 0xFE70, 0xFEFF);
}

}  // namespace tallyvane::reports
