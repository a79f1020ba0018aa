// The faces one PDF report draws with: Noto Sans Regular and Bold carried in
// the program's data, and, for characters neither holds, fonts installed on
// this computer, chosen per character from fixed lists that depend on
// whether the text is Japanese, Korean or neither. A fallback face is
// registered with the PDF writer the first time it is the first of its list
// to cover a character; every choice is cached per flavour and character.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "reports/pdf_document.h"
#include "reports/truetype.h"

namespace tallyvane::reports {

enum flavor : int { kGeneral = 0, kJapanese = 1, kKorean = 2 };

// The embedded faces' bytes, as the build took them from the font package.
std::span<const uint8_t> embeddedRegularBytes();
std::span<const uint8_t> embeddedBoldBytes();

struct embeddedMetrics {
  std::shared_ptr<const fontMetrics> regular, bold;
};
// Parsed once per process; a failure is kept and returned every time.
[[nodiscard]] const base::Result<embeddedMetrics>& embeddedFonts();

// The folder the fallback lists are looked up in; empty: embedded faces only.
// Replaceable for tests.
extern std::function<std::filesystem::path()> systemFontDir;

// The fallback file names of one flavour, relative to the fonts folder.
const std::vector<std::string>& fallbackFonts(flavor f);

flavor flavorOf(std::string_view text);
bool drawable(int32_t r);

struct loadedFont {
  std::string family;
  std::string style;  // "" regular, "B" bold
  std::shared_ptr<const fontMetrics> metrics;
};

struct candidateFont {
  std::string file;
  std::shared_ptr<const fontMetrics> metrics;  // null: not openable or not readable
  int id = 0;                                  // index among the faces once loaded
  bool bad = false;
};

class fontSet {
 public:
  // Index of the face that draws r, or -1; may register a fallback face.
  int resolve(int32_t r, flavor f, bool bold);
  // Advance of r in thousandths of an em from face `face`; 0 when absent.
  int width(int face, int32_t r) const;

  PdfDocument* pdf = nullptr;
  std::vector<loadedFont> fonts;
  std::filesystem::path dir;
  std::map<std::string, candidateFont> candidates;
  std::array<std::unordered_map<int32_t, int>, 3> resolved;
  int32_t placeholder = '?';
  std::vector<std::string> fallbacksUsed;

 private:
  candidateFont& candidate(const std::string& file);
  bool load(candidateFont& c);
};

[[nodiscard]] base::Result<fontSet> newFontSet(PdfDocument& pdf);

}  // namespace tallyvane::reports
