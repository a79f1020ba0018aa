/*
 * Chooses, per character, which face of a PDF report draws it, and keeps those faces registered
 * with the PDF writer. newFontSet registers the two embedded faces as family noto and fills a
 * fontSet. resolve then tries bold, regular, a per-flavour cache and finally the flavour's
 * fallback files under systemFontDir; candidate opens and parses each file at most once, and load
 * registers it only when it is first chosen. The embedded metrics are parsed once per process and
 * shared by every set, and the index resolve returns is a position in fonts that width and the
 * fallback family name both use.
 */
#include "reports/font_set.h"

#include <fmt/format.h>

#include "base/format.h"

extern "C" {
// Defined outside this file with C linkage; the arrays carry no length, so the two size symbols
// give it.
extern const uint8_t tallyvane_noto_sans_regular[];
extern const uint8_t tallyvane_noto_sans_bold[];
extern const uint64_t tallyvane_noto_sans_regular_size;
extern const uint64_t tallyvane_noto_sans_bold_size;
}

namespace tallyvane::reports {
namespace {

const char* const kCJK = "truetype/droid/DroidSansFallbackFull.ttf";
const char* const kHangul = "truetype/nanum/NanumGothic.ttf";

// The general list: faces for the scripts Noto Sans lacks, the CJK faces
// early (they are the ones most names need), symbols last.
const std::vector<std::string> kGeneralList = {
    "truetype/noto/NotoSansHebrew-Regular.ttf",    kCJK,
    kHangul,
    "truetype/noto/NotoSansArabic-Regular.ttf",    "truetype/noto/NotoSansArmenian-Regular.ttf",
    "truetype/noto/NotoSansGeorgian-Regular.ttf",  "truetype/noto/NotoSansDevanagari-Regular.ttf",
    "truetype/noto/NotoSansBengali-Regular.ttf",   "truetype/noto/NotoSansGurmukhi-Regular.ttf",
    "truetype/noto/NotoSansGujarati-Regular.ttf",  "truetype/noto/NotoSansOriya-Regular.ttf",
    "truetype/noto/NotoSansTamil-Regular.ttf",     "truetype/noto/NotoSansTelugu-Regular.ttf",
    "truetype/noto/NotoSansKannada-Regular.ttf",   "truetype/noto/NotoSansMalayalam-Regular.ttf",
    "truetype/noto/NotoSansSinhala-Regular.ttf",   "truetype/noto/NotoSansThai-Regular.ttf",
    "truetype/noto/NotoSansLao-Regular.ttf",       "truetype/noto/NotoSansMyanmar-Regular.ttf",
    "truetype/noto/NotoSansKhmer-Regular.ttf",     "truetype/noto/NotoSerifTibetan-Regular.ttf",
    "truetype/noto/NotoSansEthiopic-Regular.ttf",  "truetype/noto/NotoSansSymbols-Regular.ttf",
    "truetype/noto/NotoSansSymbols2-Regular.ttf",  "truetype/noto/NotoSansMath-Regular.ttf",
    "truetype/dejavu/DejaVuSans.ttf",
};

// Takes the list by value and appends the general list, so the Korean list names the CJK and
// Hangul files twice; candidate keys on the file name, so a repeat reuses the same entry.
std::vector<std::string> withGeneral(std::vector<std::string> first) {
  first.insert(first.end(), kGeneralList.begin(), kGeneralList.end());
  return first;
}

bool within(int32_t r, int32_t lo, int32_t hi) { return r >= lo && r <= hi; }

}  // namespace

std::span<const uint8_t> embeddedRegularBytes() {
  return {tallyvane_noto_sans_regular, static_cast<size_t>(tallyvane_noto_sans_regular_size)};
}

std::span<const uint8_t> embeddedBoldBytes() {
  return {tallyvane_noto_sans_bold, static_cast<size_t>(tallyvane_noto_sans_bold_size)};
}

const base::Result<embeddedMetrics>& embeddedFonts() {
  // The static local runs the lambda once under C++ rules; an error from either face is stored and
  // returned to every caller.
  static const base::Result<embeddedMetrics> parsed = []() -> base::Result<embeddedMetrics> {
    auto regular = parseFontMetrics(memorySource(embeddedRegularBytes()), 0);
    if (!regular) return std::unexpected(regular.error());
    auto bold = parseFontMetrics(memorySource(embeddedBoldBytes()), 0);
    if (!bold) return std::unexpected(bold.error());
    return embeddedMetrics{std::make_shared<const fontMetrics>(std::move(*regular)),
                           std::make_shared<const fontMetrics>(std::move(*bold))};
  }();
  return parsed;
}

std::function<std::filesystem::path()> systemFontDir = [] { return std::filesystem::path("/usr/share/fonts"); };

const std::vector<std::string>& fallbackFonts(flavor f) {
  // Indexed by the flavor value, so the order must stay general, Japanese, Korean.
  static const std::array<std::vector<std::string>, 3> lists = {
      kGeneralList,
      withGeneral({kCJK}),
      withGeneral({kHangul, kCJK}),
  };
  return lists[f];
}

flavor flavorOf(std::string_view text) {
  // The first character in one of the kana or hangul ranges decides; Han characters alone never
  // do, so Chinese text stays general.
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = base::DecodeRune(text, i);
    i += n;
    const auto c = static_cast<int32_t>(r);
    if (within(c, 0x3040, 0x30FF) || within(c, 0x31F0, 0x31FF) || within(c, 0xFF66, 0xFF9F)) return kJapanese;
    if (within(c, 0xAC00, 0xD7AF) || within(c, 0x1100, 0x11FF) || within(c, 0x3130, 0x318F)) return kKorean;
  }
  return kGeneral;
}

bool drawable(int32_t r) {
  // Only the basic plane from 0x20 up counts, minus the controls, surrogates, private use and
  // noncharacter ranges inside it.
  if (r < 0x20 || r > 0xFFFF) return false;
  return !(within(r, 0x7F, 0x9F) || within(r, 0xD800, 0xDFFF) || within(r, 0xE000, 0xF8FF) ||
           within(r, 0xFDD0, 0xFDEF) || r == 0xFFFE || r == 0xFFFF);
}

int fontSet::resolve(int32_t r, flavor f, bool bold) {
  // Undrawable characters return before the cache, so they are never stored.
  if (!drawable(r)) return -1;
  // Embedded hits return before the cache, which is keyed by flavour and character only, not by
  // bold.
  if (bold && fonts[1].metrics->covers(r)) return 1;
  if (fonts[0].metrics->covers(r)) return 0;
  auto& cache = resolved[f];
  // A miss is cached as -1 too, so a character no file covers is searched once per flavour.
  if (auto it = cache.find(r); it != cache.end()) return it->second;
  int answer = -1;
  for (const std::string& file : fallbackFonts(f)) {
    candidateFont& c = candidate(file);
    if (!c.metrics || c.bad || !c.metrics->covers(r)) continue;
    // id 0 is the embedded regular face's index, so here it means not loaded yet; a failed load
    // moves on to the next file.
    if (c.id == 0 && !load(c)) continue;
    answer = c.id;
    break;
  }
  cache[r] = answer;
  return answer;
}

int fontSet::width(int face, int32_t r) const {
  // A face of -1 from resolve lands here and gives width 0.
  if (face < 0 || static_cast<size_t>(face) >= fonts.size()) return 0;
  return fonts[static_cast<size_t>(face)].metrics->width(r);
}

candidateFont& fontSet::candidate(const std::string& file) {
  // try_emplace creates the entry once; later calls return it as stored, so a file that failed to
  // open or parse is not retried within this set.
  auto [it, fresh] = candidates.try_emplace(file);
  candidateFont& c = it->second;
  if (!fresh) return c;
  c.file = file;
  // With no fonts folder the entry keeps null metrics and resolve skips it.
  if (dir.empty()) return c;
  auto opened = platform::OpenRegular(dir / file);
  if (!opened) return c;
  auto metrics = parseFontMetrics(fileSource(std::move(*opened)), 0);
  if (metrics) c.metrics = std::make_shared<const fontMetrics>(std::move(*metrics));
  return c;
}

bool fontSet::load(candidateFont& c) {
  // Returning without marking bad leaves the file free for a later document, and it means any
  // error seen below was raised by this load.
  if (!pdf->Ok()) return false;
  auto data = extractFont(dir / c.file, 0);
  if (!data) {
    c.bad = true;
    return false;
  }
  // Named after the index the face will take, so the first fallback is fallback2 and names never
  // repeat within a set.
  const std::string family = fmt::format("fallback{}", fonts.size());
  try {
    pdf->AddFontFromBytes(family, "", *data);
    // Selecting the new family inside the try lets a face the writer cannot use fail here, where
    // the failure is caught.
    pdf->SetFont(family, "", 10);
  } catch (...) {
    pdf->SetError(base::Error("PDF writer: font could not be registered"));
  }
  if (!pdf->Ok()) {
    c.bad = true;
    // The error is cleared so the report goes on with the next file; bad keeps this file from
    // being tried again.
    pdf->ClearError();
    return false;
  }
  // fonts.size() before the push is the new face's index.
  c.id = static_cast<int>(fonts.size());
  fonts.push_back(loadedFont{family, "", c.metrics});
  fallbacksUsed.push_back(c.file);
  return true;
}

base::Result<fontSet> newFontSet(PdfDocument& pdf) {
  const auto& embedded = embeddedFonts();
  if (!embedded) return base::Fail(base::Error::Wrap("embedded report font", embedded.error()));
  pdf.AddFontFromBytes("noto", "", embeddedRegularBytes());
  pdf.AddFontFromBytes("noto", "B", embeddedBoldBytes());
  if (!pdf.Ok()) return base::Fail(*pdf.Err());
  fontSet set;
  set.pdf = &pdf;
  set.fonts = {loadedFont{"noto", "", embedded->regular}, loadedFont{"noto", "B", embedded->bold}};
  // An empty function gives an empty folder, which limits drawing to the embedded faces.
  set.dir = systemFontDir ? systemFontDir() : std::filesystem::path();
  // Otherwise the placeholder keeps its default '?'.
  if (embedded->regular->covers(0xFFFD) && embedded->bold->covers(0xFFFD)) set.placeholder = 0xFFFD;
  return set;
}

}  // namespace tallyvane::reports
