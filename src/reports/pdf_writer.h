// The drawing layer of the PDF report: texts turned into measured cells with
// the face chosen for each character, lines drawn as runs of one face, and
// the primitives the layout uses, in millimetres with y down. While the
// measuring flag is set nothing reaches the PDF writer, yet every text is
// prepared and wrapped exactly as when drawing, so both passes agree.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reports/font_set.h"
#include "reports/pdf_document.h"
#include "reports/wrap.h"

namespace tallyvane::reports {

// The reusable cell buffers; two texts in use at the same time never share one.
enum cellBuffer : size_t { kCellsText = 0, kCellsValue = 1, kCellsHash = 2, kCellsLine = 3 };
enum spanBuffer : size_t { kSpansText = 0, kSpansHash = 1 };

struct pdfWriter {
  pdfWriter(PdfDocument& doc, fontSet& set) : pdf(&doc), fonts(&set) {}

  // Cells of `text` in `style`, built in `buf`. The style's grey plays no part.
  std::vector<cell>& prepare(std::vector<cell>& buf, std::string_view text, const textStyle& style);
  // One line of cells whose line box has its top-left corner at (x, y).
  void drawCells(std::span<const cell> cells, const textStyle& style, double x, double y);
  void setFont(int face, double size);
  void setGrey(int grey);

  void textAt(std::string_view text, double x, double y, const textStyle& style);
  void textRight(std::string_view text, double right, double y, const textStyle& style);
  double width(std::string_view text, const textStyle& style);
  // A grey of -1: no fill, or no outline.
  void rect(double x, double y, double w, double h, int fill, int stroke, double line_width);
  void line(int grey, double x1, double y1, double x2, double y2, double line_width);

  std::vector<cell>& cells(cellBuffer b) { return cell_bufs[b]; }
  std::vector<span>& spans(spanBuffer b) { return span_bufs[b]; }

  PdfDocument* pdf;
  fontSet* fonts;
  bool measuring = false;
  int page = 0;
  int pages_measured = 0;
  double y = 0;
  double content_bottom = 0;
  bool files_table = false;
  std::vector<std::vector<cell>> footer;
  std::set<std::string> undrawable;
  bool shaping = false;
  int cur_face = -1;
  double cur_size = 0;
  int cur_grey = -1;
  size_t faces_at_select = 0;
  std::array<std::vector<cell>, 4> cell_bufs;
  std::array<std::vector<span>, 2> span_bufs;
  std::vector<std::string> notes;
  std::string run;
};

}  // namespace tallyvane::reports
