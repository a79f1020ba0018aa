/*
 * Parses report format names and holds small text helpers shared by the writers; `WriteJSON` hands
 * straight to `writeJSONTo`.
 */
#include "reports/writers.h"

#include "base/format.h"

namespace tallyvane::reports {

base::Result<Format> ParseFormat(std::string_view text) {
  std::string name = base::AsciiLower(base::TrimSpace(text));
  // Only one dot is dropped, so "..pdf" still fails.
  if (name.starts_with('.')) name.erase(0, 1);
  if (name == "text") return Format("txt");
  if (name == "csv" || name == "pdf" || name == "txt" || name == "json") return name;
  return base::Fail("unsupported report format " + base::Quote(text));
}

base::Status WriteJSON(const Sink& out, const Report& report) { return writeJSONTo(out, report); }

std::string problemsHeading(const Report& report) {
  return "Problems (" + counted(report.Totals.Failures, "failure", "failures") + ", " +
         counted(report.Totals.Warnings, "warning", "warnings") + ")";
}

std::string statusWord(std::string_view status) {
  if (status == "failed") return "FAILED";
  if (status == "warning") return "WARNING";
  if (status == "verified") return "OK";
  // Other statuses, such as "listed", are shown unchanged.
  return std::string(status);
}

}  // namespace tallyvane::reports
