/*
 * Tests for the PDF report, built from synthetic hash listings and written through WritePDF into a
 * string. The PdfReport fixture saves each PDF in a temporary directory and reads it back with the
 * poppler tools (pdfinfo, pdftotext, pdftohtml, pdfimages) to check metadata, outline order, page
 * counts, footers, escaped names and where words land. The PdfLayout fixture drives a pdfWriter
 * directly over a one-file listing, so single layout steps (verdict box, footer, text breaking,
 * the row-number column) can be checked in millimetres. prepareStudioLogo is tested for how it
 * fits a logo, which inputs it refuses, and, by decoding its output with cairo, whether
 * transparency is flattened to white.
 */
#include "reports/pdf_report.h"

#include <cairo.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>


#include "reports/pdf_styles.h"
#include "reports/pdf_test_support.h"
#include "reports/pdf_writer.h"
#include "reports/verification_report.h"
#include "reports/writers.h"

namespace tallyvane::reports {
namespace {

using namespace testsupport;
using tallyvane::testing::TempDir;

base::SysTime at(int64_t unix_seconds) { return base::SysTime(std::chrono::seconds(unix_seconds)); }

// Fixed metadata that the checks below match word for word. For example, the PDF title becomes
// "Checksum report: Day 12 A001", and the keywords begin with the studio, project and client. The
// job finishes 100 seconds after it starts, in a zone two hours ahead.
Details someDetails() {
  Details d;
  d.JobName = "Day 12 A001";
  d.Project = "Feature";
  d.Client = "Client Co";
  d.StudioName = "North Light Post";
  d.Location = Location{"CEST", std::chrono::hours(2)};
  d.StartedAt = at(1777629600);
  d.CompletedAt = at(1777629700);
  return d;
}

// A listing of `n` files, each with a SHA-256 and an XXH3 digest.
Report listing(size_t n, Details d = someDetails()) {
  std::vector<HashRow> rows;
  for (size_t i = 0; i < n; ++i) {
    // The index goes into the name, so every row pair belongs to its own file: i = 0 gives
    // A001C1000, and i = 4999 gives A001C5999.
    const std::string path = "/media/card/DCIM/100/A001C" + std::to_string(1000 + i) + "_240501_R1AB.mov";
    // The SHA-256 digest is 64 copies of one hex digit, picked by i % 16. So file 0 gets 64 '0's,
    // which the one-page test looks for, and file 17 gets 64 '1's.
    rows.push_back({path, "sha256", std::string(64, "0123456789abcdef"[i % 16]), 1000});
    rows.push_back({path, "xxh3", std::string(16, 'e'), 1000});
  }
  // This uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
  // return void.
  auto r = FromHashList(rows, d);
  EXPECT_TRUE(r) << r.error().Message();
  return *r;
}

// The writer's failure is recorded as a test failure, and the string is returned either way.
std::string pdfOf(const Report& r) {
  std::string out;
  auto st = WritePDF(StringSink(out), r);
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}

class PdfReport : public ::testing::Test {
 protected:
  // Writes the report's PDF and returns its path.
  std::filesystem::path write(const Report& r, const std::string& name = "r.pdf") {
    // The name parameter lets one test keep several PDFs side by side in the same directory.
    savePdf(dir_ / name, pdfOf(r));
    return dir_ / name;
  }
  std::string pageText(const std::filesystem::path& p, int page) {
    // Passing the same number to -f and -l limits pdftotext to that single page.
    return poppler("pdftotext", p, {"-f", std::to_string(page), "-l", std::to_string(page)});
  }
  TempDir dir_;
};

TEST_F(PdfReport, OnePageListingWithItsMetadataAndOutline) {
  Report r = listing(1);
  auto p = write(r);
  std::string info = poppler("pdfinfo", p);
  EXPECT_EQ(infoField(info, "Pages"), "1");
  // 595.276 × 841.89 points is 210 × 297 mm at 72 points per inch, which is A4 portrait.
  EXPECT_EQ(infoField(info, "Page size"), "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(infoField(info, "Title"), "Checksum report: Day 12 A001");
  EXPECT_EQ(infoField(info, "Subject"), r.Verdict.Word + ": " + r.Verdict.Headline);
  EXPECT_EQ(infoField(info, "Author"), "Tallyvane");
  EXPECT_EQ(infoField(info, "Creator"), "Tallyvane 1.0.0");
  EXPECT_EQ(infoField(info, "Keywords"),
            "North Light Post; Feature; Client Co; Report ID " + r.Job.ID + "; " + r.Verdict.Word);

  std::string text = poppler("pdftotext", p);
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
  // Both the page and the file are counted in the singular when there is one of each.
  EXPECT_NE(text.find("End of report. 1 page, 1 file listed."), std::string::npos) << text;
  EXPECT_NE(text.find("listed"), std::string::npos);
  // pdftotext gives the three spaces between checksums as one.
  EXPECT_NE(text.find("SHA-256 " + std::string(64, '0') + " XXH3 " + std::string(16, 'e')), std::string::npos)
      << text;

  std::string outline = poppler("pdftohtml", p, {"-stdout", "-xml", "-i", "-q"});
  std::vector<std::string> want = {"Job", "Totals", "Details", problemsHeading(r), "Files (1)",
                                   "What this report proves"};
  // The Details entry appears in the outline only when the report has detail fields.
  if (r.Fields.empty()) want.erase(want.begin() + 2);
  // Each search starts where the last title was found, so the titles must appear in this order.
  // The first search starts at <outline>, so matching page text earlier in the XML is not counted.
  size_t from = outline.find("<outline>");
  ASSERT_NE(from, std::string::npos) << outline;
  for (const auto& title : want) {
    size_t found = outline.find(">" + title + "</item>", from);
    ASSERT_NE(found, std::string::npos) << title << "\n" << outline.substr(outline.find("<outline>"));
    from = found;
  }
}

// When an operator is set, the Author field carries the operator's name instead of the program
// name. It does so even with an empty job name.
TEST_F(PdfReport, AuthorIsTheOperatorWhenOneIsSet) {
  Details d = someDetails();
  d.Operator = "Dana Scully";
  d.JobName = "";
  auto p = write(listing(1, d));
  std::string info = poppler("pdfinfo", p);
  EXPECT_EQ(infoField(info, "Author"), "Dana Scully");
}

TEST_F(PdfReport, ManyFilesSpanPagesWithFooterAndTableHeaderOnEach) {
  // 5,000 two-checksum rows are enough to force more than 50 pages.
  Report r = listing(5000);
  auto p = write(r);
  const int pages = std::stoi(infoField(poppler("pdfinfo", p), "Pages"));
  ASSERT_GT(pages, 50);
  const std::string end = poppler("pdftotext", p);
  // formatCount adds thousands separators, the same way the file count reads "5,000".
  EXPECT_NE(end.find("End of report. " + formatCount(pages) + " pages, 5,000 files listed."), std::string::npos);
  // Each sampled page, from the second up to the one before last, must repeat the page count, the
  // continued heading, the table header and the footer.
  for (int page : {2, 3, pages / 2, pages - 1}) {
    std::string t = pageText(p, page);
    EXPECT_NE(t.find(fmt::format("Page {} of {}", page, pages)), std::string::npos) << page;
    EXPECT_NE(t.find("Files (5,000), continued"), std::string::npos) << page;
    EXPECT_NE(t.find("File and checksums"), std::string::npos) << page;
    EXPECT_NE(t.find("Report ID"), std::string::npos) << page;  // the footer
  }
}

TEST_F(PdfReport, UndrawableAndShapedNamesAreNamedInBullets) {
  Report r = listing(3);
  // Both emoji names are counted as undrawable, hence "2 names". The Hebrew name is drawn with an
  // installed font and gets the script bullet instead.
  r.Files[0].Path = "/media/card/\U0001F600 smile.mov";
  r.Files[1].Path = "/media/card/\U0001F3AC clap.mov";
  r.Files[2].Path = "/media/card/\u05E9\u05DC\u05D5\u05DD.mov";
  // This copy shows that writing the PDF leaves the report's own notes unchanged; the bullets
  // exist only in the PDF.
  const auto notes = r.Notes;
  auto p = write(r);
  std::string text = poppler("pdftotext", p, {"-nopgbrk"});
  // pdftotext joins wrapped lines with a line feed.
  for (char& c : text) c = c == '\n' ? ' ' : c;
  EXPECT_NE(text.find("2 names in this PDF contain characters that no available font can draw; they are shown as "
                      "\uFFFD. The text and JSON reports hold the exact names."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Names in right-to-left or Indic scripts are drawn letter by letter in stored order"),
            std::string::npos);
  EXPECT_NE(text.find("drawn with fonts installed on this computer (NotoSansHebrew-Regular.ttf)."),
            std::string::npos)
      << text;
  EXPECT_EQ(r.Notes, notes);
}

TEST_F(PdfReport, NamesThatAreNotUTF8AreDrawnEscapedWithTheirProblem) {
  // Bytes 0xFF and 0xFE can never appear in UTF-8, so both names are invalid.
  std::vector<HashRow> rows = {{std::string("/media/card/a\xff.mov"), "sha256", std::string(64, 'a'), 1},
                               {std::string("/media/card/a\xfe.mov"), "sha256", std::string(64, 'b'), 1}};
  auto r = FromHashList(rows, someDetails());
  ASSERT_TRUE(r) << r.error().Message();
  auto p = write(*r);
  std::string text = poppler("pdftotext", p, {"-nopgbrk"});
  EXPECT_NE(text.find(R"("/media/card/a\xff.mov")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("/media/card/a\xfe.mov")"), std::string::npos) << text;
  EXPECT_NE(text.find("file name is not valid UTF-8"), std::string::npos) << text;
  // Invalid names are escaped rather than passed to the fonts. So neither the undrawable-name note
  // nor U+FFFD may appear.
  EXPECT_EQ(text.find("no available font can draw"), std::string::npos) << text;
  EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
}

TEST_F(PdfReport, NamesThatTurnAroundOrHideAPartAreDrawnEscapedAsInTheTextReport) {
  Report r = listing(3);
  // U+202E reverses the text that follows it. The control bytes and the line feed in the next two
  // names would hide or split part of the name.
  r.Files[0].Path = "/media/card/evil\u202Evom.exe";
  r.Files[1].Path = "/media/card/a\x01\x1b.mov";
  r.Files[2].Path = "/media/card/line\nbreak.mov";
  // The problem's destination also carries U+202E, so escaping must apply to problem lines as well
  // as to the files table.
  r.addProblem("/media/card/evil\u202Evom.exe", "/backup/\u202Eb", kSeverityWarning,
               "Something to look at.");
  auto p = write(r);
  std::string text = poppler("pdftotext", p, {"-nopgbrk"});
  for (std::string_view shown :
       {R"("/media/card/evil\u202evom.exe")", R"("/media/card/a\x01\x1b.mov")",
        R"("/media/card/line\nbreak.mov")", R"("/backup/\u202eb")"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  // Neither the raw reversing mark nor the control byte may survive into the extracted text.
  EXPECT_EQ(text.find("\u202E"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x01'), std::string::npos) << text;
}

TEST_F(PdfReport, CancelledCopyAndAttentionKindsWrite) {
  // Every outcome is given the same word, the same two problems, a failed row and a row without a
  // size. A problem with an empty source and destination is shown as "(the job)".
  for (auto outcome : {kCancelled, kAttention, kFailed, kPassed}) {
    Report r = listing(2);
    r.Verdict.Outcome = std::string(outcome);
    r.Verdict.Word = "WORD";
    r.addProblem("/media/card/x.mov", "/backup", kSeverityWarning, "Something to look at.");
    r.addProblem("", "", kSeverityFailure, "The job failed.");
    r.Files[0].Status = "failed";
    r.Files[1].Size.reset();
    // The outcome is part of the file name, so each pass writes its own PDF.
    auto p = write(r, std::string(outcome) + ".pdf");
    std::string text = poppler("pdftotext", p);
    EXPECT_NE(text.find("WARNING"), std::string::npos) << outcome;
    EXPECT_NE(text.find("(the job)"), std::string::npos) << outcome;
    EXPECT_NE(text.find("FAILED"), std::string::npos) << outcome;
  }
}

// A writer over a one-file listing, for the layout steps on their own.
class PdfLayout : public ::testing::Test {
 protected:
  // The font set is built first and kept in an optional, because the writer needs it and only
  // exists once it has been built. The writer points at the member r, so the report stays alive
  // for as long as the fixture does.
  void SetUp() override {
    auto made = newFontSet(pdf);
    ASSERT_TRUE(made);
    fonts.emplace(std::move(*made));
    w.emplace(pdf, *fonts);
    w->report = &r;
  }
  // Members are destroyed in reverse order, so w and fonts go before the document they were made
  // with.
  PdfDocument pdf;
  std::optional<fontSet> fonts;
  Report r = listing(1);
  std::optional<pdfWriter> w;
};

TEST_F(PdfLayout, VerdictBoxGrowsWithItsHeadline) {
  auto& w = *this->w;
  // Measuring lays the box out without drawing. content_bottom is set by hand because footerText
  // is not called here.
  w.measuring = true;
  w.content_bottom = 270;
  const double word = textStyle{26, true, 0}.lineH();
  r.Verdict.Headline = "Short";
  w.y = 40;
  w.verdictBox();
  // A one-line headline adds 30 mm. That is above the 27.84 mm (5 + 11.74 + 5 + 6.096) that the
  // three-line sum below would give for one line.
  EXPECT_DOUBLE_EQ(w.y, 70);
  r.Verdict.Headline = std::string(25, 'W') + " " + std::string(25, 'W') + " " + std::string(25, 'W');
  ASSERT_EQ(wrap(w.prepare(w.cells(kCellsText), r.Verdict.Headline, textStyle{13.5, true, 0}), w.spans(kSpansText), 149)
                .size(),
            3u);
  w.y = 40;
  w.verdictBox();
  // From 40.028444 − 10 − 18.288, the 26-point verdict word's line height works out to 11.740444
  // mm.
  EXPECT_NEAR(w.y - 40, 5 + word + 5 + 3 * 6.096, 1e-9);
  EXPECT_NEAR(w.y - 40, 40.028444, 1e-5);
}

TEST_F(PdfLayout, MeasuringAndDrawingAdvanceAlike) {
  auto& w = *this->w;
  // footerText sets content_bottom, as the next test shows. Both passes need it to know where a
  // page ends.
  w.footerText();
  const std::string long_text(400, 'x');
  double y[2];
  int pages[2];
  // The y and pages arrays are indexed by the bool: index 1 holds the measuring pass and index 0
  // the drawing pass. Both passes restart from page 0 with a fresh page.
  for (bool measuring : {true, false}) {
    w.measuring = measuring;
    w.page = 0;
    w.newPage();
    w.y = 250;  // near the bottom: the text breaks onto a second page
    w.text(long_text + " " + long_text, 15, 180, styles::kBody);
    y[measuring] = w.y;
    pages[measuring] = w.page;
  }
  EXPECT_DOUBLE_EQ(y[0], y[1]);
  EXPECT_EQ(pages[0], 2);
  EXPECT_EQ(pages[1], 2);
  // The document holds only the drawing pass's two pages, so the measuring pass created none.
  EXPECT_EQ(pdf.PageNo(), 2);  // only the drawing pass added pages
}

TEST_F(PdfLayout, FooterSetsTheContentBottom) {
  auto& w = *this->w;
  // With the project and client gone, the footer fits on one line.
  r.Job.Project.clear();
  r.Job.Client.clear();
  w.footerText();
  ASSERT_EQ(w.footer.size(), 1u);
  EXPECT_DOUBLE_EQ(w.content_bottom, 285 - styles::kFooter.lineH() - 3);
  r.Job.Name = std::string(300, 'n');
  w.footerText();
  EXPECT_GT(w.footer.size(), 1u);
  // Each extra footer line raises content_bottom by one footer line height. The 3 mm gap and the
  // 285 mm base stay fixed.
  EXPECT_DOUBLE_EQ(w.content_bottom, 285 - static_cast<double>(w.footer.size()) * styles::kFooter.lineH() - 3);
}

TEST(PrepareStudioLogo, FitsInto42By11AndRefusesWhatItCannotUse) {
  struct logoCase {
    int w, h;
    double mm_w, mm_h;
  };
  // Each logo is scaled to fit 42 × 11 mm with its aspect kept. 420 × 110 fills the box exactly.
  // 100 × 100 is limited by height, giving 11 × 11. 840 × 110 is limited by width, giving 42 ×
  // 42·110/840 = 5.5.
  for (auto c : {logoCase{420, 110, 42, 11}, logoCase{100, 100, 11, 11}, logoCase{840, 110, 42, 5.5}}) {
    auto logo = prepareStudioLogo(solidPNG(c.w, c.h, 0.2));
    ASSERT_TRUE(logo) << c.w;
    EXPECT_NEAR(logo->w, c.mm_w, 1e-9) << c.w;
    EXPECT_NEAR(logo->h, c.mm_h, 1e-9) << c.w;
    // A prepared logo is not yet registered with any PDF writer.
    EXPECT_FALSE(logo->registered);
  }
  EXPECT_FALSE(prepareStudioLogo({}));
  EXPECT_FALSE(prepareStudioLogo(solidPNG(8193, 1, 0)));
  // One byte past 2 << 20 = 2,097,152 bytes.
  EXPECT_FALSE(prepareStudioLogo(std::vector<uint8_t>((2 << 20) + 1, 0)));
  auto png = solidPNG(10, 10, 0);
  EXPECT_FALSE(prepareStudioLogo(std::vector<uint8_t>(png.begin(), png.begin() + 40)));  // cut
  // In a PNG, byte 16 is the high byte of the IHDR width, after the 8-byte signature and the
  // chunk's length and type. Setting it to 0x7F makes the width at least 0x7F000000.
  png[16] = 0x7F;  // width in the header no longer matches, and is far too large
  EXPECT_FALSE(prepareStudioLogo(png));
}

TEST(WritePDF, WithoutTheDrawingLibrariesFailsWithTheReasonAndWritesNothing) {
  Report r = listing(2);
  const auto logo = solidPNG(420, 110, 0.2);
  r.StudioLogoPNG = logo;
  for (const auto& c : unloadableCases()) {
    SCOPED_TRACE(c.plugin);
    // Each case loads an unusable drawing plugin for this scope only. Both logo preparation and
    // writing must then fail, and the sink must receive nothing.
    ScopedDrawingPlugin plugin(c.plugin);
    EXPECT_FALSE(prepareStudioLogo(logo));
    std::string out;
    auto st = WritePDF(StringSink(out), r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "PDF writer: cannot load the drawing libraries: " + c.reason);
    EXPECT_TRUE(out.empty());
  }
}

TEST(PrepareStudioLogo, TransparentPartsBecomeWhite) {
  auto logo = prepareStudioLogo(solidPNG(4, 4, 0, 0));  // fully transparent black
  ASSERT_TRUE(logo);
  struct reader {
    const std::vector<uint8_t>* data;
    // The offset of the next byte cairo will read from the prepared PNG.
    size_t at = 0;
  } in{&logo->data};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* c, unsigned char* out, unsigned int n) {
        auto* r = static_cast<reader*>(c);
        // A read that would run past the end of the data fails instead of copying.
        if (n > r->data->size() - r->at) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->data->data() + r->at, n, out);
        r->at += n;
        return CAIRO_STATUS_SUCCESS;
      },
      &in);
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  // The surface is flushed before its pixel memory is read directly.
  cairo_surface_flush(s);
  const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  // In cairo's premultiplied ARGB32 format, 0xFFFFFFFF is opaque white. A transparent pixel left
  // as it was would read 0.
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  cairo_surface_destroy(s);
}

TEST_F(PdfReport, StudioLogoIsPlacedOnce) {
  // 400 files run over several pages, yet the logo must be placed only on the first.
  Report r = listing(400);
  r.StudioLogoPNG = solidPNG(420, 110, 0.3);
  auto p = write(r);
  std::string images = poppler("pdfimages", p, {"-list"});
  EXPECT_NE(images.find("image     420   110"), std::string::npos) << images;
  // One placement on the first page only.
  size_t lines = 0;
  for (char c : images) lines += c == '\n';
  // pdfimages -list prints two header lines and then one line per image, so three line feeds mean
  // exactly one image.
  EXPECT_EQ(lines, 3u) << images;
}

TEST_F(PdfReport, ARowTallerThanAPageBreaksAcrossPages) {
  Report r = listing(2);
  std::string path = "/media";
  // 120 long folder segments make a single path whose wrapped row is taller than a page. The
  // failed status draws that row in its failure form.
  for (int i = 0; i < 120; ++i) path += "/folder" + std::to_string(i) + "_with_a_rather_long_name";
  r.Files[1].Path = path;
  r.Files[1].Status = "failed";
  auto p = write(r);
  const int pages = std::stoi(infoField(poppler("pdfinfo", p), "Pages"));
  EXPECT_GE(pages, 2);
}

// The words pdftotext finds on each page with their boxes in millimetres
// from the top-left corner.
struct placedWord {
  int page;
  std::string text;
  double x_min, y_min, x_max, y_max;
};
// Returns one entry for each word in the -bbox output, with its page and box.
std::vector<placedWord> wordsOf(const std::filesystem::path& p) {
  std::string html = poppler("pdftotext", p, {"-bbox"});
  std::vector<placedWord> words;
  int page = 0;
  // Points to millimetres: xMin="56.693" becomes 56.693 × 25.4 / 72 ≈ 20.0 mm.
  const double mm = 25.4 / 72;
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    // Each <page tag starts the next page, so the first word gets page 1.
    if (html.compare(at, 5, "<page") == 0) ++page;
    if (html.compare(at, 5, "<word") != 0) continue;
    placedWord w{page, "", 0, 0, 0, 0};
    auto num = [&](const char* key) {
      size_t k = html.find(key, at);
      // The number starts two characters past the key, skipping the =" in key="value".
      return std::stod(html.substr(k + std::strlen(key) + 2, 32));
    };
    w.x_min = num("xMin") * mm;
    w.y_min = num("yMin") * mm;
    w.x_max = num("xMax") * mm;
    w.y_max = num("yMax") * mm;
    // The word's text is whatever lies between the tag's > and the next <.
    size_t open = html.find('>', at) + 1;
    w.text = html.substr(open, html.find('<', open) - open);
    words.push_back(std::move(w));
  }
  return words;
}

TEST_F(PdfReport, AHeadlineTallerThanAPageIsCutWithDotsAndShownWholeInTheDetails) {
  Report r = listing(2);
  std::string headline;
  // 900 words w0 … w899 make a headline far taller than one page. LASTWORD marks the end, which
  // only the Details can show.
  for (int i = 0; i < 900; ++i) headline += fmt::format("w{} ", i);
  headline += "LASTWORD";
  r.Verdict.Headline = headline;
  auto p = write(r);
  const auto words = wordsOf(p);
  // The footer rule of a one-line footer lies at 285 - 2.469 - 1.2 mm.
  double rule = 0;
  for (const auto& w : words) {
    // The footer's "Report" word sits 1.2 mm below the rule, so its top gives the rule's position.
    if (w.page == 1 && w.text == "Report") rule = w.y_min - 1.2;
  }
  ASSERT_GT(rule, 270);
  bool dots = false, last = false;
  for (const auto& w : words) {
    // Only headline words are checked: a 'w' followed by a digit, so words like "with" are
    // skipped.
    if (w.text.starts_with("w") && std::isdigit(static_cast<unsigned char>(w.text[1]))) {
      EXPECT_LT(w.y_max, rule) << w.text << " on page " << w.page << " covers the footer";
    }
    dots = dots || w.text.find("\u2026") != std::string::npos;
    last = last || w.text == "LASTWORD";
  }
  EXPECT_TRUE(dots) << "the cut is visible";
  EXPECT_TRUE(last) << "the whole headline is in the Details";
  std::string text = poppler("pdftotext", p, {"-nopgbrk"});
  EXPECT_NE(text.find("Verdict"), std::string::npos);
}

TEST_F(PdfReport, RowNumbersStayClearOfFailureBarsAndInsideTheMargin) {
  // Five-digit row numbers sit next to failure bars in the last 20 rows, rows 11,981 to 12,000.
  Report r = listing(12000);
  for (size_t i = 11980; i < 12000; ++i) r.Files[i].Status = "failed";
  auto p = write(r);
  bool seen = false;
  for (const auto& w : wordsOf(p)) {
    if (w.text == "11,992") {
      seen = true;
      EXPECT_GT(w.x_min, 16.6) << "the failure bar ends at 16.4 mm";
    }
    if (w.text == "12,000") {
      EXPECT_GT(w.x_min, 16.6);
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(PdfLayout, TheWidestRowNumberMovesTheFileColumn) {
  auto& w = *this->w;
  for (int64_t n : {1, 999, 9999, 11992, 100000, 1000000}) {
    const double digits = w.width(formatCount(n), styles::kTable);
    // Every row number must start at least 0.9 mm past the failure bar's end at 16.4 mm, however
    // many digits it has.
    EXPECT_GE(w.numberRight(n) - digits, 16.4 + 0.9) << n;
    if (n < 1000) {
      // Below 1000, row numbers stay right-aligned at 24 mm.
      EXPECT_DOUBLE_EQ(w.numberRight(n), 24) << n;
    }
  }
}

TEST_F(PdfLayout, TheReportIDIsNeverBrokenInsideTheFooter) {
  auto& w = *this->w;
  // Job names of 60 to 198 characters move the footer's line breaks across the report ID.
  for (size_t len = 60; len < 200; len += 3) {
    r.Job.Name = std::string(len, 'n');
    r.Job.Project = "P";
    w.footerText();
    std::vector<std::string> lines;
    for (const auto& cells : w.footer) {
      std::string line;
      // Each cell holds one code point, so joining the cells rebuilds the line's text.
      for (const cell& c : cells) base::AppendRune(line, static_cast<char32_t>(c.r));
      lines.push_back(line);
    }
    bool whole = false;
    for (const auto& line : lines) whole = whole || line.find("Report ID " + r.Job.ID) != std::string::npos;
    EXPECT_TRUE(whole) << len << ": " << fmt::format("{}", fmt::join(lines, " | "));
    // The first line leaves room for the page text beside it.
    double first = 0;
    for (const cell& c : w.footer[0]) first += c.w;
    // "Page 9999 of 9999" beside the verdict word, in 7.5-point bold, is the widest page text the
    // first line must leave room for. The first line starts at the 15 mm margin and must end
    // before 195 mm minus that width.
    const double page_w = w.width(r.Verdict.Word + "  \u00B7  Page 9999 of 9999", textStyle{7.5, true, 0});
    EXPECT_LE(15 + first, 195 - page_w) << len;
  }
}

}  // namespace
}  // namespace tallyvane::reports
