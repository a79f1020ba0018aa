/*
 * Writes a report as CSV for spreadsheets: a block of label/value rows, then destination, problem
 * and file sections, each after a blank line. Every cell passes through cellText, which quotes it,
 * doubles inner quotes, escapes names that are not UTF-8 and adds an apostrophe where a
 * spreadsheet would start a formula. csvOut joins cells with commas and ends each row with CRLF
 * through a buffered sink. WriteCSV calls the section writers in a fixed order and returns the
 * status of the final Flush.
 */
#include <initializer_list>

#include "base/format.h"
#include "reports/copy_report.h"
#include "reports/writers.h"

namespace tallyvane::reports {
namespace {

// A spreadsheet runs a cell that starts with one of these as a formula.
bool startsFormula(std::string_view cell) {
  // An empty cell is plain text; the first-byte checks come before any decoding, then the first
  // decoded character is compared with four code points outside ASCII.
  if (cell.empty()) return false;
  switch (cell.front()) {
    case '\t': case '\r': case '+': case '-': case '=': case '@':
      return true;
    default:
      break;
  }
  char32_t first = base::DecodeRune(cell, 0).first;
  return first == 0xFF0B || first == 0xFF0D || first == 0xFF1D || first == 0xFF20;
}

std::string cellText(std::string_view raw) {
  // The file stays UTF-8: a name that is not keeps its bytes in the escaped
  // form the text report shows ("a\xffb" with its quotes), never U+FFFD.
  std::string escaped = base::ValidUTF8(raw) ? std::string() : base::Quote(raw);
  std::string_view cell = escaped.empty() ? raw : escaped;
  std::string out = "\"";
  // The apostrophe goes inside the quotes: =SUM(A1) becomes "'=SUM(A1)".
  if (startsFormula(cell)) out += '\'';
  // Each double quote is written twice, so a"b becomes "a""b".
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

class csvOut {
 public:
  explicit csvOut(const Sink& sink) : out_(sink) {}

  void row(const std::vector<std::string>& cells) {
    std::string text;
    // No comma goes before the first cell; an empty vector gives a row that is just CRLF.
    for (size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? "" : ",") + cellText(cells[i]);
    out_.Write(text + "\r\n");
  }
  void row(std::initializer_list<std::string_view> cells) {
    row(std::vector<std::string>(cells.begin(), cells.end()));
  }
  void empty() { out_.Write("\r\n"); }
  void raw(std::string_view bytes) { out_.Write(bytes); }
  base::Status Flush() { return out_.Flush(); }

 private:
  bufferedSink out_;
};

// Example: summary S, generations g1 and g2 and one entry not written give "S; written: g1; g2; "
// followed by that entry's short form.
std::string mhlCell(const Destination& d) {
  std::string cell = d.mhlSummary();
  if (!d.MHLGenerations.empty()) {
    cell += "; written: ";
    for (size_t i = 0; i < d.MHLGenerations.size(); ++i) {
      cell += (i == 0 ? "" : "; ") + d.MHLGenerations[i];
    }
  }
  for (const auto& e : d.MHLNotWritten) cell += "; " + mhlNotWrittenShort(e);
  return cell;
}

void writeDestinations(csvOut& c, const Report& r) {
  // Without destinations the whole section, blank line and header included, is left out.
  if (r.Destinations.empty()) return;
  c.empty();
  c.row({"Destination", "Result", "Copied", "Already there", "Verified", "Failed", "ASC MHL",
         "Read-back"});
  for (const auto& d : r.Destinations) {
    c.row({d.Root, d.Passed ? "PASSED" : "FAILED", std::to_string(d.Copied),
           std::to_string(d.AlreadyThere), std::to_string(d.Verified), std::to_string(d.Failed),
           mhlCell(d), d.ReadBack});
  }
}

void writeProblems(csvOut& c, const Report& r) {
  // Unlike the destinations, this header is written even when there are no problems.
  c.empty();
  c.row({"Problem", "Path", "Destination", "Description"});
  for (const auto& p : r.Problems) {
    c.row({p.Severity == kSeverityWarning ? "WARNING" : "FAILED",
           p.Path.empty() ? "(the job)" : p.Path, p.Destination, p.Problem});
  }
}

void writeFiles(csvOut& c, const Report& r) {
  // The totals' algorithm list fixes the hash columns; when it is absent, every hash of a file
  // goes to trailing cells.
  const std::vector<std::string> algorithms = r.Totals.Algorithms.value_or(std::vector<std::string>{});
  c.empty();
  std::vector<std::string> header = {"Path", "Size (bytes)", "Status"};
  header.insert(header.end(), algorithms.begin(), algorithms.end());
  c.row(header);
  for (const auto& f : r.Files) {
    std::vector<std::string> cells = {f.Path, f.Size ? std::to_string(*f.Size) : "",
                                      statusWord(f.Status)};
    // used marks hashes already placed, so two hashes of one algorithm fill its column once and
    // the second spills over. Example: columns X, Y and hashes Y:a, Z:b, Y:c give cells "", "a",
    // "Z: b", "Y: c".
    std::vector<bool> used(f.Hashes.size(), false);
    for (const auto& name : algorithms) {
      std::string value;
      for (size_t i = 0; i < f.Hashes.size(); ++i) {
        if (!used[i] && f.Hashes[i].Algorithm == name) {
          value = f.Hashes[i].Value;
          used[i] = true;
          break;
        }
      }
      cells.push_back(value);
    }
    for (size_t i = 0; i < f.Hashes.size(); ++i) {
      // These trailing cells have no header, so such rows are longer than the header row.
      if (!used[i]) cells.push_back(f.Hashes[i].Algorithm + ": " + f.Hashes[i].Value);
    }
    c.row(cells);
  }
}

}  // namespace

base::Status WriteCSV(const Sink& sink, const Report& r) {
  csvOut c(sink);
  // Written raw so these bytes come before the first row, unquoted.
  c.raw("\xEF\xBB\xBF");
  c.row({"Report", r.Title});
  if (!r.Job.StudioName.empty()) c.row({"Studio", r.Job.StudioName});
  c.row({"Verdict", r.Verdict.Word});
  c.row({"Headline", r.Verdict.Headline});
  for (const auto& d : r.Verdict.Details) c.row({"Detail", d});
  // Job rows, total rows and extra fields share the two-column label/value form, in that order.
  for (const auto& rows : {r.jobRows(), r.totalRows(), r.Fields}) {
    for (const auto& f : rows) c.row({f.Label, f.Value});
  }
  for (const auto& s : r.Sources) c.row({"Source", s.Path, s.Folder});
  for (const auto& n : r.Notes) c.row({"Note", n});
  c.row({"Spreadsheet note",
         "Cells that begin with =, +, - or @ start with an apostrophe so that spreadsheets do not "
         "run them; the JSON and text reports hold the exact names."});
  // The section order here fixes the file's layout; each section writer starts with its own blank
  // line.
  writeDestinations(c, r);
  writeProblems(c, r);
  writeFiles(c, r);
  return c.Flush();
}

}  // namespace tallyvane::reports
