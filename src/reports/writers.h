// The report file formats and the plain-text, CSV and JSON writers. Each
// writer prints one finished Report to a sink; every format shows the same
// job rows, totals rows, destination summaries and number formats.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reports/output.h"
#include "reports/report.h"

namespace tallyvane::reports {

// A report file format, also its file extension: "pdf", "txt", "json" or
// "csv".
using Format = std::string;

// Trims, lower-cases and drops one leading "."; "text" means "txt". Anything
// else fails with "unsupported report format %q" quoting the text as given.
[[nodiscard]] base::Result<Format> ParseFormat(std::string_view text);

// The report as indented JSON without HTML escaping, and a line feed.
[[nodiscard]] base::Status WriteJSON(const Sink& out, const Report& report);
// The plain-text report: UTF-8 without a byte-order mark, CRLF line ends.
[[nodiscard]] base::Status WriteText(const Sink& out, const Report& report);
// The CSV report: a UTF-8 byte-order mark, every cell quoted, CRLF row ends,
// and cells that a spreadsheet would run as a formula defused.
[[nodiscard]] base::Status WriteCSV(const Sink& out, const Report& report);

// The first line of the text report.
std::string textTitle(std::string_view tool, std::string_view title);
// "Problems (N failures, M warnings)".
std::string problemsHeading(const Report& report);
// The status word of a file in the text and CSV reports.
std::string statusWord(std::string_view status);

}  // namespace tallyvane::reports
