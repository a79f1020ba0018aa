// A thin PDF writer over cairo's PDF surface: A4 portrait pages measured in
// millimetres with y growing downwards, TrueType faces registered from bytes
// under a family and a style (cairo subsets and embeds them), grey text,
// fill and draw colours, lines and rectangles, PNG images by name, outline
// bookmarks and document metadata.
//
// Texts wait and are drawn when their page ends, in one run per face, size
// and grey: cairo's PDF surface records, analyses and replays every drawing
// call, so a page of a long file list drawn one text at a time cost several
// times what it costs in runs. A page's texts therefore lie above its lines,
// rectangles and images wherever they meet.
//
// The writer keeps its first error: once one is held every operation does
// nothing until ClearError, and Output refuses to write. The document is
// built in memory and reaches the output stream only when it is complete, so
// a failed document leaves nothing behind. One writer belongs to one task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace tallyvane::drawing {
struct CairoTable;
}  // namespace tallyvane::drawing

namespace tallyvane::reports {

enum class LineCap { kButt, kRound };
enum class LineJoin { kMiter, kRound };

struct pdfMetadata {
  std::string title, subject, author, creator, keywords;
  std::string language;  // e.g. "en"; written into the document catalogue
  // ISO 8601 with the offset, "2026-05-01T10:20:30+02:00".
  std::string created, modified;
};

class PdfDocument {
 public:
  static constexpr double kPageWidth = 210;
  static constexpr double kPageHeight = 297;

  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // The first error held, or nullptr.
  const base::Error* Err() const { return err_ ? &*err_ : nullptr; }
  bool Ok() const { return !err_; }
  // Forgets the held error so that work can go on. An error of cairo itself
  // cannot be cleared (cairo's own state stays broken): it comes back at once.
  void ClearError();
  void SetError(base::Error e);

  void AddPage();
  int PageNo() const { return pages_; }

  // Registers a TrueType face for Unicode text. The face is made once per
  // process for the same bytes (which are copied) and shared by every
  // document.
  void AddFontFromBytes(const std::string& family, const std::string& style, std::span<const uint8_t> data);
  void SetFont(const std::string& family, const std::string& style, double size_pt);

  void SetTextGrey(int grey) { text_grey_ = grey; }
  void SetFillGrey(int grey) { fill_grey_ = grey; }
  void SetDrawGrey(int grey) { draw_grey_ = grey; }
  void SetLineWidth(double mm) { line_width_ = mm; }
  void SetLineCap(LineCap cap);
  void SetLineJoin(LineJoin join);

  // Draws UTF-8 text with its baseline starting at (x, y) in the selected face
  // (when the page ends).
  void Text(double x, double y, std::string_view text);
  void Line(double x1, double y1, double x2, double y2);
  void Rect(double x, double y, double w, double h, bool fill, bool stroke);

  // A top-level outline entry pointing at height y of the current page.
  void AddOutline(const std::string& title, double y);

  // Registers a PNG under a name, to be placed any number of times.
  void RegisterImage(const std::string& name, std::span<const uint8_t> png);
  void PlaceImage(const std::string& name, double x, double y, double w, double h);

  void SetMetadata(pdfMetadata meta) { meta_ = std::move(meta); }

  // Finishes the document and hands it to `out` in one piece. The writer is
  // spent afterwards; a held error is returned without writing anything.
  [[nodiscard]] base::Status Output(const std::function<base::Status(std::string_view)>& out);

 private:
  struct pendingTexts;

  bool usable();
  void checkCairo();
  // Makes face and size cairo's, unless they already are.
  void useFont(cairo_font_face_t* face, double size);
  // Draws the page's waiting texts.
  void drawPending();
  void setSourceGrey(int grey);
  [[nodiscard]] base::Status finish();
  // Names `face`, one of the process's shared faces, as family and style.
  void addFont(const std::string& family, const std::string& style, cairo_font_face_t* face);

  const drawing::CairoTable* api_ = nullptr;  // null when the libraries cannot be loaded
  std::optional<base::Error> unloaded_;  // why, then
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::string out_;  // the document as cairo writes it
  bool broken_ = false;  // cairo's own state holds an error
  bool finished_ = false;
  std::optional<base::Error> err_;
  int pages_ = 0;
  std::map<std::string, cairo_font_face_t*> fonts_;  // "family\nstyle"; shared, never freed
  std::map<std::string, cairo_surface_t*> images_;
  std::map<std::pair<cairo_font_face_t*, double>, bool> checked_sizes_;
  cairo_font_face_t* face_ = nullptr;  // chosen by SetFont
  double size_ = 0;
  cairo_font_face_t* cairo_face_ = nullptr;  // as cairo's state has them
  double cairo_size_ = 0;
  std::unique_ptr<pendingTexts> pending_;
  int text_grey_ = 0, fill_grey_ = 0, draw_grey_ = 0;
  double line_width_ = 0.2;
  pdfMetadata meta_;

};

// How many fonts the process has made faces of for its documents.
size_t sharedFontFaces();

// Decodes PNG bytes held in memory. The caller owns the surface and checks
// its status: cairo hands back a surface in an error state, never nullptr.
cairo_surface_t* decodePNG(const drawing::CairoTable& cairo, std::span<const uint8_t> png);

// Adds /Lang to the catalogue of a finished PDF as an incremental update
// (a new catalogue object, its cross-reference section and a trailer that
// points back to the previous one); cairo has no call for it.
[[nodiscard]] base::Result<std::string> addLanguage(std::string pdf, std::string_view language);

}  // namespace tallyvane::reports
