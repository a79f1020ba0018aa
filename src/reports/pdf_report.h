// The PDF form of a report: A4 portrait pages with a header and footer, the
// studio header, the verdict box, the job, totals and detail fields, the
// sources, destinations, problems and notes, the files table and a closing
// statement. The layout runs twice, once to count the pages and once to
// draw them, so every page can say "Page n of N".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reports/output.h"
#include "reports/report.h"

namespace tallyvane::reports {

// Writes `report` as a PDF to `out` in one piece; nothing reaches `out` on
// an error.
[[nodiscard]] base::Status WritePDF(const Sink& out, const Report& report);

// Calls `fn` with each free text of the report that the PDF draws, in a
// fixed order, so the faces they need are known before the first page.
void eachString(const Report& report, const std::function<void(std::string_view)>& fn);

// The studio logo flattened onto white and fitted into 42 × 11 mm.
struct preparedLogo {
  std::vector<uint8_t> data;  // PNG
  double w = 0, h = 0;        // millimetres
  bool registered = false;    // with this PDF's writer
};

// None when the bytes are missing, too large, not a PNG, or of a size
// outside 1 to 8192 pixels.
std::optional<preparedLogo> prepareStudioLogo(std::span<const uint8_t> png);

std::string filesHeading(const Report& report);

}  // namespace tallyvane::reports
