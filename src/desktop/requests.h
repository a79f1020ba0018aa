// The facade's request records as the page sends them, read strictly: an
// unknown key or a value of the wrong type is refused with a clear text,
// a missing key or null keeps the field's zero value.
#pragma once

#include <nlohmann/json.hpp>

#include "appliance/hash_service.h"
#include "appliance/manifests.h"
#include "appliance/report_service.h"
#include "base/error.h"

namespace tallyvane::desktop {

base::Result<appliance::HashRequest> ReadHashRequest(const nlohmann::json& j);
base::Result<appliance::BatchHashRequest> ReadBatchHashRequest(const nlohmann::json& j);
base::Result<appliance::ReportRequest> ReadReportRequest(const nlohmann::json& j);
base::Result<appliance::ManifestGenerateRequest> ReadManifestGenerateRequest(const nlohmann::json& j);
base::Result<appliance::ManifestVerifyRequest> ReadManifestVerifyRequest(const nlohmann::json& j);
base::Result<appliance::EvidenceExportRequest> ReadEvidenceExportRequest(const nlohmann::json& j);

}  // namespace tallyvane::desktop
