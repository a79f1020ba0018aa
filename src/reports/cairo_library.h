// cairo and FreeType for the PDF drawing, as the drawing plugin hands them
// over: opened the first time a PDF is drawn, a PNG decoded or a font
// loaded, never when the program starts. The drawing code holds the table
// while it works, so nothing calls a function the plugin did not give.
#pragma once

#include "base/error.h"
#include "drawing/table.h"

namespace tallyvane::reports {

// The plugin's cairo and FreeType, or why the plugin cannot be had; safe
// from any thread.
[[nodiscard]] base::Result<const drawing::CairoTable*> loadCairo();

}  // namespace tallyvane::reports
