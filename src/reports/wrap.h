// Text measured for the PDF reports: one cell per character with its face,
// its width and whether a line may end after it, and the greedy first-fit
// breaking of such cells into lines no wider than a given width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tallyvane::reports {

inline constexpr double kMMPerPoint = 0.3527777777777778;  // 25.4 / 72

struct textStyle {
  double size = 0;  // points
  bool bold = false;
  int grey = 0;  // 0 black .. 255 white

  double mm() const { return size * kMMPerPoint; }
  double lineH() const { return 1.28 * size * kMMPerPoint; }
};

struct cell {
  int32_t r = 0;   // the character drawn
  int font = 0;    // face index in the font set
  double w = 0;    // advance in millimetres
  bool brk = false;  // a line may end after this cell
};

struct span {
  size_t start = 0;
  size_t end = 0;  // exclusive
};

// Breaks `cells` into lines of at most `max_width` millimetres, built in
// `buf` (its earlier contents are discarded). An empty list gives one empty
// line; otherwise no line is empty.
std::vector<span>& wrap(std::span<const cell> cells, std::vector<span>& buf, double max_width);

double cellsWidth(std::span<const cell> cells);

// Nonspacing and enclosing marks, the zero width joiner and variation
// selectors: never separated from the character before them.
bool isMark(int32_t r);
// Scripts that would need joining or reordering to read correctly.
bool needsShaping(int32_t r);

}  // namespace tallyvane::reports
