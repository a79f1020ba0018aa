#include "reports/pdf_writer.h"

#include "base/format.h"

namespace tallyvane::reports {
namespace {

bool within(int32_t r, int32_t lo, int32_t hi) { return r >= lo && r <= hi; }

bool breakAfter(int32_t r) {
  switch (r) {
    case ' ': case '/': case '\\': case '-': case '_': case '.': case ',': case ';':
    case ')': case ']': case '}': case '&': case 0x3000:
      return true;
    default:
      return false;
  }
}

// Ideographs and syllables: a line may end before and after each of them.
bool breaksAround(int32_t r) {
  return within(r, 0x2E80, 0x9FFF) || within(r, 0xAC00, 0xD7AF) || within(r, 0xF900, 0xFAFF) ||
         within(r, 0xFF00, 0xFFEF);
}

}  // namespace

std::vector<cell>& pdfWriter::prepare(std::vector<cell>& buf, std::string_view text, const textStyle& style) {
  buf.clear();
  // Bytes that are not UTF-8 are no characters a font could lack, and a
  // control character or a bidirectional override would hide a part of the
  // name or turn it around: such a text is drawn escaped, as the text report
  // writes it.
  std::string escaped;
  if (base::NeedsQuoting(text)) {
    escaped = base::Quote(text);
    text = escaped;
  }
  flavor fl = kGeneral;
  for (unsigned char c : text) {
    // Only texts with a character at or above U+3040 (lead byte E3 or
    // higher) can have another flavour.
    if (c >= 0xE3) {
      fl = flavorOf(text);
      break;
    }
  }
  const double scale = style.size / 1000 * kMMPerPoint;
  for (size_t i = 0; i < text.size();) {
    auto [decoded, n] = base::DecodeRune(text, i);
    i += n;
    auto r = static_cast<int32_t>(decoded);
    int face = fonts->resolve(r, fl, style.bold);
    if (face < 0) {
      face = style.bold ? 1 : 0;
      r = fonts->placeholder;
    }
    cell c{r, face, fonts->width(face, r) * scale, false};
    if (breakAfter(r)) {
      c.brk = true;
    } else if (breaksAround(r)) {
      c.brk = true;
      if (!buf.empty()) buf.back().brk = true;
    } else if (isMark(r)) {
      if (!buf.empty()) buf.back().brk = false;
    }
    buf.push_back(c);
  }
  return buf;
}

void pdfWriter::drawCells(std::span<const cell> cs, const textStyle& style, double x, double top) {
  if (measuring || cs.empty()) return;
  setGrey(style.grey);
  const double baseline = top + style.lineH() * 0.5 + 0.388 * style.mm();
  for (size_t i = 0; i < cs.size();) {
    const int face = cs[i].font;
    run.clear();
    double w = 0;
    for (; i < cs.size() && cs[i].font == face; ++i) {
      base::AppendRune(run, static_cast<char32_t>(cs[i].r));
      w += cs[i].w;
    }
    setFont(face, style.size);
    pdf->Text(x, baseline, run);
    x += w;
  }
}

void pdfWriter::setFont(int face, double size) {
  if (fonts->fonts.size() != faces_at_select) {
    faces_at_select = fonts->fonts.size();
    cur_face = -1;
  }
  if (face == cur_face && size == cur_size) return;
  const loadedFont& f = fonts->fonts[static_cast<size_t>(face)];
  pdf->SetFont(f.family, f.style, size);
  cur_face = face;
  cur_size = size;
}

void pdfWriter::setGrey(int grey) {
  if (grey == cur_grey) return;
  pdf->SetTextGrey(grey);
  cur_grey = grey;
}

void pdfWriter::textAt(std::string_view text, double x, double y_top, const textStyle& style) {
  drawCells(prepare(cells(kCellsLine), text, style), style, x, y_top);
}

void pdfWriter::textRight(std::string_view text, double right, double y_top, const textStyle& style) {
  auto& cs = prepare(cells(kCellsLine), text, style);
  drawCells(cs, style, right - cellsWidth(cs), y_top);
}

double pdfWriter::width(std::string_view text, const textStyle& style) {
  return cellsWidth(prepare(cells(kCellsLine), text, style));
}

void pdfWriter::rect(double x, double y_top, double w, double h, int fill, int stroke, double line_width) {
  if (measuring) return;
  if (fill >= 0) pdf->SetFillGrey(fill);
  if (stroke >= 0) {
    pdf->SetDrawGrey(stroke);
    pdf->SetLineWidth(line_width);
  }
  pdf->Rect(x, y_top, w, h, fill >= 0, stroke >= 0);
}

void pdfWriter::line(int grey, double x1, double y1, double x2, double y2, double line_width) {
  if (measuring) return;
  pdf->SetDrawGrey(grey);
  pdf->SetLineWidth(line_width);
  pdf->Line(x1, y1, x2, y2);
}

}  // namespace tallyvane::reports
