// ServiceFacade: the one service object both programs call for hashing,
// checksum lists, evidence packages and reports (and, through further
// operations, archive monitoring). It holds only the hash service it uses;
// whatever else an operation needs lives elsewhere, so one facade may serve
// any number of threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appliance/hash_service.h"
#include "appliance/manifests.h"
#include "appliance/report_service.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace tallyvane::appliance {

struct CapabilityStatus {
  std::vector<std::string> HashAlgorithms;
  std::vector<std::string> ReportFormats;
};
void WriteJson(base::JsonWriter &w, const CapabilityStatus &status);

class ServiceFacade {
public:
  // A facade with a new, empty hash service.
  ServiceFacade();
  explicit ServiceFacade(std::shared_ptr<const HashService> hashes);

  const std::shared_ptr<const HashService> &hashService() const {
    return hashes_;
  }

  // Hashing.
  CapabilityStatus Capabilities() const;
  base::Result<std::vector<HashResult>> Hash(const HashRequest &request) const;
  base::Result<BatchHashResponse>
  BatchHash(const BatchHashRequest &request) const;

  // Checksum lists and evidence packages; the forms without a context run
  // under one that is never cancelled.
  base::Result<ManifestGenerateResponse>
  GenerateManifest(const ManifestGenerateRequest &request) const;
  base::Result<ManifestGenerateResponse>
  GenerateManifestContext(const base::Context &ctx,
                          const ManifestGenerateRequest &request) const;
  base::Result<ManifestVerifyResponse>
  VerifyManifest(const ManifestVerifyRequest &request) const;
  base::Result<EvidenceExportResponse>
  ExportEvidence(const EvidenceExportRequest &request) const;
  base::Result<EvidenceExportResponse>
  ExportEvidenceContext(const base::Context &ctx,
                        const EvidenceExportRequest &request) const;

  // Reports for the page: an output file must pass the output policy.
  base::Result<ReportResponse>
  GenerateReport(const ReportRequest &request) const;
  base::Result<ReportResponse>
  GenerateReportContext(const base::Context &ctx,
                        const ReportRequest &request) const;

private:
  std::shared_ptr<const HashService> hashes_;
};

// A facade of its own; making one cannot fail.
std::shared_ptr<ServiceFacade> NewServiceFacade();
// The facade of the current user, what both programs call.
std::shared_ptr<ServiceFacade> OpenUserFacade();

} // namespace tallyvane::appliance
