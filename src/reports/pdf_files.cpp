// The files table and the studio header of the PDF report.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "reports/cairo_library.h"
#include "reports/pdf_document.h"
#include "reports/pdf_report.h"
#include "reports/pdf_styles.h"
#include "reports/pdf_writer.h"

namespace tallyvane::reports {
namespace {

// 2 << 20 is 2,097,152 bytes; larger inputs are refused before anything reads them.
constexpr size_t kMaxLogoBytes = 2 << 20;
// The largest width or height, in pixels, that is accepted.
constexpr uint32_t kMaxLogoPixels = 8192;

// The word shown in the Status column and the style it is drawn in.
struct statusStyle {
  std::string_view word;
  const textStyle* style;
};

// Known statuses get short words, with failures and warnings in bold. Any other status is shown as
// it stands, and the returned view then points into `status`, which must outlive it.
statusStyle statusWord(const std::string& status) {
  if (status == "verified") return {"OK", &styles::kTable};
  if (status == "failed") return {"FAILED", &styles::kTableBold};
  if (status == "warning") return {"WARNING", &styles::kTableBold};
  return {status, &styles::kTable};
}

// Appends `s` to the hash text with one label flag per character.
void appendPiece(std::string& text, std::vector<uint8_t>& labels, std::string_view s, bool label) {
  text += s;
  // DecodeRune yields each character's byte length, so one flag is pushed per character rather
  // than per byte. "SHA " gives four flags, and so does "é" followed by three ASCII letters, which
  // takes five bytes.
  for (size_t i = 0; i < s.size(); i += base::DecodeRune(s, i).second) labels.push_back(label);
}

// Clears the files-table flag when the section ends, however it ends.
struct filesTableScope {
  // Set on construction and cleared in the destructor, so an early return from the section cannot
  // leave need() repeating the files header.
  explicit filesTableScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~filesTableScope() { flag_ = false; }
  bool& flag_;
};

// Reads four bytes as a big-endian unsigned integer, the byte order PNG uses.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// cairo's write callback: appends each chunk to the vector. An allocation failure is turned into
// CAIRO_STATUS_WRITE_ERROR so that no exception travels through cairo's C code.
cairo_status_t writePNG(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// The width and height from the PNG's header chunk, without decoding.
bool pngSize(std::span<const uint8_t> png, uint32_t& w, uint32_t& h) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Needs 24 bytes: the 8-byte signature, then the first chunk's 4-byte length, 4-byte type, and
  // width and height of 4 bytes each.
  if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) return false;
  // The type of the first chunk sits at offset 12, after the signature and the length field.
  if (std::memcmp(png.data() + 12, "IHDR", 4) != 0) return false;
  w = be32(png, 16);
  h = be32(png, 20);
  return true;
}

}  // namespace

std::string filesHeading(const Report& report) {
  return "Files (" + formatCount(static_cast<int64_t>(report.Files.size())) + ")";
}

std::optional<preparedLogo> prepareStudioLogo(std::span<const uint8_t> png) {
  if (png.empty() || png.size() > kMaxLogoBytes) return std::nullopt;
  uint32_t pw = 0, ph = 0;
  // The dimensions are checked from the header alone, so an oversized image is refused before
  // cairo allocates memory for it.
  if (!pngSize(png, pw, ph) || pw < 1 || ph < 1 || pw > kMaxLogoPixels || ph > kMaxLogoPixels) return std::nullopt;

  // Without the drawing libraries there is no document to place it in; the
  // document reports why.
  auto api = loadCairo();
  if (!api) return std::nullopt;
  const drawing::CairoTable& cairo = **api;
  // decodePNG always returns a surface, so failure shows only through its status, which is checked
  // next.
  cairo_surface_t* decoded = decodePNG(cairo, png);
  const int w = cairo.image_surface_get_width(decoded), h = cairo.image_surface_get_height(decoded);
  if (cairo.surface_status(decoded) != CAIRO_STATUS_SUCCESS || w < 1 || h < 1) {
    cairo.surface_destroy(decoded);
    return std::nullopt;
  }
  // The logo is painted over white on a new ARGB32 surface, so transparent pixels come out white
  // in the report.
  cairo_surface_t* flat = cairo.image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo.create(flat);
  cairo.set_source_rgb(cr, 1, 1, 1);
  cairo.paint(cr);
  cairo.set_source_surface(cr, decoded, 0, 0);
  cairo.paint(cr);
  cairo.destroy(cr);
  cairo.surface_destroy(decoded);

  preparedLogo logo;
  // The flattened image is encoded back into PNG bytes in logo.data, which RegisterImage later
  // receives.
  const bool encoded = cairo.surface_write_to_png_stream(flat, writePNG, &logo.data) == CAIRO_STATUS_SUCCESS;
  cairo.surface_destroy(flat);
  if (!encoded) return std::nullopt;
  // Fits within 42 x 11 mm while keeping the aspect ratio. A 400 x 100 pixel logo gives min(0.105,
  // 0.11) = 0.105 mm per pixel, so it is drawn at 42 x 10.5 mm.
  const double scale = std::min(42.0 / w, 11.0 / h);
  logo.w = w * scale;
  logo.h = h * scale;
  return logo;
}

void pdfWriter::studioHeader() {
  const std::string& name = report->Job.StudioName;
  // With neither a studio name nor a logo, the header takes no space at all.
  if (name.empty() && !logo) return;
  const double top = y;
  const double logo_w = logo ? logo->w : 0, logo_h = logo ? logo->h : 0;
  // The name starts 4 mm right of the logo, and its wrap width shrinks by the same amount so it
  // still ends at 195 mm.
  const double name_x = logo ? 15 + logo_w + 4 : 15;
  const double limit = logo ? 180 - logo_w - 4 : 180;
  const double lh = styles::kStudio.lineH();
  std::vector<cell>* name_cells = nullptr;
  std::vector<span>* name_lines = nullptr;
  double name_h = 0;
  if (!name.empty()) {
    name_cells = &prepare(cells(kCellsText), name, styles::kStudio);
    name_lines = &wrap(*name_cells, spans(kSpansText), limit);
    name_h = static_cast<double>(name_lines->size()) * lh;
  }
  // The block is as tall as the taller of logo and name, and the other one is centred vertically
  // inside it.
  const double block = std::max(logo_h, name_h);
  // The image is registered only on its first placement in the drawing pass; the measuring pass
  // never touches the document.
  if (logo && !measuring) {
    if (!logo->registered) {
      pdf->RegisterImage("studio-logo", logo->data);
      logo->registered = true;
    }
    pdf->PlaceImage("studio-logo", 15, top + (block - logo_h) * 0.5, logo_w, logo_h);
  }
  if (name_lines) {
    const double name_top = top + (block - name_h) * 0.5;
    for (size_t i = 0; i < name_lines->size(); ++i) {
      const span& l = (*name_lines)[i];
      drawCells(std::span<const cell>(*name_cells).subspan(l.start, l.end - l.start), styles::kStudio, name_x,
                name_top + static_cast<double>(i) * lh);
    }
  }
  // The thin grey rule sits 2.5 mm below the block, and the content begins 3.5 mm below the rule.
  y = top + block + 2.5;
  line(190, 15, y, 195, y, 0.25);
  y += 3.5;
}

double pdfWriter::numberRight(int64_t files) {
  // The number column ends at 24 mm or later, leaving room for the widest row number after the
  // failure bar.
  return std::max(24.0, 17.4 + width(formatCount(files), styles::kTable));
}

void pdfWriter::filesHeader(bool continued) {
  // On a page the table continues onto, a grey heading says so before the column titles are
  // repeated.
  if (continued) {
    const textStyle title{9, true, 70};
    textAt(filesHeading(*report) + ", continued", 15, y, title);
    y += title.lineH();
  }
  const double a = y;
  textRight("#", number_right, a, styles::kTableBold);
  textAt("File and checksums", number_right + 2, a, styles::kTableBold);
  textRight("Size (bytes)", 177, a, styles::kTableBold);
  textAt("Status", 180, a, styles::kTableBold);
  y += styles::kTable.lineH();
  // The rule under the column titles is drawn 0.3 mm below the line of text.
  line(0, 15, y + 0.3, 195, y + 0.3, 0.3);
  y += 1;
}

// Draws consecutive cells that share a flag as one run, algorithm names in the label style and
// values in the value style. x advances by each run's width.
void pdfWriter::drawHashLine(std::span<const cell> cs, std::span<const uint8_t> labels, double x, double top) {
  if (measuring) return;
  for (size_t i = 0; i < cs.size();) {
    const uint8_t label = labels[i];
    size_t j = i;
    while (j < cs.size() && labels[j] == label) ++j;
    auto run = cs.subspan(i, j - i);
    drawCells(run, label ? styles::kHashLabel : styles::kHashValue, x, top);
    x += cellsWidth(run);
    i = j;
  }
}

void pdfWriter::filesSection() {
  const Report& r = *report;
  // The heading is kept on the same page as at least three table lines.
  heading(filesHeading(r), 3 * styles::kTable.lineH());
  if (!r.FileListNote.empty()) {
    text(r.FileListNote, 15, 180, styles::kSmall);
    y += 1;
  }
  if (r.Files.empty()) {
    text("No files.", 15, 180, styles::kBody);
    return;
  }
  // Row numbers stay clear of the failure bar (15 to 16.4) and inside the
  // margin: the widest one moves the columns after it to the right.
  number_right = numberRight(static_cast<int64_t>(r.Files.size()));
  // shift is how far the file column moved right of its default 26 mm. The wrap widths below
  // shrink by it, so that number_right 25 gives file_x 27, shift 1 and a path width of 125 mm.
  const double file_x = number_right + 2, shift = file_x - 26;
  filesHeader(false);
  filesTableScope table(files_table);
  const double path_h = styles::kFilePath.lineH(), hash_h = styles::kHashValue.lineH();
  std::string hash_text;
  int64_t number = 0;
  for (const File& f : r.Files) {
    ++number;
    auto& path = prepare(cells(kCellsValue), f.Path, styles::kFilePath);
    auto& path_lines = wrap(path, spans(kSpansText), 126 - shift);

    // The hash text reads "algorithm value", with three spaces between hashes; each algorithm name
    // and the space after it are flagged as labels.
    hash_text.clear();
    hash_labels.clear();
    for (size_t h = 0; h < f.Hashes.size(); ++h) {
      if (h) appendPiece(hash_text, hash_labels, "   ", false);
      appendPiece(hash_text, hash_labels, f.Hashes[h].Algorithm + " ", true);
      appendPiece(hash_text, hash_labels, f.Hashes[h].Value, false);
    }
    auto& hash = prepare(cells(kCellsHash), hash_text, styles::kHashValue);
    // Pieces decoded one by one and the whole text decoded at once agree
    // unless a piece ends inside a character; the flags then follow the cells.
    hash_labels.resize(hash.size(), 0);
    auto& hash_lines = spans(kSpansHash);
    hash_lines.clear();
    // A file with no hashes gets no hash lines.
    if (!hash.empty()) wrap(hash, hash_lines, 169 - shift);

    // The row's height: its path lines, its hash lines, and the 1.2 mm spacing (0.6 + 0.6) added
    // around the closing rule.
    const double v = static_cast<double>(path_lines.size()) * path_h + static_cast<double>(hash_lines.size()) * hash_h + 1.2;
    // A row within 30 mm of a whole page is kept together by need(v). A taller row is allowed to
    // break between its lines and gets no failure bar, because the bar is only drawn at full row
    // height on one page.
    const bool tall = v > content_bottom - 30;
    if (!tall) need(v);
    const double a = y;
    if (f.Status == "failed" && !tall) rect(15, a + 0.2, 1.4, v - 0.8, 0, -1, 0);
    textRight(formatCount(number), number_right, a, styles::kTable);
    // The size cell stays empty when the size is unknown.
    if (f.Size) textRight(formatCount(*f.Size), 177, a, styles::kTable);
    const statusStyle status = statusWord(f.Status);
    textAt(status.word, 180, a, *status.style);
    for (const span& l : path_lines) {
      // Each line asks for room by itself, so a row that breaks continues on the next page below a
      // repeated table header.
      need(path_h);
      drawCells(std::span<const cell>(path).subspan(l.start, l.end - l.start), styles::kFilePath, file_x, y);
      y += path_h;
    }
    for (const span& l : hash_lines) {
      need(hash_h);
      drawHashLine(std::span<const cell>(hash).subspan(l.start, l.end - l.start),
                   std::span<const uint8_t>(hash_labels).subspan(l.start, l.end - l.start), file_x, y);
      y += hash_h;
    }
    y += 0.6;
    line(190, file_x, y, 195, y, 0.1);
    y += 0.6;
  }
}

}  // namespace tallyvane::reports
