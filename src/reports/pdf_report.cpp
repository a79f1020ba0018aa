/*
 * Lays out the whole PDF report with pdfWriter in two passes over the same layout code. The
 * measuring pass only advances positions and counts pages; the drawing pass then writes to
 * PdfDocument, using that count for "Page n of N". Before either pass, WritePDF scans every string
 * the report may draw to find names no font can draw and scripts that need shaping, builds the
 * footer lines that fix content_bottom, and decides whether the verdict headline has to be cut.
 * Page breaks all go through need(), which starts a page with its header and footer and repeats
 * the files header while files_table is set. Afterwards the two page counts must agree, and then
 * metadata is set and the document is written out.
 */
#include "reports/pdf_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/format.h"
#include "reports/copy_report.h"
#include "reports/pdf_styles.h"
#include "reports/pdf_writer.h"
#include "reports/writers.h"

namespace tallyvane::reports {
namespace {

// The footer's last line ends at 285 mm, 12 mm above the bottom of the page.
constexpr double kFooterEnd = 285;
// Five characters: two spaces, a middle dot and two spaces. footerText relies on this count when
// it steps over separators.
constexpr const char* kDot = "  \u00B7  ";

// Failed and cancelled outcomes are drawn as white on a black fill.
bool inverted(std::string_view outcome) { return outcome == kFailed || outcome == kCancelled; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// "2026-05-01 10:20" in the time's own zone.
std::string localMinute(const Time& t) {
  using namespace std::chrono;
  // Adds the stored offset before splitting into day and time of day, so the date and the clock
  // time are the local ones.
  const auto local = floor<seconds>(t.At) + t.Offset;
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count());
}

// Encodes the placeholder character as UTF-8 so it can be quoted in the note about undrawable
// names.
std::string placeholderText(int32_t r) {
  std::string s;
  base::AppendRune(s, static_cast<char32_t>(r));
  return s;
}

}  // namespace

// Passes every string the layout may draw to fn. scan sees only what is listed here, so a drawn
// string missing from this list is never checked against the fonts.
void eachString(const Report& r, const std::function<void(std::string_view)>& fn) {
  fn(r.Job.StudioName);
  fn(r.Title);
  fn(r.Subtitle);
  fn(r.Verdict.Headline);
  for (const auto& d : r.Verdict.Details) fn(d);
  for (const auto& row : r.jobRows()) fn(row.Value);
  for (const auto& f : r.Fields) {
    fn(f.Label);
    fn(f.Value);
  }
  for (const auto& s : r.Sources) {
    fn(s.Path);
    fn(s.Folder);
    for (const auto& c : s.Continued) fn(c);
  }
  for (const auto& d : r.Destinations) {
    fn(d.Root);
    fn(d.ReadBack);
    for (const auto& g : d.MHLGenerations) fn(g);
    for (const auto& n : d.MHLNotWritten) fn(n);
  }
  for (const auto& p : r.Problems) {
    fn(p.Path);
    fn(p.Destination);
    fn(p.Problem);
  }
  for (const auto& n : r.Notes) fn(n);
  for (const auto& f : r.Files) fn(f.Path);
  fn(r.FileListNote);
}

void pdfWriter::scan(std::string_view raw) {
  // Each distinct string is checked once, and undrawable is keyed by the raw string, not by its
  // quoted form.
  if (raw.empty() || undrawable.contains(std::string(raw))) return;
  // Strings that need quoting are checked in the quoted form base::Quote produces.
  std::string escaped = base::NeedsQuoting(raw) ? base::Quote(raw) : std::string();
  std::string_view s = escaped.empty() ? raw : escaped;
  const flavor fl = flavorOf(s);
  for (size_t i = 0; i < s.size();) {
    auto [decoded, n] = base::DecodeRune(s, i);
    i += n;
    const auto r = static_cast<int32_t>(decoded);
    // Printable ASCII is passed over without a font lookup.
    if (r >= 0x20 && r <= 0x7E) continue;
    if (needsShaping(r)) shaping = true;
    // The first character no font resolves marks the whole string as undrawable, and the rest of
    // the string is not examined.
    if (fonts->resolve(r, fl, false) == -1) {
      undrawable.emplace(raw);
      return;
    }
  }
}

void pdfWriter::footerText() {
  const Job& job = report->Job;
  std::vector<std::string> parts{job.Name};
  if (!job.Project.empty()) parts.push_back("Project: " + job.Project);
  if (!job.Client.empty()) parts.push_back("Client: " + job.Client);
  parts.push_back("Completed " + localMinute(job.CompletedAt) + " " + zoneName(job.CompletedAt));
  parts.push_back("Report ID " + job.ID);
  // The first line shares its row with the page text, whose widest form
  // (the measuring pass's 9999) is kept clear of it.
  const std::string page_text = report->Verdict.Word + kDot + "Page 9999 of 9999";
  // The footer's first line must stay 3 mm clear of the page text at its widest, "Page 9999 of
  // 9999", and is never wider than 146 mm.
  const double limit = std::min(146.0, 180 - width(page_text, textStyle{7.5, true, 0}) - 3);
  for (std::string& part : parts) {
    // A part that is not valid UTF-8 is replaced by its quoted form before the cells are prepared.
    if (!base::ValidUTF8(part)) part = base::Quote(part);
  }
  auto& cs = prepare(cells(kCellsText), join(parts, kDot), styles::kFooter);
  // A line breaks only between the parts, so that a part such as the
  // Report ID is never split; a part wider than a line by itself wraps.
  size_t at = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    // Counts characters as the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per
    // cell. "Client: Zoë" has 12 bytes but 11 characters.
    const size_t n = static_cast<size_t>(std::count_if(parts[p].begin(), parts[p].end(),
                                                       [](char c) { return (c & 0xC0) != 0x80; }));
    double w = 0;
    for (size_t i = at; i < at + n && i < cs.size(); ++i) w += cs[i].w;
    if (w <= limit) {
      // If the part fits on a line, breaks are cleared inside it, leaving only the one after its
      // last character.
      for (size_t i = at; i + 1 < at + n && i < cs.size(); ++i) cs[i].brk = false;
    }
    at += n + 5;  // the separator "  ·  " may break
  }
  footer.clear();
  for (const span& s : wrap(cs, spans(kSpansText), limit)) {
    footer.emplace_back(cs.begin() + static_cast<ptrdiff_t>(s.start), cs.begin() + static_cast<ptrdiff_t>(s.end));
  }
  // Content stops 3 mm above the first footer line, so a longer footer leaves less room for
  // content on every page.
  content_bottom = kFooterEnd - static_cast<double>(footer.size()) * styles::kFooter.lineH() - 3;
}

// Counts the page in both passes. Only the drawing pass adds a real page and resets the cached
// face and grey to the writer's starting values, and no page is added while an error is held.
void pdfWriter::newPage() {
  ++page;
  if (!measuring) {
    if (pdf->Ok()) pdf->AddPage();
    cur_face = -1;
    pdf->SetTextGrey(0);
    cur_grey = 0;
  }
  pageHeader();
  pageFooter();
  // Content starts 20 mm from the top, below the header rule at 16 mm.
  y = 20;
}

void pdfWriter::pageHeader() {
  const Report& r = *report;
  textAt(r.Job.Tool + kDot + r.Title, 15, 9, styles::kSmall);
  const std::string& word = r.Verdict.Word;
  const double bw = width(word, textStyle{9, true, 0}) + 6;
  int writing = 0;
  // Failed and cancelled get a filled badge with white writing, attention gets a grey fill, and
  // any other outcome gets an outline only.
  if (inverted(r.Verdict.Outcome)) {
    rect(195 - bw, 8, bw, 6, 0, -1, 0);
    writing = 255;
  } else if (r.Verdict.Outcome == kAttention) {
    rect(195 - bw, 8, bw, 6, 190, 0, 0.5);
  } else {
    rect(195 - bw, 8, bw, 6, -1, 0, 0.3);
  }
  textRight(word, 192, 8.968, textStyle{9, true, writing});
  line(0, 15, 16, 195, 16, 0.3);
}

void pdfWriter::pageFooter() {
  const double lh = styles::kFooter.lineH();
  const double top = kFooterEnd - static_cast<double>(footer.size()) * lh;
  line(0, 15, top - 1.2, 195, top - 1.2, 0.2);
  for (size_t i = 0; i < footer.size(); ++i) drawCells(footer[i], styles::kFooter, 15, top + static_cast<double>(i) * lh);
  // The measuring pass uses 9999 as the total so that room is kept for the widest form; the
  // drawing pass shows the measured count.
  const int total = measuring ? 9999 : pages_measured;
  textRight(fmt::format("{}{}Page {} of {}", report->Verdict.Word, kDot, page, total), 195, top,
            textStyle{7.5, true, 0});
}

void pdfWriter::need(double h) {
  // Returns when h still fits above content_bottom; otherwise starts a page, and inside the files
  // table repeats its header as well.
  if (y + h <= content_bottom) return;
  newPage();
  if (files_table) filesHeader(true);
}

void pdfWriter::text(std::string_view s, double x, double max_width, const textStyle& style) {
  auto& cs = prepare(cells(kCellsText), s, style);
  const double lh = style.lineH();
  // Each wrapped line asks need() for room separately, so long text can continue onto the next
  // page.
  for (const span& l : wrap(cs, spans(kSpansText), max_width)) {
    need(lh);
    drawCells(std::span<const cell>(cs).subspan(l.start, l.end - l.start), style, x, y);
    y += lh;
  }
}

void pdfWriter::heading(const std::string& title, double keep) {
  y += 4;
  // Moves to a new page unless the heading and `keep` millimetres of what follows fit, so a
  // heading never ends a page alone.
  need(keep + 2 + styles::kSectionHeading.lineH());
  // The outline points at the heading's top, before text() moves y down.
  if (!measuring) pdf->AddOutline(title, y);
  text(title, 15, 180, styles::kSectionHeading);
  line(0, 15, y + 0.4, 195, y + 0.4, 0.3);
  y += 2;
}

void pdfWriter::bullet(std::string_view s, const textStyle& style) {
  auto& cs = prepare(cells(kCellsText), s, style);
  const double lh = style.lineH();
  bool first = true;
  for (const span& l : wrap(cs, spans(kSpansText), 175)) {
    need(lh);
    // The bullet sign is drawn on the first line only, and every line is indented to 20 mm.
    if (first) textAt("\u2022", 16, y, style);
    first = false;
    drawCells(std::span<const cell>(cs).subspan(l.start, l.end - l.start), style, 20, y);
    y += lh;
  }
  y += 0.6;
}

void pdfWriter::verdictBox() {
  const Verdict& v = report->Verdict;
  const textStyle head{13.5, true, 0};
  auto& cs = prepare(cells(kCellsText), v.Headline, head);
  auto& lines = wrap(cs, spans(kSpansText), 149);
  const double word_h = textStyle{26, true, 0}.lineH();
  // The box must fit on one page: a longer headline keeps the lines that
  // fit, the last one ending in "…", and is shown whole in the Details.
  const size_t fit = maxHeadlineLines();
  // When the headline has too many lines, it keeps as many as fit; cells are dropped from the end
  // of the last kept line until an ellipsis fits within 149 mm, and the ellipsis is inserted
  // there.
  if (lines.size() > fit) {
    lines.resize(fit);
    span& last = lines.back();
    cell dots{0x2026, head.bold ? 1 : 0, width("\u2026", head), false};
    double w = 0;
    for (size_t i = last.start; i < last.end; ++i) w += cs[i].w;
    while (last.end > last.start && w + dots.w > 149) w -= cs[--last.end].w;
    cs.insert(cs.begin() + static_cast<ptrdiff_t>(last.end), dots);
    ++last.end;
  }
  // At least 30 mm tall. Otherwise 5 mm padding, the verdict word, 5 mm more and the headline
  // lines.
  const double h = std::max(30.0, 5 + word_h + 5 + static_cast<double>(lines.size()) * head.lineH());
  // maxHeadlineLines keeps h within one page, so the box moves to a new page whole rather than
  // splitting.
  need(h);
  const double top = y;
  int writing = 0;
  if (inverted(v.Outcome)) {
    rect(15, top, 180, h, 0, -1, 0);
    writing = 255;
  } else if (v.Outcome == kAttention) {
    rect(15, top, 180, h, 190, 0, 1.6);
  } else {
    rect(15, top, 180, h, -1, 0, 0.6);
  }
  emblem(writing, 20, top + (h - 16) * 0.5);
  textAt(v.Word, 41, top + 5, textStyle{26, true, writing});
  const textStyle head_ink{13.5, true, writing};
  for (size_t i = 0; i < lines.size(); ++i) {
    drawCells(std::span<const cell>(cs).subspan(lines[i].start, lines[i].end - lines[i].start), head_ink, 41,
              top + 5 + word_h + static_cast<double>(i) * head.lineH());
  }
  y = top + h;
}

size_t pdfWriter::maxHeadlineLines() const {
  const textStyle head{13.5, true, 0};
  // The room from the 20 mm page top down to content_bottom, less the verdict word and its 10 mm
  // of padding, divided by the headline's line height; never less than one line.
  const double room = content_bottom - 20 - (5 + textStyle{26, true, 0}.lineH() + 5);
  return std::max<size_t>(1, static_cast<size_t>(room / head.lineH()));
}

// Uses the same style, width and limit as verdictBox, and so predicts whether it will cut the
// headline. It needs content_bottom, so footerText must already have run.
bool pdfWriter::headlineCut() {
  const textStyle head{13.5, true, 0};
  auto& cs = prepare(cells(kCellsText), report->Verdict.Headline, head);
  return wrap(cs, spans(kSpansText), 149).size() > maxHeadlineLines();
}

// Only the drawing pass draws. Round caps and joins are set for the strokes and then reset to butt
// and miter, so that other lines keep square ends.
void pdfWriter::emblem(int grey, double x, double ey) {
  if (measuring) return;
  pdf->SetLineCap(LineCap::kRound);
  pdf->SetLineJoin(LineJoin::kRound);
  const std::string& outcome = report->Verdict.Outcome;
  if (outcome == kPassed) {
    line(grey, x + 1.5, ey + 8.5, x + 6, ey + 13.5, 2.4);
    line(grey, x + 6, ey + 13.5, x + 15, ey + 2.5, 2.4);
  } else if (inverted(outcome)) {
    line(grey, x + 2, ey + 2, x + 14, ey + 14, 2.6);
    line(grey, x + 14, ey + 2, x + 2, ey + 14, 2.6);
  } else if (outcome == kAttention) {
    line(grey, x + 8, ey + 1.5, x + 8, ey + 10, 2.8);
    // A 0.1 mm stroke with round caps and a 2.8 mm width draws the dot under the exclamation
    // stroke.
    line(grey, x + 8, ey + 14.2, x + 8, ey + 14.3, 2.8);
  } else {
    for (int i = 0; i < 3; ++i) line(grey, x + 2, ey + 3.5 + 4.5 * i, x + 14, ey + 3.5 + 4.5 * i, 1.6);
  }
  pdf->SetLineCap(LineCap::kButt);
  pdf->SetLineJoin(LineJoin::kMiter);
}

// Labels go at 15 mm and values at 63 mm, wrapped to 132 mm; the label is drawn beside the first
// value line only.
void pdfWriter::fieldsSection(const std::string& title, const std::vector<Field>& rows) {
  const double lh = styles::kBody.lineH();
  heading(title, lh);
  for (const Field& row : rows) {
    auto& label = prepare(cells(kCellsValue), row.Label, styles::kFieldLabel);
    auto& value = prepare(cells(kCellsText), row.Value, styles::kBody);
    bool first = true;
    for (const span& l : wrap(value, spans(kSpansText), 132)) {
      need(lh);
      if (first) drawCells(label, styles::kFieldLabel, 15, y);
      first = false;
      drawCells(std::span<const cell>(value).subspan(l.start, l.end - l.start), styles::kBody, 63, y);
      y += lh;
    }
    y += 0.4;
  }
}

void pdfWriter::sourcesSection() {
  heading("Sources", 2 * styles::kBody.lineH());
  for (const Source& s : report->Sources) {
    text(s.Path, 15, 180, styles::kBoldPath);
    if (!s.Folder.empty()) text("Copied as: " + s.Folder, 20, 175, styles::kSmall);
    if (!s.Continued.empty()) text("Continued an earlier copy on: " + join(s.Continued, ", "), 20, 175, styles::kSmall);
    y += 1;
  }
}

void pdfWriter::destinationsSection() {
  const double body_h = styles::kBody.lineH();
  heading("Destinations", 4 * body_h);
  // Sized for "FAILED" and used for both words, so every destination badge has the same width.
  const double bw = width("FAILED", styles::kTableBold) + 5;
  for (const Destination& d : report->Destinations) {
    y += 1;
    // Keeps the root and three body lines together on one page.
    need(textStyle{9, true, 0}.lineH() + 3 * body_h);
    const double top = y;
    const double box_h = styles::kTable.lineH() + 0.6;
    if (d.Passed) {
      rect(195 - bw, top, bw, box_h, -1, 0, 0.3);
      textRight("PASSED", 192.5, top + 0.3, styles::kTableBold);
    } else {
      rect(195 - bw, top, bw, box_h, 0, -1, 0);
      textRight("FAILED", 192.5, top + 0.3, textStyle{8, true, 255});
    }
    // The root's width is narrowed so that it stays clear of the badge.
    text(d.Root, 15, 180 - bw - 3, styles::kBoldPath);
    text(fmt::format("Copied {}{}Already there {}{}Verified {}{}Failed {}", formatCount(d.Copied), kDot,
                     formatCount(d.AlreadyThere), kDot, formatCount(d.Verified), kDot, formatCount(d.Failed)),
         20, 175, styles::kBody);
    text("ASC MHL: " + d.mhlSummary(), 20, 175, textStyle{9.5, !d.MHLNotWritten.empty(), 0});
    for (const auto& g : d.MHLGenerations) text(g, 25, 170, styles::kSmall);
    for (const auto& n : d.MHLNotWritten) text(mhlNotWrittenShort(n), 25, 170, textStyle{8.5, true, 0});
    text("Read-back: " + base::PrintableName(d.ReadBack), 20, 175, styles::kSmall);
    y += 1;
    line(190, 15, y, 195, y, 0.15);
  }
}

void pdfWriter::problemsSection() {
  const Report& r = *report;
  heading(problemsHeading(r), 2 * styles::kBody.lineH());
  if (r.Problems.empty()) {
    text("No problems were found.", 15, 180, styles::kBody);
    return;
  }
  // The width of "WARNING" sizes the badge for both words, so every problem's path starts at the
  // same x.
  const double bw = width("WARNING", styles::kTableBold);
  int number = 0;
  for (const Problem& p : r.Problems) {
    ++number;
    const bool warning = p.Severity == kSeverityWarning;
    y += 0.8;
    need(textStyle{9, true, 0}.lineH() + styles::kBody.lineH());
    const double top = y;
    textRight(fmt::format("{}.", number), 24.5, top, styles::kTableBold);
    if (warning) {
      rect(26, top + 0.2, bw + 4, styles::kTable.lineH(), -1, 0, 0.3);
    } else {
      rect(26, top + 0.2, bw + 4, styles::kTable.lineH(), 0, -1, 0);
    }
    textAt(warning ? "WARNING" : "FAILED", 28, top + 0.2, textStyle{8, true, warning ? 0 : 255});
    // A problem that has no path is about the whole job.
    text(p.Path.empty() ? "(the job)" : p.Path, 32 + bw, 163 - bw, styles::kBoldPath);
    if (!p.Destination.empty())
      text("Destination: " + base::PrintableName(p.Destination), 26, 169, styles::kSmall);
    text(p.Problem, 26, 169, styles::kBody);
    y += 0.6;
    line(190, 26, y, 195, y, 0.15);
  }
}

void pdfWriter::layout() {
  const Report& r = *report;
  // Reset because the previous pass may have ended inside the files table.
  files_table = false;
  newPage();
  studioHeader();
  text(r.Title, 15, 180, styles::kTitle);
  std::string subtitle = r.Subtitle;
  // Without a subtitle, one is built from the job name, project and client, joined by the dot
  // separator.
  if (subtitle.empty()) {
    subtitle = r.Job.Name;
    if (!r.Job.Project.empty()) subtitle += kDot + r.Job.Project;
    if (!r.Job.Client.empty()) subtitle += kDot + r.Job.Client;
  }
  text(subtitle, 15, 180, textStyle{11, false, 70});
  y += 3;
  verdictBox();
  y += 2;
  for (const auto& d : r.Verdict.Details) bullet(d, styles::kBody);
  // Adds a note counting the names that contain characters no font can draw, showing the
  // placeholder they appear as.
  if (const auto n = static_cast<int64_t>(undrawable.size()); n > 0) {
    bullet(fmt::format("{} in this PDF {} characters that no available font can draw; they are shown as {}. "
                       "The text and JSON reports hold the exact names.",
                       counted(n, "name", "names"), n == 1 ? "contains" : "contain",
                       placeholderText(fonts->placeholder)),
           textStyle{9.5, true, 0});
  }
  if (shaping) {
    bullet("Names in right-to-left or Indic scripts are drawn letter by letter in stored order, without joining or "
           "reordering. The text and JSON reports hold the exact names.",
           styles::kBody);
  }
  fieldsSection("Job", r.jobRows());
  fieldsSection("Totals", r.totalRows());
  // When verdictBox will cut the headline, the full verdict is added to the Details fields.
  if (headline_cut) {
    std::vector<Field> fields = r.Fields;
    fields.push_back({"Verdict", r.Verdict.Word + ": " + r.Verdict.Headline});
    fieldsSection("Details", fields);
  } else if (!r.Fields.empty()) {
    fieldsSection("Details", r.Fields);
  }
  if (!r.Sources.empty()) sourcesSection();
  if (!r.Destinations.empty()) destinationsSection();
  problemsSection();
  if (!notes.empty()) {
    heading("Notes", styles::kBody.lineH());
    for (const auto& n : notes) bullet(n, styles::kBody);
  }
  filesSection();
  heading("What this report proves", 2 * styles::kBody.lineH());
  text(r.Scope, 15, 180, styles::kBody);
  y += 4;
  need(styles::kSmall.lineH());
  // The page count comes from the measuring pass.
  text(fmt::format("End of report. {}, {}.", counted(pages_measured, "page", "pages"),
                   counted(static_cast<int64_t>(r.Files.size()), "file listed", "files listed")),
       15, 180, styles::kSmall);
}

base::Status WritePDF(const Sink& out, const Report& report) {
  PdfDocument pdf;
  // The font set registers its faces into this document; a failure there ends the report before
  // any layout.
  auto fonts = newFontSet(pdf);
  if (!fonts) return std::unexpected(fonts.error());
  // A logo that is too large or cannot be read is left out of the report without an error.
  std::optional<preparedLogo> logo = prepareStudioLogo(report.StudioLogoPNG);

  pdfWriter w(pdf, *fonts);
  w.report = &report;
  w.logo = logo ? &*logo : nullptr;
  // Order matters here: the scan fills undrawable and shaping before layout reads them, and
  // footerText sets content_bottom before headlineCut uses it.
  eachString(report, [&w](std::string_view s) { w.scan(s); });
  w.footerText();
  w.headline_cut = w.headlineCut();
  w.notes = report.Notes;
  if (!fonts->fallbacksUsed.empty()) {
    std::vector<std::string> names;
    // The note gives only the file names of the fallback fonts, not their full paths.
    for (const auto& f : fonts->fallbacksUsed) names.push_back(std::filesystem::path(f).filename().string());
    w.notes.push_back("Characters outside Latin, Greek and Cyrillic were drawn with fonts installed on this computer (" +
                      join(names, ", ") + ").");
  }

  w.measuring = true;
  w.layout();
  w.pages_measured = w.page;
  w.measuring = false;
  // The counters are reset so that the drawing pass numbers its pages from one and selects its
  // first face anew.
  w.page = 0;
  w.cur_face = -1;
  w.layout();
  // A document error held during drawing is returned before any page-count check.
  if (!pdf.Ok()) return base::Fail(*pdf.Err());
  // The passes must agree on the page count, or every "Page n of N" footer would state a wrong
  // total.
  if (w.page != w.pages_measured) {
    return base::Fail(
        fmt::format("report layout is inconsistent: {} pages measured, {} drawn", w.pages_measured, w.page));
  }

  const Job& job = report.Job;
  pdfMetadata meta;
  // The title joins the report title and the job name when there is a job name.
  meta.title = job.Name.empty() ? report.Title : report.Title + ": " + job.Name;
  meta.subject = report.Verdict.Word + ": " + report.Verdict.Headline;
  meta.author = job.Operator.empty() ? job.Tool : job.Operator;
  meta.creator = job.Tool + " " + job.ToolVersion;
  std::vector<std::string> keywords;
  // Empty values are left out of the keywords, and "Report ID" is added only when there is an ID.
  for (const std::string& k : {job.StudioName, job.Project, job.Client,
                               job.ID.empty() ? std::string() : "Report ID " + job.ID, report.Verdict.Word}) {
    if (!k.empty()) keywords.push_back(k);
  }
  meta.keywords = join(keywords, "; ");
  meta.language = "en";
  // Created and modified get the same value: the job's completion time with its own offset.
  meta.created = meta.modified = base::FormatRFC3339Offset(job.CompletedAt.At, job.CompletedAt.Offset, false);
  pdf.SetMetadata(std::move(meta));
  return pdf.Output(out);
}

}  // namespace tallyvane::reports
