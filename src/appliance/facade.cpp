/*
 * Carries out the facade's hashing, checksum-list, evidence and report operations by passing each
 * request's fields to the hash service or to the manifest, evidence and report helpers, together
 * with the facade's hooks. Each form without a context calls its context form with
 * base::Context::Background(), so both forms share one code path. The constructors make sure
 * hashes_ is never null, which every operation that dereferences it relies on.
 */
#include "appliance/facade.h"

#include "hash/algorithm.h"
#include "reports/save.h"

namespace tallyvane::appliance {

// Writes both lists as string arrays under the keys "hashAlgorithms" and "reportFormats".
void WriteJson(base::JsonWriter &w, const CapabilityStatus &status) {
  w.BeginObject();
  w.Key("hashAlgorithms").Strings(status.HashAlgorithms);
  w.Key("reportFormats").Strings(status.ReportFormats);
  w.EndObject();
}

ServiceFacade::ServiceFacade() : hashes_(std::make_shared<HashService>()) {}

// A null service is replaced by a new one, so Hash, BatchHash and writeReport can dereference
// hashes_ without a check.
ServiceFacade::ServiceFacade(std::shared_ptr<const HashService> hashes, Hooks hooks)
    : hashes_(hashes ? std::move(hashes) : std::make_shared<HashService>()),
      hooks_(std::move(hooks)) {}

// Passes nullptr on purpose, so this form always gets a fresh hash service.
ServiceFacade::ServiceFacade(Hooks hooks) : ServiceFacade(nullptr, std::move(hooks)) {}

CapabilityStatus ServiceFacade::Capabilities() const {
  // Both lists are read again on each call; the facade stores neither.
  return CapabilityStatus{hash::Algorithms(), reports::DefaultFormats()};
}

base::Result<std::vector<HashResult>> ServiceFacade::Hash(const HashRequest &request) const {
  return Hash(base::Context::Background(), request);
}

base::Result<std::vector<HashResult>> ServiceFacade::Hash(const base::Context &ctx,
                                                          const HashRequest &request) const {
  // Path and Text both go through unchanged: HashContext rejects a request that sets both, hashes
  // the text when Path is empty, and falls back to sha256 when the list of algorithms is empty.
  return hashes_->HashContext(ctx, request.Path, request.Text, request.Algorithms);
}

base::Result<BatchHashResponse> ServiceFacade::BatchHash(const BatchHashRequest &request) const {
  return BatchHash(base::Context::Background(), request);
}

base::Result<BatchHashResponse> ServiceFacade::BatchHash(const base::Context &ctx,
                                                         const BatchHashRequest &request) const {
  return hashes_->BatchHashContext(ctx, request.Paths, request.Algorithms, request.Recursive);
}

base::Result<ManifestGenerateResponse> ServiceFacade::GenerateManifest(
    const ManifestGenerateRequest &request) const {
  return GenerateManifestContext(base::Context::Background(), request);
}

base::Result<ManifestGenerateResponse> ServiceFacade::GenerateManifestContext(
    const base::Context &ctx, const ManifestGenerateRequest &request) const {
  // A context that has already ended fails here with its own error, before the generator is called
  // at all.
  if (auto ok = ctx.Check(); !ok) return base::Fail(ok.error());
  return generateLocalManifestContext(ctx, request.BasePath, request.OutputPath, request.Algorithms,
                                      request.Recursive, hooks_);
}

base::Result<ManifestVerifyResponse> ServiceFacade::VerifyManifest(
    const ManifestVerifyRequest &request) const {
  return VerifyManifest(base::Context::Background(), request);
}

base::Result<ManifestVerifyResponse> ServiceFacade::VerifyManifest(
    const base::Context &ctx, const ManifestVerifyRequest &request) const {
  // Unlike generation and export, verification is given no hooks.
  return verifyManifestFile(ctx, request.ManifestPath, request.BasePath);
}

base::Result<EvidenceExportResponse> ServiceFacade::ExportEvidence(
    const EvidenceExportRequest &request) const {
  return ExportEvidenceContext(base::Context::Background(), request);
}

base::Result<EvidenceExportResponse> ServiceFacade::ExportEvidenceContext(
    const base::Context &ctx, const EvidenceExportRequest &request) const {
  // The whole request goes to the helper together with the hooks; nothing is checked here.
  return exportEvidenceContext(ctx, request, hooks_);
}

base::Result<ReportResponse> ServiceFacade::GenerateReport(const ReportRequest &request) const {
  return GenerateReportContext(base::Context::Background(), request);
}

base::Result<ReportResponse> ServiceFacade::GenerateReportContext(
    const base::Context &ctx, const ReportRequest &request) const {
  // The report writer is given this facade's hash service and hooks.
  return writeReport(ctx, *hashes_, false, request, hooks_);
}

std::shared_ptr<ServiceFacade> NewServiceFacade() { return std::make_shared<ServiceFacade>(); }

// Each call builds a new facade, so two callers never share hash services or archive state.
std::shared_ptr<ServiceFacade> OpenUserFacade() { return NewServiceFacade(); }

}  // namespace tallyvane::appliance
