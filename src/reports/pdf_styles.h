// The fixed text styles of the PDF report.
#pragma once

#include "reports/wrap.h"

namespace tallyvane::reports::styles {

// Each style is a size in points, a bold flag and a text grey. The body style has grey 0, and
// several labels and small texts use 70.
inline constexpr textStyle kBody{9.5, false, 0};
inline constexpr textStyle kSmall{8.5, false, 70};
inline constexpr textStyle kFieldLabel{9, false, 70};
inline constexpr textStyle kSectionHeading{12.5, true, 0};
inline constexpr textStyle kStudio{13, true, 0};
inline constexpr textStyle kTitle{18, true, 0};
inline constexpr textStyle kFilePath{8.5, false, 0};
inline constexpr textStyle kBoldPath{9, true, 0};
// The hash value and its label differ only in grey. Since prepare ignores the grey, both measure
// the same and can share one line of cells.
inline constexpr textStyle kHashValue{7, false, 0};
inline constexpr textStyle kHashLabel{7, false, 120};
inline constexpr textStyle kTable{8, false, 0};
inline constexpr textStyle kTableBold{8, true, 0};
inline constexpr textStyle kFooter{7, false, 70};

}  // namespace tallyvane::reports::styles
