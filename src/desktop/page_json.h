// The direct page calls' answers: the services' records with their times
// written as desktop time text (empty for the zero time).
#pragma once

#include "appliance/hash_service.h"
#include "appliance/manifests.h"
#include "appliance/report_service.h"
#include "base/json.h"

namespace tallyvane::desktop {

void WriteDesktopJson(base::JsonWriter& w, const appliance::BatchHashResponse& r);
void WriteDesktopJson(base::JsonWriter& w, const appliance::ReportResponse& r);
void WriteDesktopJson(base::JsonWriter& w, const appliance::ManifestGenerateResponse& r);
void WriteDesktopJson(base::JsonWriter& w, const appliance::ManifestVerifyResponse& r);

}  // namespace tallyvane::desktop
