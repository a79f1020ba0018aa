/*
 * Writes the direct calls' service responses for the page: each overload hands its record to
 * appliance::WriteJson with desktopTime, so the records differ only in type.
 */
#include "desktop/page_json.h"

#include "desktop/operations.h"

namespace tallyvane::desktop {

void WriteDesktopJson(base::JsonWriter& w, const appliance::BatchHashResponse& r) {
  appliance::WriteJson(w, r, desktopTime);
}

void WriteDesktopJson(base::JsonWriter& w, const appliance::ReportResponse& r) {
  appliance::WriteJson(w, r, desktopTime);
}

void WriteDesktopJson(base::JsonWriter& w, const appliance::ManifestGenerateResponse& r) {
  appliance::WriteJson(w, r, desktopTime);
}

void WriteDesktopJson(base::JsonWriter& w, const appliance::ManifestVerifyResponse& r) {
  appliance::WriteJson(w, r, desktopTime);
}

}  // namespace tallyvane::desktop
