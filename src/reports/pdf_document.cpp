/*
 * Builds a PDF page by page through cairo functions from a loaded table, with cairo writing the
 * file into the in-memory string out_ that Output hands to a caller's sink. Font bytes become
 * FreeType faces shared by the whole process. Text is converted to glyphs at once but drawn only
 * at AddPage or finish, grouped into runs by face, size and grey. The first error is held in err_
 * and makes later drawing calls do nothing; a cairo error also sets broken_, which ClearError
 * cannot undo. addLanguage patches the finished bytes with an incremental update that adds /Lang
 * to the catalogue.
 */
#include "reports/pdf_document.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "reports/cairo_library.h"

namespace tallyvane::reports {
namespace {

// The constructor scales the context by this, so every coordinate the methods take is in
// millimetres.
constexpr double kPointsPerMM = 72.0 / 25.4;

// One FreeType library for the process. FreeType allows faces of one
// library to be used from several threads only when creating and freeing
// them is serialised, and cairo may free a face after its document is gone
// (its font cache holds references), so the library is never freed.
struct freeType {
  // Serialises face creation and freeing for the one library.
  std::mutex mu;
  FT_Library lib = nullptr;
  FT_Error init = 0;
};

freeType& ft(const drawing::CairoTable& api) {
  // Created on the first call with that call's table and never deleted; a failed init is kept and
  // returned to every later face creation.
  static freeType* f = [&api] {
    auto* p = new freeType;
    p->init = api.init_freetype(&p->lib);
    return p;
  }();
  return *f;
}

// Keeps the bytes a FreeType face reads from alive as long as cairo's face,
// and the functions that free it.
struct ownedFace {
  std::vector<uint8_t> data;
  const drawing::CairoTable* api = nullptr;
  FT_Face face = nullptr;
};

// cairo calls this when a face's user data is destroyed; failure paths call it directly. It frees
// the FreeType face under the library lock, then the bytes it read from.
void releaseFace(void* p) {
  auto* owned = static_cast<ownedFace*>(p);
  {
    std::lock_guard lock(ft(*owned->api).mu);
    // Null when new_memory_face failed.
    if (owned->face) owned->api->done_face(owned->face);
  }
  delete owned;
}

// Only the key's address matters to cairo.
const cairo_user_data_key_t kFaceKey{};

// The faces made so far, shared by every document of the process and never
// freed: cairo keeps the scaled fonts it used last (and through them their
// faces and font bytes) after a document is gone, so a face made afresh for
// every report would leave one more copy of each font in memory per report,
// until that cache overflows some hundred fonts later. A program that writes
// a report per card would grow from card to card. Only a few fonts are ever
// used: the two embedded ones and the system fallbacks a name needs.
struct sharedFaces {
  std::mutex mu;
  std::vector<std::pair<const ownedFace*, cairo_font_face_t*>> faces;
};

sharedFaces& shared() {
  // Never deleted, so faces stay valid for cairo after any document is gone.
  static auto* s = new sharedFaces;
  return *s;
}

// Compared by content, so the same font bytes registered under another family share one face.
bool sameBytes(const ownedFace& owned, std::span<const uint8_t> data) {
  return owned.data.size() == data.size() &&
         std::memcmp(owned.data.data(), data.data(), data.size()) == 0;
}

// cairo's write callback; the catch keeps exceptions out of cairo's C code, turning an allocation
// failure into a write error that the surface status then reports.
cairo_status_t appendOutput(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::string*>(closure);
  try {
    out->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

struct pngReader {
  std::span<const uint8_t> data;
  size_t at = 0;
};

cairo_status_t readPNG(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<pngReader*>(closure);
  // A read past the end fails instead of returning short; `at` never exceeds the size, so the
  // subtraction cannot wrap.
  if (length > r->data.size() - r->at) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->data.data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

std::string fontKey(const std::string& family, const std::string& style) { return family + "\n" + style; }

// NULs are refused because outline titles reach cairo as C strings, where a NUL would end the
// text.
bool drawableText(std::string_view s) {
  return base::ValidUTF8(s) && s.find('\0') == std::string_view::npos;
}

// Metadata comes from names on someone else's disk: invalid bytes become
// U+FFFD and NUL characters are dropped rather than failing the document.
std::string metadataText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = base::DecodeRune(s, i);
    i += n;
    if (r != 0) base::AppendRune(out, r);
  }
  return out;
}

}  // namespace

// Pending text of the current page, waiting for drawPending.
struct PdfDocument::pendingTexts {
  struct run {
    cairo_font_face_t* face;
    double size;
    int grey;
    cairo_text_cluster_flags_t flags;
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
  };
  // In the order they were first used, which is the order they are drawn.
  std::vector<run> runs;

  run& runFor(cairo_font_face_t* face, double size, int grey) {
    for (run& r : runs) {
      // Only runs with zero flags are reused, so text is never appended to a backward run.
      if (r.face == face && r.size == size && r.grey == grey && r.flags == 0) return r;
    }
    return runs.emplace_back(run{face, size, grey, {}, {}, {}, {}});
  }
};

// If the libraries fail to load, api_ stays empty and the load error is kept in unloaded_.
// checkCairo then marks the document broken, so usable() stops every later call.
PdfDocument::PdfDocument() : pending_(std::make_unique<pendingTexts>()) {
  auto api = loadCairo();
  if (!api) {
    unloaded_ = base::Error::Wrap("PDF writer: cannot load the drawing libraries", api.error());
    checkCairo();
    return;
  }
  api_ = *api;
  surface_ = api_->pdf_surface_create_for_stream(appendOutput, &out_, kPageWidth * kPointsPerMM,
                                                 kPageHeight * kPointsPerMM);
  cr_ = api_->create(surface_);
  // From here on, drawing coordinates are millimetres.
  api_->scale(cr_, kPointsPerMM, kPointsPerMM);
  checkCairo();
}

PdfDocument::~PdfDocument() {
  // Nothing was created when loading failed.
  if (!api_) return;
  if (cr_) api_->destroy(cr_);
  for (auto& [name, img] : images_) api_->surface_destroy(img);
  if (surface_) {
    // finish() has already finished the surface and destroyed the context, leaving cr_ null.
    if (!finished_) api_->surface_finish(surface_);
    api_->surface_destroy(surface_);
  }
}

void PdfDocument::SetError(base::Error e) {
  // The first error wins; later ones are dropped.
  if (!err_) err_ = std::move(e);
}

void PdfDocument::ClearError() {
  // checkCairo re-reads cairo's permanent status, so only errors from this class's own checks stay
  // cleared.
  err_.reset();
  checkCairo();
}

// Turns a cairo error into the held error; cairo's errors are permanent.
void PdfDocument::checkCairo() {
  if (!api_) {
    broken_ = true;
    SetError(*unloaded_);
    return;
  }
  // A null context (after finish) counts as an error.
  cairo_status_t st = cr_ ? api_->status(cr_) : CAIRO_STATUS_NULL_POINTER;
  if (st == CAIRO_STATUS_SUCCESS && surface_) st = api_->surface_status(surface_);
  if (st == CAIRO_STATUS_SUCCESS) return;
  broken_ = true;
  SetError(base::Error(fmt::format("PDF writer: {}", api_->status_to_string(st))));
}

bool PdfDocument::usable() { return !err_ && !broken_ && !finished_; }

void PdfDocument::setSourceGrey(int grey) {
  double g = grey / 255.0;
  api_->set_source_rgb(cr_, g, g, g);
}

void PdfDocument::AddPage() {
  if (!usable()) return;
  drawPending();
  if (!usable()) return;
  // Pending text is drawn first so it lands on the page it was written for. The first call keeps
  // the page cairo starts with; later calls close the current page.
  if (pages_ > 0) api_->show_page(cr_);
  ++pages_;
  checkCairo();
}

void PdfDocument::AddFontFromBytes(const std::string& family, const std::string& style,
                                   std::span<const uint8_t> data) {
  if (!usable()) return;
  sharedFaces& known = shared();
  std::lock_guard sharing(known.mu);
  // The lock spans lookup and creation, so two documents loading the same bytes at once make a
  // single face.
  for (const auto& [bytes, known_face] : known.faces) {
    if (sameBytes(*bytes, data)) {
      addFont(family, style, known_face);
      return;
    }
  }
  // FreeType reads from these copied bytes, so they must live as long as the face.
  auto* owned = new ownedFace{std::vector<uint8_t>(data.begin(), data.end()), api_, nullptr};
  freeType& library = ft(*api_);
  FT_Error fe;
  {
    std::lock_guard lock(library.mu);
    fe = library.init ? library.init
                      : api_->new_memory_face(library.lib, owned->data.data(),
                                              static_cast<FT_Long>(owned->data.size()), 0, &owned->face);
  }
  // fe is checked first, so a null face is never inspected; bitmap-only or glyph-less fonts are
  // refused.
  if (fe != 0 || !FT_IS_SCALABLE(owned->face) || owned->face->num_glyphs <= 0) {
    releaseFace(owned);
    SetError(base::Error(fmt::format("font {} {}: not a usable TrueType font", family, style)));
    return;
  }
  cairo_font_face_t* face = api_->ft_font_face_create_for_ft_face(owned->face, 0);
  // Once this succeeds, cairo owns `owned` and releases it with the face; on failure it is freed
  // here.
  if (api_->font_face_set_user_data(face, &kFaceKey, owned, releaseFace) != CAIRO_STATUS_SUCCESS) {
    api_->font_face_destroy(face);
    releaseFace(owned);
    SetError(base::Error(fmt::format("font {} {}: not a usable TrueType font", family, style)));
    return;
  }
  if (api_->font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    // The user data is attached by now, so destroying the face frees `owned` through releaseFace.
    api_->font_face_destroy(face);
    SetError(base::Error(fmt::format("font {} {}: not a usable TrueType font", family, style)));
    return;
  }
  // Never removed, so later documents reuse it.
  known.faces.emplace_back(owned, face);
  addFont(family, style, face);
}

void PdfDocument::addFont(const std::string& family, const std::string& style,
                          cairo_font_face_t* face) {
  fonts_[fontKey(family, style)] = face;
}

// The number of distinct font byte sets loaded in the process.
size_t sharedFontFaces() {
  sharedFaces& known = shared();
  std::lock_guard lock(known.mu);
  return known.faces.size();
}

void PdfDocument::SetFont(const std::string& family, const std::string& style, double size_pt) {
  if (!usable()) return;
  auto it = fonts_.find(fontKey(family, style));
  if (it == fonts_.end()) {
    SetError(base::Error(fmt::format("undefined font: {} {}", family, style)));
    return;
  }
  // Points to millimetres, because the context is scaled: 10 pt becomes about 3.53.
  const double size = size_pt / kPointsPerMM;
  // A face cairo cannot scale would break the whole drawing context for
  // good, so it is tried on its own first and refused with an error that
  // can be cleared.
  auto [checked, fresh] = checked_sizes_.emplace(std::pair{it->second, size}, true);
  // The result for each face and size is cached, whether good or bad, so the trial scaled font is
  // built once.
  if (fresh) {
    cairo_matrix_t font_matrix, ctm;
    api_->matrix_init_scale(&font_matrix, size, size);
    // The current matrix carries the millimetre scale, so the trial matches real drawing.
    api_->get_matrix(cr_, &ctm);
    cairo_font_options_t* opts = api_->font_options_create();
    cairo_scaled_font_t* sf = api_->scaled_font_create(it->second, &font_matrix, &ctm, opts);
    checked->second = api_->scaled_font_status(sf) == CAIRO_STATUS_SUCCESS;
    api_->scaled_font_destroy(sf);
    api_->font_options_destroy(opts);
  }
  if (!checked->second) {
    SetError(base::Error(fmt::format("font {} {}: cannot be drawn", family, style)));
    return;
  }
  // Nothing is set on cairo yet; useFont applies the font when text is converted or drawn.
  face_ = it->second;
  size_ = size;
}

void PdfDocument::useFont(cairo_font_face_t* face, double size) {
  // cairo_face_ and cairo_size_ track what was last set on the context, so repeated calls skip
  // cairo.
  if (face != cairo_face_) {
    api_->set_font_face(cr_, face);
    cairo_face_ = face;
  }
  if (size != cairo_size_) {
    api_->set_font_size(cr_, size);
    cairo_size_ = size;
  }
}

void PdfDocument::SetLineCap(LineCap cap) {
  if (!usable()) return;
  api_->set_line_cap(cr_, cap == LineCap::kRound ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
}

void PdfDocument::SetLineJoin(LineJoin join) {
  if (!usable()) return;
  api_->set_line_join(cr_, join == LineJoin::kRound ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
}

void PdfDocument::Text(double x, double y, std::string_view text) {
  if (!usable() || text.empty()) return;
  if (!face_) return SetError(base::Error("PDF writer: text drawn without a font"));
  if (!drawableText(text)) return SetError(base::Error("PDF writer: text is not valid UTF-8"));
  // cairo takes the length as an int.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return SetError(base::Error("PDF writer: text too long"));
  }
  // The glyphs and their clusters as cairo_show_text would make them, so the
  // document's text maps back to the same characters.
  useFont(face_, size_);
  cairo_glyph_t* glyphs = nullptr;
  cairo_text_cluster_t* clusters = nullptr;
  int num_glyphs = 0, num_clusters = 0;
  cairo_text_cluster_flags_t flags{};
  // Glyph positions are absolute at x, y, so runs can be drawn later in any grouping. Clusters
  // count bytes and glyphs relative to one another, so appending keeps the mapping: "ab" then "cd"
  // in one style become utf8 "abcd" with both cluster lists joined.
  const cairo_status_t st = api_->scaled_font_text_to_glyphs(
      api_->get_scaled_font(cr_), x, y, text.data(), static_cast<int>(text.size()), &glyphs,
      &num_glyphs, &clusters, &num_clusters, &flags);
  // A run's clusters go forward through its text; a font that maps the
  // other way (none of ours does) gets a run of this text alone.
  if (st == CAIRO_STATUS_SUCCESS) {
    pendingTexts::run& r = flags == 0 ? pending_->runFor(face_, size_, text_grey_)
                                      : pending_->runs.emplace_back(pendingTexts::run{
                                            face_, size_, text_grey_, flags, {}, {}, {}});
    r.utf8.append(text);
    r.glyphs.insert(r.glyphs.end(), glyphs, glyphs + num_glyphs);
    r.clusters.insert(r.clusters.end(), clusters, clusters + num_clusters);
  }
  // Freed on success and failure; the inserts above made copies.
  api_->glyph_free(glyphs);
  api_->text_cluster_free(clusters);
  if (st != CAIRO_STATUS_SUCCESS) {
    SetError(base::Error(fmt::format("PDF writer: {}", api_->status_to_string(st))));
  }
}

void PdfDocument::drawPending() {
  // Runs go in first-use order, each setting its own grey because Line and Rect change the source;
  // a page's text therefore lands on top of its lines, rectangles and images.
  for (const pendingTexts::run& r : pending_->runs) {
    useFont(r.face, r.size);
    setSourceGrey(r.grey);
    api_->show_text_glyphs(cr_, r.utf8.data(), static_cast<int>(r.utf8.size()), r.glyphs.data(),
                           static_cast<int>(r.glyphs.size()), r.clusters.data(),
                           static_cast<int>(r.clusters.size()), r.flags);
  }
  pending_->runs.clear();
  checkCairo();
}

void PdfDocument::Line(double x1, double y1, double x2, double y2) {
  if (!usable()) return;
  setSourceGrey(draw_grey_);
  api_->set_line_width(cr_, line_width_);
  api_->move_to(cr_, x1, y1);
  api_->line_to(cr_, x2, y2);
  api_->stroke(cr_);
  checkCairo();
}

void PdfDocument::Rect(double x, double y, double w, double h, bool fill, bool stroke) {
  if (!usable() || (!fill && !stroke)) return;
  api_->rectangle(cr_, x, y, w, h);
  if (fill) {
    setSourceGrey(fill_grey_);
    // The path is kept for the stroke that follows.
    stroke ? api_->fill_preserve(cr_) : api_->fill(cr_);
  }
  if (stroke) {
    setSourceGrey(draw_grey_);
    api_->set_line_width(cr_, line_width_);
    api_->stroke(cr_);
  }
  checkCairo();
}

void PdfDocument::AddOutline(const std::string& title, double y) {
  if (!usable()) return;
  if (!drawableText(title)) return SetError(base::Error("PDF writer: outline text is not valid UTF-8"));
  // Points at the current page, or page 1 before any AddPage, with y converted to points: 10 mm
  // gives 28.35.
  std::string link = fmt::format("page={} pos=[0 {:.2f}]", pages_ < 1 ? 1 : pages_, y * kPointsPerMM);
  api_->pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, title.c_str(), link.c_str(), static_cast<cairo_pdf_outline_flags_t>(0));
  checkCairo();
}

void PdfDocument::RegisterImage(const std::string& name, std::span<const uint8_t> png) {
  if (!usable()) return;
  cairo_surface_t* img = decodePNG(*api_, png);
  // A failed decode still returns a surface that must be destroyed.
  if (api_->surface_status(img) != CAIRO_STATUS_SUCCESS) {
    api_->surface_destroy(img);
    return SetError(base::Error(fmt::format("image {}: not a readable PNG", name)));
  }
  auto [it, added] = images_.emplace(name, img);
  // Registering a name again replaces the image and frees the old one.
  if (!added) {
    api_->surface_destroy(it->second);
    it->second = img;
  }
}

void PdfDocument::PlaceImage(const std::string& name, double x, double y, double w, double h) {
  if (!usable()) return;
  auto it = images_.find(name);
  if (it == images_.end()) return SetError(base::Error(fmt::format("undefined image: {}", name)));
  const int pw = api_->image_surface_get_width(it->second), ph = api_->image_surface_get_height(it->second);
  // An empty image or a box without area draws nothing and sets no error.
  if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return;
  api_->save(cr_);
  api_->translate(cr_, x, y);
  // Maps the image's pixels onto a w by h millimetre box.
  api_->scale(cr_, w / pw, h / ph);
  api_->set_source_surface(cr_, it->second, 0, 0);
  api_->paint(cr_);
  api_->restore(cr_);
  checkCairo();
}

cairo_surface_t* decodePNG(const drawing::CairoTable& cairo, std::span<const uint8_t> png) {
  pngReader reader{png, 0};
  // The reader lives only for this call, which finishes decoding before returning.
  return cairo.image_surface_create_from_png_stream(readPNG, &reader);
}

base::Status PdfDocument::finish() {
  // The held error is reported before the load failure or a second finish.
  if (err_) return base::Fail(*err_);
  if (!api_) return base::Fail(*unloaded_);
  if (finished_) return base::Fail("PDF writer: document already written");
  // Pending text is not drawn on a broken context.
  if (!broken_) drawPending();
  if (err_) return base::Fail(*err_);
  const std::pair<cairo_pdf_metadata_t, const std::string*> fields[] = {
      {CAIRO_PDF_METADATA_TITLE, &meta_.title},         {CAIRO_PDF_METADATA_SUBJECT, &meta_.subject},
      {CAIRO_PDF_METADATA_AUTHOR, &meta_.author},       {CAIRO_PDF_METADATA_CREATOR, &meta_.creator},
      {CAIRO_PDF_METADATA_KEYWORDS, &meta_.keywords},   {CAIRO_PDF_METADATA_CREATE_DATE, &meta_.created},
      {CAIRO_PDF_METADATA_MOD_DATE, &meta_.modified},
  };
  for (auto [key, value] : fields) {
    if (value->empty()) continue;
    // Each field is made valid UTF-8 without NULs; empty fields are skipped.
    api_->pdf_surface_set_metadata(surface_, key, metadataText(*value).c_str());
  }
  // The context goes before the surface is finished; finished_ then makes usable() false.
  api_->destroy(cr_);
  cr_ = nullptr;
  api_->surface_finish(surface_);
  finished_ = true;
  if (cairo_status_t st = api_->surface_status(surface_); st != CAIRO_STATUS_SUCCESS) {
    return base::Fail(fmt::format("PDF writer: {}", api_->status_to_string(st)));
  }
  return {};
}

base::Status PdfDocument::Output(const std::function<base::Status(std::string_view)>& out) {
  if (auto st = finish(); !st) {
    // Held so later calls fail too; a second Output fails with "already written".
    SetError(st.error());
    return st;
  }
  if (!meta_.language.empty()) {
    // The language is added to the finished bytes, because cairo wrote no /Lang.
    auto with_lang = addLanguage(std::move(out_), meta_.language);
    if (!with_lang) return std::unexpected(with_lang.error());
    out_ = std::move(*with_lang);
  }
  auto st = out(out_);
  // Swapping with an empty string releases the memory.
  std::string().swap(out_);
  return st;
}

}  // namespace tallyvane::reports

namespace tallyvane::reports {
namespace {

// The unsigned number after `key` inside `text`, or nothing.
std::optional<uint64_t> numberAfter(std::string_view text, std::string_view key) {
  // Uses the first occurrence of `key`.
  size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r')) ++at;
  uint64_t n = 0;
  size_t digits = 0;
  // At most 18 digits, so n cannot overflow (10^18 is below 2^64); longer numbers are cut.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 18; ++at, ++digits) {
    n = n * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  if (digits == 0) return std::nullopt;
  return n;
}

bool languageTag(std::string_view lang) {
  // Letters, digits and hyphens only, up to 35, so the tag needs no escaping inside the PDF
  // string's parentheses.
  if (lang.empty() || lang.size() > 35) return false;
  for (char c : lang) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> addLanguage(std::string pdf, std::string_view language) {
  const auto malformed = [] { return base::Fail("PDF writer: cannot add the document language"); };
  if (!languageTag(language)) return malformed();
  // The last startxref and the last trailer before it describe the newest cross-reference section.
  const size_t startxref = pdf.rfind("startxref");
  const size_t trailer = pdf.rfind("trailer", startxref);
  if (startxref == std::string::npos || trailer == std::string::npos) return malformed();
  std::string_view trailer_text = std::string_view(pdf).substr(trailer, startxref - trailer);
  auto prev = numberAfter(std::string_view(pdf).substr(startxref), "startxref");
  auto size = numberAfter(trailer_text, "/Size");
  auto root = numberAfter(trailer_text, "/Root");
  auto info = numberAfter(trailer_text, "/Info");
  if (!prev || !size || !root) return malformed();

  const std::string head = fmt::format("\n{} 0 obj\n", *root);
  // The catalogue is the last "N 0 obj" before the trailer, matched at a line start.
  const size_t obj = pdf.rfind(head, trailer);
  if (obj == std::string::npos) return malformed();
  const size_t body = obj + head.size();
  const size_t end = pdf.find("endobj", body);
  // Only a dictionary catalogue ending before the trailer is accepted.
  if (end == std::string::npos || end > trailer || pdf.compare(body, 2, "<<") != 0) return malformed();
  std::string catalogue = pdf.substr(body, end - body);
  // Inserted just after the opening "<<".
  catalogue.insert(2, fmt::format(" /Lang ({})\n  ", language));

  if (!pdf.ends_with('\n')) pdf += '\n';
  // The new object starts at this byte, recorded in the update's cross-reference entry.
  const size_t offset = pdf.size();
  pdf += fmt::format("{} 0 obj\n{}endobj\n", *root, catalogue);
  const size_t xref = pdf.size();
  // One entry for the root object, written as a 10-digit offset with generation 0, e.g. 1234 as
  // "0000001234". /Prev links the new trailer back to the previous section, so readers still find
  // every other object.
  pdf += fmt::format("xref\n{} 1\n{:010d} 00000 n \ntrailer\n<< /Size {}\n   /Root {} 0 R\n", *root, offset, *size,
                     *root);
  if (info) pdf += fmt::format("   /Info {} 0 R\n", *info);
  pdf += fmt::format("   /Prev {}\n>>\nstartxref\n{}\n%%EOF\n", *prev, xref);
  return pdf;
}

}  // namespace tallyvane::reports
