/*
 * Tests pdfWriter against a real PdfDocument and the font set from newFontSet. They check how
 * texts become cells: the face, the width, the placeholder, escaping and break flags. They also
 * cover wrapping, the measuring flag and drawing mixed scripts as runs. Drawn results are checked
 * by writing the PDF into a temporary folder and reading it back with pdftotext and pdffonts.
 */
#include "reports/pdf_writer.h"

#include <gtest/gtest.h>

#include "reports/output.h"

#include "base/format.h"
#include "reports/pdf_test_support.h"

namespace tallyvane::reports {
namespace {

using namespace testsupport;
using tallyvane::testing::TempDir;

class PdfWriterTest : public ::testing::Test {
 protected:
  // The writer keeps pointers to pdf_ and *set_. The font set therefore lives in a unique_ptr
  // member that outlasts no test but lives as long as w_.
  void SetUp() override {
    auto set = newFontSet(pdf_);
    ASSERT_TRUE(set) << set.error().Message();
    set_ = std::make_unique<fontSet>(std::move(*set));
    w_ = std::make_unique<pdfWriter>(pdf_, *set_);
    pdf_.AddPage();
  }

  // Rebuilds each wrapped line from the cells' characters, so a replaced character shows as U+FFFD
  // and an escaped text shows escaped.
  std::vector<std::string> wrapped(std::string_view text, const textStyle& st, double max) {
    auto& cells = w_->prepare(w_->cells(kCellsText), text, st);
    std::vector<std::string> out;
    for (const span& s : wrap(cells, w_->spans(kSpansText), max)) {
      std::string line;
      for (size_t i = s.start; i < s.end; ++i) base::AppendRune(line, static_cast<char32_t>(cells[i].r));
      out.push_back(line);
    }
    return out;
  }

  // When poppler fails it returns "FAILED(...)" instead of text, so the find-based expectations
  // then fail with that message.
  std::string written() {
    std::string out;
    auto st = pdf_.Output(StringSink(out));
    EXPECT_TRUE(st) << st.error().Message();
    savePdf(dir_ / "w.pdf", out);
    return poppler("pdftotext", dir_ / "w.pdf");
  }

  TempDir dir_;
  PdfDocument pdf_;
  std::unique_ptr<fontSet> set_;
  std::unique_ptr<pdfWriter> w_;
  const textStyle body_{9.5, false, 0};
  const textStyle bold_{9, true, 0};
};

TEST_F(PdfWriterTest, PrepareMeasuresWithTheChosenFace) {
  auto& cells = w_->prepare(w_->cells(kCellsText), "AW", body_);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].font, 0);
  // Width is the face's width in font units × size / 1000 × millimetres per point (25.4 / 72 =
  // 0.3527…).
  EXPECT_DOUBLE_EQ(cells[1].w, set_->width(0, 'W') * 9.5 / 1000 * 0.3527777777777778);
  auto& b = w_->prepare(w_->cells(kCellsValue), "W", bold_);
  EXPECT_EQ(b[0].font, 1);
  EXPECT_DOUBLE_EQ(b[0].w, set_->width(1, 'W') * 9.0 / 1000 * 0.3527777777777778);
  // Preparing into kCellsValue cleared only that buffer.
  EXPECT_EQ(cells.size(), 2u);  // another buffer: the first text is intact
}

TEST_F(PdfWriterTest, UndrawableCharactersBecomeThePlaceholderOfTheStylesFace) {
  // Neither four-byte character is in any face, so resolve fails. Each becomes the placeholder in
  // face 1, because bold_ is bold.
  auto& cells = w_->prepare(w_->cells(kCellsText), "a\xF0\x9F\x98\x81\xF0\x9F\x98\x80", bold_);
  ASSERT_EQ(cells.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(cells[i].r, 0xFFFD);
    EXPECT_EQ(cells[i].font, 1);
    EXPECT_DOUBLE_EQ(cells[i].w, set_->width(1, 0xFFFD) * 9.0 / 1000 * 0.3527777777777778);
  }
  // Bytes that are not UTF-8 are no characters: the text is drawn escaped.
  auto& escaped = w_->prepare(w_->cells(kCellsText), "a\xff", bold_);
  std::string drawn;
  for (const cell& c : escaped) base::AppendRune(drawn, static_cast<char32_t>(c.r));
  // The non-UTF-8 byte makes NeedsQuoting true. The cells then hold the quoted form, with its
  // quotes and backslash.
  EXPECT_EQ(drawn, R"("a\xff")");
}

TEST_F(PdfWriterTest, BreakFlags) {
  struct breakCase {
    std::string text;
    std::string want;  // "^" where a line may end after the cell
  };
  const std::vector<breakCase> cases = {
      {"a/b\\c-d_e.f,g;h)i]j}k&l m", "_^_^_^_^_^_^_^_^_^_^_^_^_"},
      {"ab中c", "_^^_"},     // before and after an ideograph
      {"한글", "^^"},
      {"a\u3000b", "_^_"},   // ideographic space
      {"a \u0301b", "____"},  // the mark takes the break from the space before it
      {"-\u0301", "__"},
  };
  for (const auto& c : cases) {
    auto& cells = w_->prepare(w_->cells(kCellsText), c.text, body_);
    std::string got;
    for (const cell& cl : cells) got += cl.brk ? '^' : '_';
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// max is the wider part plus 0.5 mm, so each part fits alone but not both together, as the
// ASSERT_GT checks.
TEST_F(PdfWriterTest, LongPathBreaksAfterTheSlashNotInsideTheName) {
  const std::string prefix = "/Volumes/Card/Clip/", name = "A001C002R1AB240501";
  const textStyle st{8.5, false, 0};
  const double wp = w_->width(prefix, st), wn = w_->width(name, st);
  const double max = std::max(wp, wn) + 0.5;
  ASSERT_GT(wp + wn, max);
  EXPECT_EQ(wrapped(prefix + name, st, max), (std::vector<std::string>{prefix, name}));
  // Too narrow for the name: it is cut before the first character that does not fit.
  auto narrow = wrapped(prefix + name, st, wn - 0.5);
  ASSERT_EQ(narrow.size(), 3u);
  EXPECT_EQ(narrow[0], prefix);
  EXPECT_EQ(narrow[1] + narrow[2], name);
  EXPECT_EQ(narrow[2].size(), 1u);
}

// While measuring, textAt, rect and line return before setFont and setGrey. cur_face and cur_grey
// therefore keep their initial -1.
TEST_F(PdfWriterTest, MeasuringDrawsNothingButDrawingDoes) {
  w_->measuring = true;
  w_->textAt("Hidden words", 15, 20, body_);
  w_->rect(15, 30, 10, 10, 0, 0, 0.3);
  w_->line(0, 15, 50, 195, 50, 0.3);
  EXPECT_EQ(w_->cur_face, -1);
  EXPECT_EQ(w_->cur_grey, -1);
  w_->measuring = false;
  w_->textAt("Shown words", 15, 20, body_);
  w_->textRight("Right edge", 195, 30, bold_);
  std::string text = written();
  EXPECT_EQ(text.find("Hidden"), std::string::npos);
  EXPECT_NE(text.find("Shown words"), std::string::npos) << text;
  EXPECT_NE(text.find("Right edge"), std::string::npos) << text;
}

// Cell 5 is the first ideograph after "Card ". drawCells groups consecutive cells of one face into
// a run. Because the last run " done" is Latin, the selected face ends at 0.
TEST_F(PdfWriterTest, MixedScriptsDrawAsRunsInStoredOrder) {
  const std::string line = "Card 中文名字 and ファイル名 and 한국어 done";
  auto& cells = w_->prepare(w_->cells(kCellsText), line, body_);
  EXPECT_EQ(cells[0].font, 0);
  EXPECT_EQ(cells[5].font, 2);  // the CJK face, registered on first use
  w_->drawCells(cells, body_, 15, 40);
  EXPECT_EQ(w_->cur_face, 0);  // the last run is Latin again
  w_->textAt("Second line", 15, 50, body_);
  std::string text = written();
  EXPECT_NE(text.find(line), std::string::npos) << text;
  std::string fonts = poppler("pdffonts", dir_ / "w.pdf");
  EXPECT_TRUE(embeddedSubset(fonts, "DroidSansFallback")) << fonts;
  EXPECT_TRUE(embeddedSubset(fonts, "NotoSans-Regular")) << fonts;
}

// After "Latin", two faces are loaded. Preparing "中" adds a third, so setFont sees the count
// change and resets cur_face. It then selects face 0 again even though 0 was already current.
TEST_F(PdfWriterTest, SelectionIsForgottenWhenAFaceIsRegistered) {
  w_->textAt("Latin", 15, 20, body_);
  EXPECT_EQ(w_->cur_face, 0);
  EXPECT_EQ(w_->faces_at_select, 2u);
  w_->prepare(w_->cells(kCellsText), "中", body_);  // registers and selects the CJK face
  w_->setFont(0, body_.size);
  EXPECT_EQ(w_->faces_at_select, 3u);
  EXPECT_EQ(w_->cur_face, 0);
  EXPECT_TRUE(pdf_.Ok());
}

TEST_F(PdfWriterTest, WidthOfAOneLineText) {
  // An empty text prepares no cells, so the summed width is 0.
  EXPECT_DOUBLE_EQ(w_->width("", body_), 0);
  EXPECT_DOUBLE_EQ(w_->width("AW", body_), (set_->width(0, 'A') + set_->width(0, 'W')) * 9.5 / 1000 *
                                                0.3527777777777778);
}

}  // namespace
}  // namespace tallyvane::reports
