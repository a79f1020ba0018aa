/*
 * Tests flavour detection, the drawable ranges, the shape of the fallback lists and how
 * fontSet::resolve orders faces, caches answers and registers system fonts. scopedFontDir swaps
 * the global systemFontDir for one test and restores it on destruction, so the other tests see the
 * default folder. Two tests need real font files under that default folder: one asserts the CJK
 * fallback exists there and the other copies the Hebrew face from it.
 */
#include "reports/font_set.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing.h"
#include "reports/font_test_support.h"

namespace tallyvane::reports {
namespace {

namespace fs = std::filesystem;
using tallyvane::testing::TempDir;

// Points the fallback lists at `dir` for the life of the object.
class scopedFontDir {
 public:
  // Keeps the previous function so the destructor can put it back, even when an ASSERT leaves the
  // test early.
  explicit scopedFontDir(fs::path dir) : old_(systemFontDir) {
    systemFontDir = [dir] { return dir; };
  }
  ~scopedFontDir() { systemFontDir = old_; }

 private:
  std::function<fs::path()> old_;
};

// Fallback names include subfolders, which must exist before the copy.
void copyFile(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to);
}

const char* const kDroid = "truetype/droid/DroidSansFallbackFull.ttf";
const char* const kHebrew = "truetype/noto/NotoSansHebrew-Regular.ttf";
const char* const kNanum = "truetype/nanum/NanumGothic.ttf";
const char* const kArabic = "truetype/noto/NotoSansArabic-Regular.ttf";

TEST(FlavorOf, FirstKanaOrHangulDecides) {
  struct flavorCase {
    std::string text;
    flavor want;
  };
  // Mixed text shows that only the first kana or hangul character counts; each range edge is
  // checked with one character.
  const std::vector<flavorCase> cases = {
      {"A001C002.mov", kGeneral},
      {"中文名字", kGeneral},  // Han alone
      {"日本のファイル", kJapanese},
      {"한국어", kKorean},
      {"カ한", kJapanese},
      {"한カ", kKorean},
      {"\uFF66", kJapanese},
      {"\uFF9F", kJapanese},
      {"\u31F0", kJapanese},
      {"\u1100", kKorean},
      {"\u3130", kKorean},
      {"\u318F", kKorean},
      {"\xE3\x81", kGeneral},  // a cut sequence counts as U+FFFD
      {"", kGeneral},
  };
  for (const auto& c : cases) EXPECT_EQ(flavorOf(c.text), c.want) << c.text;
}

TEST(Drawable, ControlsPrivateUseNoncharactersAndAstralPlanesAreNot) {
  // The true cases are ordinary characters or values just outside an excluded range; the false
  // cases are the range edges themselves and values above the basic plane.
  for (int32_t r : {0x20, 0x41, 0x7E, 0xA0, 0x4E2D, 0xD7FF, 0xF900, 0xFDCF, 0xFDF0, 0xFFFD}) {
    EXPECT_TRUE(drawable(r)) << std::hex << r;
  }
  for (int32_t r : {-1, 0, 0x1F, 0x7F, 0x9F, 0xD800, 0xDFFF, 0xE000, 0xF8FF, 0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF, 0x10000,
                    0x1F600}) {
    EXPECT_FALSE(drawable(r)) << std::hex << r;
  }
}

TEST(FallbackFonts, JapaneseAndKoreanListsPutTheCJKFaceFirst) {
  const auto& general = fallbackFonts(kGeneral);
  ASSERT_EQ(fallbackFonts(kJapanese).size(), general.size() + 1);
  ASSERT_EQ(fallbackFonts(kKorean).size(), general.size() + 2);
  EXPECT_EQ(fallbackFonts(kJapanese).front(), kDroid);
  EXPECT_EQ(fallbackFonts(kKorean)[0], kNanum);
  EXPECT_EQ(fallbackFonts(kKorean)[1], kDroid);
  EXPECT_TRUE(std::equal(general.begin(), general.end(), fallbackFonts(kJapanese).begin() + 1));
  for (const auto& name : general) EXPECT_TRUE(name.ends_with(".ttf")) << name;
}

TEST(NewFontSet, RegistersTheEmbeddedFacesWithAReplacementPlaceholder) {
  PdfDocument pdf;
  auto set = newFontSet(pdf);
  ASSERT_TRUE(set) << set.error().Message();
  ASSERT_EQ(set->fonts.size(), 2u);
  EXPECT_EQ(set->fonts[0].family, "noto");
  EXPECT_EQ(set->fonts[0].style, "");
  EXPECT_EQ(set->fonts[1].style, "B");
  EXPECT_EQ(set->placeholder, 0xFFFD);
  pdf.SetFont("noto", "B", 12);
  EXPECT_TRUE(pdf.Ok());
}

TEST(Resolve, WithoutAFontsFolderOnlyTheEmbeddedFacesDraw) {
  // An empty path makes candidate return before opening anything.
  scopedFontDir none{fs::path()};
  PdfDocument pdf;
  auto set = newFontSet(pdf);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->resolve('A', kGeneral, false), 0);
  EXPECT_EQ(set->resolve('A', kGeneral, true), 1);
  EXPECT_EQ(set->resolve(0x0416, kGeneral, true), 1);  // Cyrillic
  EXPECT_EQ(set->resolve(0x4E2D, kGeneral, false), -1);
  // The miss is stored, so asking for this character again would not walk the list.
  EXPECT_EQ(set->resolved[kGeneral].at(0x4E2D), -1);
  for (int32_t r : {0x07, 0x85, 0xE000, 0x1F600}) EXPECT_EQ(set->resolve(r, kGeneral, false), -1) << r;
  // Entries may exist for the files tried, but none can have metrics.
  EXPECT_TRUE(set->candidates.empty() || set->candidates.begin()->second.metrics == nullptr);
  EXPECT_EQ(set->fonts.size(), 2u);
}

TEST(Resolve, UndrawableCharactersNeverTouchAFont) {
  PdfDocument pdf;
  auto set = newFontSet(pdf);
  ASSERT_TRUE(set);
  for (int32_t r : {0x1F600, 0x0A, 0x7F, 0x9F, 0xF000}) EXPECT_EQ(set->resolve(r, kGeneral, false), -1);
  // Undrawable characters return before candidate or the cache is touched.
  EXPECT_TRUE(set->candidates.empty());
  EXPECT_TRUE(set->resolved[kGeneral].empty());
}

TEST(Resolve, BoldFallsBackToTheRegularFaceBeforeAnySystemFont) {
  PdfDocument pdf;
  auto set = newFontSet(pdf);
  ASSERT_TRUE(set);
  // A bold face covering only 'A' shows the order: bold first, then regular, with no system file
  // opened for 'B'.
  fontMetrics bold;
  bold.set('A', 600);
  set->fonts[1].metrics = std::make_shared<const fontMetrics>(bold);
  EXPECT_EQ(set->resolve('A', kGeneral, true), 1);
  EXPECT_EQ(set->resolve('B', kGeneral, true), 0);
  EXPECT_TRUE(set->candidates.empty());
}

TEST(Resolve, SystemFacesAreRegisteredOnFirstUseAndNumberedFromTwo) {
  // Uses the real default folder; this test sets no scopedFontDir.
  ASSERT_TRUE(fs::exists(systemFontDir() / kDroid)) << "install fonts-droid-fallback";
  PdfDocument pdf;
  auto set = newFontSet(pdf);
  ASSERT_TRUE(set);
  // Indices 0 and 1 are the embedded faces, so the first fallback is 2 and its family is named
  // after that index.
  EXPECT_EQ(set->resolve(0x4E2D, kGeneral, false), 2);  // Han
  EXPECT_EQ(set->fonts[2].family, "fallback2");
  EXPECT_EQ(set->fonts[2].style, "");
  // Fallbacks are registered in the regular style only, so a bold request still gets a regular
  // face.
  EXPECT_EQ(set->resolve(0x05D0, kGeneral, true), 3);  // Hebrew, bold asked
  EXPECT_EQ(set->fonts[3].family, "fallback3");
  // The Japanese list starts with the same file, already loaded, so its id is reused.
  EXPECT_EQ(set->resolve(0x65E5, kJapanese, false), 2);  // the same file, loaded once
  EXPECT_EQ(set->resolve(0xD55C, kGeneral, false), 4);  // hangul: the general list's Korean face
  // The Korean list puts the Hangul file first, and it covers this Han character too, so no new
  // face is added.
  EXPECT_EQ(set->resolve(0x4E2D, kKorean, false), 4);   // Han in a Korean name: the Korean face first
  EXPECT_EQ(set->fonts.size(), 5u);
  EXPECT_EQ(set->fallbacksUsed, (std::vector<std::string>{kDroid, kHebrew, kNanum}));
  EXPECT_GT(set->width(2, 0x4E2D), 0);
  // A value above the basic plane is expected to read zero width from this face.
  EXPECT_EQ(set->width(2, 'A' + 0x10000), 0);
  EXPECT_TRUE(pdf.Ok());
}

TEST(Resolve, AFaceTheWriterRefusesIsMarkedBadAndTheNextFileServes) {
  TempDir dir;
  // Our reader accepts this face (it covers U+05D0) but it has no real
  // outlines, so the PDF writer refuses it.
  using namespace testsupport;
  bytes cmap = cmapTable({{3, 1, cmap4Subtable({{0x05D0, 0x05D0, static_cast<uint16_t>(1 - 0x05D0), 0}})}});
  bytes fake = fontFile(minimalTables(1000, {500, 500}, cmap));
  fs::create_directories((dir / kHebrew).parent_path());
  tallyvane::testing::WriteText(dir / kHebrew, std::string(fake.begin(), fake.end()));
  // A real face under a later name in the general list, so it serves once the refused file is
  // skipped.
  copyFile(systemFontDir() / kHebrew, dir / kArabic);  // a real face under a later name
  scopedFontDir fake_dir{dir.path()};

  PdfDocument pdf;
  auto set = newFontSet(pdf);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->resolve(0x05D0, kGeneral, false), 2);
  // Marked bad, the file is skipped for every later character.
  EXPECT_TRUE(set->candidates.at(kHebrew).bad);
  // Files absent from the temporary folder get an entry with null metrics.
  EXPECT_EQ(set->candidates.at(kDroid).metrics, nullptr);  // not there
  EXPECT_EQ(set->fallbacksUsed, (std::vector<std::string>{kArabic}));
  // The refused face took no index, so the copy still becomes fallback2.
  EXPECT_EQ(set->fonts[2].family, "fallback2");
  EXPECT_TRUE(pdf.Ok());
  // Only the two Hebrew files are in the folder, so this Han character finds no face.
  EXPECT_EQ(set->resolve(0x4E2D, kGeneral, false), -1);
}

TEST(Resolve, NoFaceIsLoadedWhileTheWriterHoldsAnError) {
  PdfDocument pdf;
  auto set = newFontSet(pdf);
  ASSERT_TRUE(set);
  // An error already on the writer stops load before extractFont runs.
  pdf.SetError(base::Error("earlier failure"));
  EXPECT_EQ(set->resolve(0x4E2D, kGeneral, false), -1);
  // load returned without marking the file bad, unlike a refusal by the writer.
  EXPECT_FALSE(set->candidates.at(kDroid).bad);  // may be tried by a later PDF
  // The earlier error is neither cleared nor replaced.
  EXPECT_EQ(pdf.Err()->Message(), "earlier failure");
}

}  // namespace
}  // namespace tallyvane::reports
