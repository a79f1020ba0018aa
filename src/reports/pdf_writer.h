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

struct Report;
struct Field;
struct preparedLogo;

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

  // The report layout (both passes run the same code).
  void scan(std::string_view text);
  void layout();
  void text(std::string_view s, double x, double max_width, const textStyle& style);
  void need(double h);
  void newPage();
  void pageHeader();
  void footerText();
  void pageFooter();
  void heading(const std::string& title, double keep);
  void bullet(std::string_view s, const textStyle& style);
  void verdictBox();
  // The most headline lines a verdict box may hold to fit on one page, and
  // whether the report's headline has more.
  size_t maxHeadlineLines() const;
  bool headlineCut();
  void emblem(int grey, double x, double y);
  void fieldsSection(const std::string& title, const std::vector<Field>& rows);
  void sourcesSection();
  void destinationsSection();
  void problemsSection();
  void studioHeader();
  void filesSection();
  void filesHeader(bool continued);
  void drawHashLine(std::span<const cell> cells, std::span<const uint8_t> labels, double x, double y);

  PdfDocument* pdf;
  fontSet* fonts;
  const Report* report = nullptr;
  preparedLogo* logo = nullptr;
  bool measuring = false;
  int page = 0;
  int pages_measured = 0;
  double y = 0;
  double content_bottom = 0;
  bool headline_cut = false;  // the verdict box shows part of the headline
  double number_right = 24;   // right edge of the files table's row numbers
  // That edge for a table of `files` rows: the widest number ends there,
  // clear of the failure bar, and the columns after it move right with it.
  double numberRight(int64_t files);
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
  std::vector<uint8_t> hash_labels;  // one flag per character of the hash text: an algorithm name
};

}  // namespace tallyvane::reports
