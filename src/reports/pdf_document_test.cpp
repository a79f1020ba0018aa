/*
 * Tests PdfDocument end to end by writing real documents, saving them into a temporary directory
 * and reading them back with the poppler tools (pdfinfo, pdffonts, pdftotext, pdfimages). The
 * cases cover page size, metadata, outlines, font subsetting, faces shared across threads, the
 * first-error-kept rule, clearing errors, PNG placement, escaping of awkward metadata, and a
 * writer whose drawing libraries cannot be loaded. The helpers output and registerNoto hold the
 * steps most tests share. addLanguage's refusals of input it cannot parse are checked separately.
 */
#include "reports/pdf_document.h"

#include <gtest/gtest.h>

#include <thread>

#include "reports/output.h"

#include "reports/font_set.h"
#include "reports/pdf_test_support.h"

namespace tallyvane::reports {
namespace {

using namespace testsupport;
using tallyvane::testing::TempDir;

// Runs Output into a string and reports a failed Status without stopping the test, so the caller
// still gets whatever was written.
std::string output(PdfDocument& pdf) {
  std::string out;
  auto st = pdf.Output(StringSink(out));
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}

// Registers regular under the empty style and bold under "B", the two names the tests later pass
// to SetFont.
void registerNoto(PdfDocument& pdf) {
  pdf.AddFontFromBytes("noto", "", embeddedRegularBytes());
  pdf.AddFontFromBytes("noto", "B", embeddedBoldBytes());
}

TEST(PdfDocument, WritesA4PagesWithSubsetFontsMetadataAndLanguage) {
  TempDir dir;
  PdfDocument pdf;
  registerNoto(pdf);
  pdf.AddPage();
  pdf.SetFont("noto", "", 12);
  pdf.Text(15, 30, "First line");
  pdf.SetFont("noto", "B", 12);
  pdf.SetTextGrey(70);
  // Non-ASCII text in the bold face checks that Unicode survives subsetting and can be extracted
  // again.
  pdf.Text(15, 40, "Bold Ünïcödé line");
  // The outline points at height 35 mm of page one, between the two lines of text.
  pdf.AddOutline("Section one", 35);
  pdf.SetDrawGrey(0);
  pdf.SetLineWidth(0.3);
  pdf.Line(15, 45, 195, 45);
  pdf.SetFillGrey(190);
  pdf.Rect(15, 50, 20, 10, true, true);
  pdf.AddPage();
  pdf.SetFont("noto", "", 9);
  pdf.Text(15, 30, "Second page");
  pdf.AddOutline("Section two", 25);
  pdf.SetMetadata({.title = "Report: Job",
                   .subject = "PASSED: all good",
                   .author = "Dana",
                   .creator = "Tallyvane 1.2.3",
                   .keywords = "Studio; Report ID abc",
                   .language = "en",
                   .created = "2026-05-01T10:20:30+02:00",
                   .modified = "2026-05-01T10:20:30+02:00"});
  std::string data = output(pdf);
  ASSERT_TRUE(data.starts_with("%PDF-"));
  savePdf(dir / "a.pdf", data);

  std::string info = poppler("pdfinfo", dir / "a.pdf");
  EXPECT_EQ(infoField(info, "Pages"), "2");
  // 210 x 297 mm at 72 points per 25.4 mm gives 595.276 x 841.89 points, so the page size shows
  // that millimetres are converted to points.
  EXPECT_EQ(infoField(info, "Page size"), "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(infoField(info, "Title"), "Report: Job");
  EXPECT_EQ(infoField(info, "Subject"), "PASSED: all good");
  EXPECT_EQ(infoField(info, "Author"), "Dana");
  EXPECT_EQ(infoField(info, "Creator"), "Tallyvane 1.2.3");
  EXPECT_EQ(infoField(info, "Keywords"), "Studio; Report ID abc");
  // Only the year is looked for, because pdfinfo prints the date in its own format rather than the
  // one given in the metadata.
  EXPECT_NE(infoField(info, "CreationDate").find("2026"), std::string::npos) << info;

  std::string fonts = poppler("pdffonts", dir / "a.pdf");
  // The faces must be listed as embedded subsets, not as references to fonts installed on the
  // reading machine.
  EXPECT_TRUE(embeddedSubset(fonts, "NotoSans-Regular")) << fonts;
  EXPECT_TRUE(embeddedSubset(fonts, "NotoSans-Bold")) << fonts;

  std::string text = poppler("pdftotext", dir / "a.pdf");
  // The two lines of page one must come out in drawing order with a line break between them, even
  // though their texts are drawn when the page ends.
  EXPECT_NE(text.find("First line\nBold Ünïcödé line"), std::string::npos) << text;
  EXPECT_NE(text.find("Second page"), std::string::npos) << text;

  // The language sits in the catalogue of the last update.
  EXPECT_NE(data.find("<< /Lang (en)\n   /Type /Catalog", data.rfind("%%EOF", data.size() - 7)), std::string::npos)
      << data.substr(data.size() - 400);
  // Outline titles appear in the file as literal strings, in the order they were added.
  EXPECT_NE(data.find("(Section one)"), std::string::npos);
  EXPECT_LT(data.find("(Section one)"), data.find("(Section two)"));
}

// Every report of a long-running program would otherwise leave a copy of
// its fonts in cairo's cache.
TEST(PdfDocument, DocumentsShareTheFontsTheyLoad) {
  // Returns the PDF, or the error message in its place, so a failure shows up in the later
  // ASSERT's output.
  auto write = [](std::string_view text) {
    PdfDocument pdf;
    registerNoto(pdf);
    pdf.AddPage();
    pdf.SetFont("noto", "", 11);
    pdf.Text(15, 30, text);
    pdf.SetFont("noto", "B", 14);
    pdf.Text(15, 40, text);
    std::string out;
    auto st = pdf.Output(StringSink(out));
    return st ? out : st.error().Message();
  };
  TempDir dir;
  ASSERT_TRUE(write("first").starts_with("%PDF-"));
  // The count is taken after the first document, when the regular and bold faces have already been
  // made.
  const size_t loaded = sharedFontFaces();
  EXPECT_GE(loaded, 2u);
  std::vector<std::string> out(8);
  std::vector<std::thread> threads;
  // Eight documents are written at once, each on its own thread with its own PdfDocument, from the
  // same font bytes.
  for (size_t i = 0; i < out.size(); ++i) {
    threads.emplace_back([&, i] { out[i] = write("Card " + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  // An unchanged count shows that none of the eight documents made a face of its own.
  EXPECT_EQ(sharedFontFaces(), loaded);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(out[i].starts_with("%PDF-")) << out[i];
    std::filesystem::path file = dir / ("card" + std::to_string(i) + ".pdf");
    savePdf(file, out[i]);
    std::string text = poppler("pdftotext", file);
    EXPECT_NE(text.find("Card " + std::to_string(i)), std::string::npos) << text;
  }
}

TEST(PdfDocument, TheFirstErrorIsKeptAndNothingIsWritten) {
  PdfDocument pdf;
  registerNoto(pdf);
  pdf.AddPage();
  // An unknown family fails with the family and style in the message, separated by a space.
  pdf.SetFont("missing", "B", 10);
  ASSERT_FALSE(pdf.Ok());
  EXPECT_EQ(pdf.Err()->Message(), "undefined font: missing B");
  pdf.RegisterImage("logo", std::vector<uint8_t>{1, 2, 3});  // ignored: an error is held
  EXPECT_EQ(pdf.Err()->Message(), "undefined font: missing B");
  std::string out;
  auto st = pdf.Output(StringSink(out));
  // Output returns the held error and writes nothing to the sink.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "undefined font: missing B");
  EXPECT_TRUE(out.empty());
}

TEST(PdfDocument, AClearedErrorLetsTheDocumentGoOn) {
  TempDir dir;
  PdfDocument pdf;
  registerNoto(pdf);
  pdf.AddPage();
  // The message puts family and style around a space, so an empty style leaves "broken " before
  // the colon.
  pdf.AddFontFromBytes("broken", "", std::vector<uint8_t>(100, 7));
  EXPECT_EQ(pdf.Err()->Message(), "font broken : not a usable TrueType font");
  pdf.ClearError();
  // Only the start of a PNG signature, so the bytes cannot be decoded.
  pdf.RegisterImage("logo", std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
  EXPECT_EQ(pdf.Err()->Message(), "image logo: not a readable PNG");
  pdf.ClearError();
  // Text before any SetFont is an error, not a silent no-op.
  pdf.Text(10, 10, "no font yet");
  EXPECT_EQ(pdf.Err()->Message(), "PDF writer: text drawn without a font");
  pdf.ClearError();
  pdf.SetFont("noto", "", 10);
  // A lone 0xFF byte is never valid UTF-8, so Text refuses it.
  pdf.Text(10, 10, std::string("bad \xff byte"));
  EXPECT_EQ(pdf.Err()->Message(), "PDF writer: text is not valid UTF-8");
  pdf.ClearError();
  pdf.PlaceImage("nothing", 0, 0, 1, 1);
  EXPECT_EQ(pdf.Err()->Message(), "undefined image: nothing");
  pdf.ClearError();
  // Every earlier error was cleared, so this text still reaches the page and the document.
  pdf.Text(10, 20, "still written");
  std::string data = output(pdf);
  savePdf(dir / "b.pdf", data);
  EXPECT_NE(poppler("pdftotext", dir / "b.pdf").find("still written"), std::string::npos);
}

TEST(PdfDocument, PlacesARegisteredPNG) {
  const std::vector<uint8_t> png = solidPNG(2, 1, 0);
  TempDir dir;
  PdfDocument pdf;
  pdf.AddPage();
  pdf.RegisterImage("studio-logo", png);
  ASSERT_TRUE(pdf.Ok()) << pdf.Err()->Message();
  pdf.PlaceImage("studio-logo", 15, 20, 42, 21);
  std::string data = output(pdf);
  savePdf(dir / "c.pdf", data);
  std::string images = poppler("pdfimages", dir / "c.pdf", {"-list"});
  // pdfimages lists the image at 2 by 1 pixels, its own size rather than anything derived from the
  // 42 x 21 mm placement.
  EXPECT_NE(images.find("image       2     1"), std::string::npos) << images;
}

TEST(PdfDocument, MetadataFromForeignNamesNeverFailsTheDocument) {
  TempDir dir;
  PdfDocument pdf;
  registerNoto(pdf);
  pdf.AddPage();
  pdf.SetFont("noto", "", 10);
  pdf.Text(10, 10, "x");
  // Unbalanced parentheses and a backslash in an outline title must not break the string syntax of
  // the file.
  pdf.AddOutline("Files (1) \\ (a) ) (", 20);
  // The explicit length 27 keeps the NUL and "hidden" inside the title, which a C string would cut
  // off.
  pdf.SetMetadata({.title = std::string("Card \xff (A) \\ ) ( end\0hidden", 27), .author = "日本"});
  std::string data = output(pdf);
  savePdf(dir / "m.pdf", data);
  std::string info = poppler("pdfinfo", dir / "m.pdf");
  // The invalid byte comes back as U+FFFD, the NUL is dropped, and parentheses and backslash come
  // through as written.
  EXPECT_EQ(infoField(info, "Title"), "Card \uFFFD (A) \\ ) ( endhidden") << info;
  EXPECT_EQ(infoField(info, "Author"), "日本");
}

// cairo and FreeType are opened on first use; without them every call is
// refused with the reason, the reason cannot be cleared, and nothing is
// written.
TEST(PdfDocument, WithoutItsLibrariesEveryCallFailsWithTheReason) {
  // Each case swaps the drawing plugin for one that cannot be loaded, for the body of this loop
  // only.
  for (const auto& c : unloadableCases()) {
    SCOPED_TRACE(c.plugin);
    ScopedDrawingPlugin plugin(c.plugin);
    const std::string want = "PDF writer: cannot load the drawing libraries: " + c.reason;
    PdfDocument pdf;
    // The error is already held straight after construction, before any call is made.
    ASSERT_FALSE(pdf.Ok());
    EXPECT_EQ(pdf.Err()->Message(), want);
    registerNoto(pdf);
    pdf.AddPage();
    pdf.SetFont("noto", "", 10);
    pdf.SetLineCap(LineCap::kRound);
    pdf.SetLineJoin(LineJoin::kRound);
    pdf.Text(10, 10, "x");
    pdf.Line(0, 0, 1, 1);
    pdf.Rect(0, 0, 1, 1, true, true);
    pdf.AddOutline("x", 1);
    pdf.RegisterImage("logo", std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
    pdf.PlaceImage("logo", 0, 0, 1, 1);
    // ClearError leaves this error in place: the reason comes back at once.
    pdf.ClearError();
    ASSERT_FALSE(pdf.Ok());
    EXPECT_EQ(pdf.Err()->Message(), want);
    std::string out;
    auto st = pdf.Output(StringSink(out));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), want);
    EXPECT_TRUE(out.empty());
    // A second Output fails as well, so the held error outlives the first refusal.
    EXPECT_FALSE(pdf.Output(StringSink(out)));
  }
  // The libraries come back once the names are the real ones again.
  PdfDocument pdf;
  EXPECT_TRUE(pdf.Ok());
}

// Refuses input with no trailer to chain to, a language containing ")" that would end the PDF
// string early, and an empty language.
TEST(AddLanguage, RefusesWhatItCannotRead) {
  EXPECT_FALSE(addLanguage("%PDF-1.5\nno trailer here", "en"));
  EXPECT_FALSE(addLanguage("whatever", "en) /JS (x"));
  EXPECT_FALSE(addLanguage("whatever", ""));
}

}  // namespace
}  // namespace tallyvane::reports
