// A plugin left from a build whose table had another version: loads, and
// must be refused before any of its table is read.
#include "drawing/table.h"

namespace {
constexpr tallyvane::drawing::PluginTable kStale = {
    .version = tallyvane::drawing::kPluginTableVersion + 1};
}  // namespace

extern "C" __attribute__((visibility("default"))) const tallyvane::drawing::PluginTable*
tallyvane_pdf_plugin() {
  return &kStale;
}
