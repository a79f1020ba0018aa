/*
 * Returns the cairo table inside the drawing plugin, or the plugin's load error.
 */
#include "reports/cairo_library.h"

#include "drawing/plugin.h"

namespace tallyvane::reports {

base::Result<const drawing::CairoTable*> loadCairo() {
  auto plugin = drawing::LoadPlugin();
  if (!plugin) return std::unexpected(plugin.error());
  return &(*plugin)->cairo;
}

}  // namespace tallyvane::reports
