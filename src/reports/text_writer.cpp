/*
 * Renders a Report as plain text with CRLF line ends. WriteText prints the title and verdict, then
 * sections in a fixed order (Job, Totals, optional Details, Sources, Destinations and Notes, and
 * always Problems, Files and Scope), each through a textOut that writes to a bufferedSink over the
 * caller's Sink. Text taken from the report passes through shown() before it is written.
 * Underlines and label padding are measured in decoded characters by runes(). The status WriteText
 * returns is that of the final Flush, because the line writes return nothing.
 */
#include <utf8proc.h>

#include <fmt/format.h>

#include "base/format.h"
#include "reports/copy_report.h"
#include "reports/writers.h"

namespace tallyvane::reports {
namespace {

// Counts characters rather than bytes, advancing by the length DecodeRune reports, so an underline
// matches the heading's length in characters. For example, "Résumé" is 8 bytes but 6 runes.
size_t runes(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += base::DecodeRune(s, i).second;
  return n;
}

// Text from cards and users as one safe line, as the command line prints
// names: one holding a line break or line separator, another control
// character, a bidirectional override or bytes that are not UTF-8 is shown
// quoted and escaped, so it can neither start a line of its own nor turn
// the rest of the line around.
std::string shown(std::string_view s) { return base::PrintableName(s); }

// Escapes each item with shown() and puts `sep` between the items; an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : std::string(sep)) + shown(item);
  return out;
}

// Line writer over a bufferedSink: every line ends in CRLF, and since the line calls return
// nothing, write errors are learned only from Flush.
class textOut {
 public:
  explicit textOut(const Sink& sink) : out_(sink) {}

  void line(std::string_view text) {
    out_.Write(text);
    out_.Write("\r\n");
  }
  // Writes a blank line, the heading, then a dash underline with one dash per character of the
  // heading.
  void section(std::string_view heading) {
    line("");
    line(heading);
    line(std::string(runes(heading), '-'));
  }
  // The width is measured on the escaped labels, since escaping can lengthen them. Each label is
  // padded after its colon to that width so the values line up. For example, "Job" and "Started"
  // give width 7, so "Job:" gets four padding spaces plus the separating one.
  void labelRows(const std::vector<Field>& rows) {
    size_t width = 0;
    for (const auto& f : rows) width = std::max(width, runes(shown(f.Label)));
    for (const auto& f : rows) {
      std::string label = shown(f.Label);
      line("  " + label + ":" + std::string(width - runes(label), ' ') + " " + shown(f.Value));
    }
  }
  base::Status Flush() { return out_.Flush(); }

 private:
  bufferedSink out_;
};

void writeDestinations(textOut& t, const Report& r) {
  t.section("Destinations");
  for (const auto& d : r.Destinations) {
    t.line(fmt::format("  {}  [{}]", shown(d.Root), d.Passed ? "PASSED" : "FAILED"));
    t.line(fmt::format("    Copied {}, already there {}, verified {}, failed {}",
                       formatCount(d.Copied), formatCount(d.AlreadyThere),
                       formatCount(d.Verified), formatCount(d.Failed)));
    t.line("    ASC MHL: " + d.mhlSummary());
    for (const auto& g : d.MHLGenerations) t.line("      written: " + shown(g));
    for (const auto& e : d.MHLNotWritten) t.line("      " + shown(mhlNotWrittenShort(e)));
    t.line("    Read-back: " + shown(d.ReadBack));
  }
}

void writeProblems(textOut& t, const Report& r) {
  t.section(problemsHeading(r));
  if (r.Problems.empty()) t.line("  No problems were found.");
  int n = 0;
  for (const auto& p : r.Problems) {
    // Problems are numbered from 1. Any severity other than a warning prints as FAILED, and a
    // problem without a path is shown as "(the job)".
    t.line(fmt::format("  {}. {}{}", ++n, p.Severity == kSeverityWarning ? "WARNING: " : "FAILED: ",
                       p.Path.empty() ? std::string("(the job)") : shown(p.Path)));
    if (!p.Destination.empty()) t.line("     Destination: " + shown(p.Destination));
    t.line("     " + shown(p.Problem));
  }
}

void writeFiles(textOut& t, const Report& r) {
  t.section("Files (" + formatCount(static_cast<int64_t>(r.Files.size())) + ")");
  if (!r.FileListNote.empty()) t.line("  " + shown(r.FileListNote));
  if (r.Files.empty()) t.line("  No files.");
  int n = 0;
  for (const auto& f : r.Files) {
    t.line(fmt::format("  {}. {}", ++n, shown(f.Path)));
    // The size is printed only when the entry has one.
    t.line("     " + statusWord(f.Status) + (f.Size ? "  " + formatBytes(*f.Size) : ""));
    for (const auto& h : f.Hashes) t.line("     " + shown(h.Algorithm) + ": " + shown(h.Value));
  }
}

}  // namespace

// Joins the tool and the title. If either is empty, their trimmed join is used; if the title
// already starts with the tool, the title is used alone. Otherwise the title's first character is
// lowercased when its second character is lowercase: tool "T" with "Verified copy report" gives "T
// verified copy report", while "MHL check" keeps its capitals.
std::string textTitle(std::string_view tool, std::string_view title) {
  if (tool.empty() || title.empty()) {
    return std::string(base::TrimSpace(std::string(tool) + " " + std::string(title)));
  }
  if (title.starts_with(tool)) return std::string(title);
  std::string out = std::string(tool) + " ";
  auto [first, n1] = base::DecodeRune(title, 0);
  // A one-character title has no second character and is kept as it is.
  if (n1 < title.size()) {
    auto second = base::DecodeRune(title, n1).first;
    if (utf8proc_islower(static_cast<utf8proc_int32_t>(second))) {
      base::AppendRune(out, static_cast<char32_t>(
                                utf8proc_tolower(static_cast<utf8proc_int32_t>(first))));
      return out + std::string(title.substr(n1));
    }
  }
  return out + std::string(title);
}

base::Status WriteText(const Sink& sink, const Report& r) {
  textOut t(sink);
  // The title is escaped before it is measured, so the '=' underline matches the printed text.
  std::string title = shown(textTitle(r.Job.Tool, r.Title));
  t.line(title);
  t.line(std::string(runes(title), '='));
  if (!r.Job.StudioName.empty()) t.line("Studio: " + shown(r.Job.StudioName));
  if (!r.Subtitle.empty()) t.line(shown(r.Subtitle));
  t.line("");
  t.line(shown(r.Verdict.Word) + ": " + shown(r.Verdict.Headline));
  for (const auto& d : r.Verdict.Details) t.line("  - " + shown(d));
  t.section("Job");
  t.labelRows(r.jobRows());
  t.section("Totals");
  t.labelRows(r.totalRows());
  if (!r.Fields.empty()) {
    t.section("Details");
    t.labelRows(r.Fields);
  }
  if (!r.Sources.empty()) {
    t.section("Sources");
    for (const auto& s : r.Sources) {
      t.line("  " + shown(s.Path));
      if (!s.Folder.empty()) t.line("    Copied as: " + shown(s.Folder));
      if (!s.Continued.empty()) t.line("    Continued an earlier copy on: " + joined(s.Continued, ", "));
    }
  }
  // Destinations is printed only when there are any, whereas Problems, Files and Scope are always
  // printed.
  if (!r.Destinations.empty()) writeDestinations(t, r);
  writeProblems(t, r);
  if (!r.Notes.empty()) {
    t.section("Notes");
    for (const auto& n : r.Notes) t.line("  - " + shown(n));
  }
  writeFiles(t, r);
  t.section("Scope");
  t.line("  " + shown(r.Scope));
  return t.Flush();
}

}  // namespace tallyvane::reports
