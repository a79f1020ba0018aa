// The page's direct calls: they run to the end on the caller's thread and
// answer the services' records; and the native file dialogs.
#include "base/format.h"
#include "desktop/bindings.h"

namespace tallyvane::desktop {

// Builds a service facade around hash_ for each call and returns that facade's capability report.
appliance::CapabilityStatus DesktopBindings::Capabilities() const {
  return appliance::ServiceFacade(hash_).Capabilities();
}

// Runs on the caller's thread under shellContext(), which the desktop's shutdown cancels, so a
// hash started after shutdown meets the cancellation.
base::Result<std::vector<appliance::HashResult>> DesktopBindings::Hash(
    const appliance::HashRequest& r) const {
  return hash_->HashContext(shellContext(), r.Path, r.Text, r.Algorithms);
}

base::Result<appliance::BatchHashResponse> DesktopBindings::BatchHash(
    const appliance::BatchHashRequest& r) const {
  return hash_->BatchHashContext(shellContext(), r.Paths, r.Algorithms, r.Recursive);
}

// Runs under a background context rather than the shell's, and not as a registered job, so
// shutdown does not cancel it.
base::Result<appliance::ReportResponse> DesktopBindings::GenerateReport(
    const appliance::ReportRequest& r) {
  return localOperations()->GenerateReportContext(base::Context::Background(), r);
}

// Runs as a registered job of kind Manifest through runSyncOperation, so it is refused while
// another operation is running, and its job events reach the page.
base::Result<appliance::ManifestGenerateResponse> DesktopBindings::GenerateManifest(
    const appliance::ManifestGenerateRequest& r) {
  appliance::ManifestGenerateResponse response;
  // The lambda fills response by reference, and only on success; on failure the service's error
  // becomes the job's status and response stays default-built.
  base::Status st = runSyncOperation(JobKind::Manifest, [&](const Ctx& ctx) -> base::Status {
    auto res = localOperations()->GenerateManifestContext(ctx.ForServices(), r);
    if (!res) return base::Fail(res.error());
    response = std::move(*res);
    return {};
  });
  if (!st) return base::Fail(st.error());
  return response;
}

// No job is registered, so a verify can run beside a running operation.
base::Result<appliance::ManifestVerifyResponse> DesktopBindings::VerifyManifest(
    const appliance::ManifestVerifyRequest& r) const {
  return appliance::verifyManifestFile(shellContext(), r.ManifestPath, r.BasePath);
}

base::Result<appliance::EvidenceExportResponse> DesktopBindings::ExportEvidence(
    const appliance::EvidenceExportRequest& r) {
  return localOperations()->ExportEvidenceContext(base::Context::Background(), r);
}

// Before Startup, or when the host supplied no dialog hook, no dialog is shown and the answer is
// an empty list, read as nothing chosen. The request is a copy, so trimming its title and default
// name touches only this call; filters pass unchanged.
base::Result<std::vector<std::string>> DesktopBindings::runDialog(DialogRequest request) {
  if (!started() || !hooks_.dialog) return std::vector<std::string>{};
  request.title = base::TrimmedCopy(request.title);
  request.defaultName = base::TrimmedCopy(request.defaultName);
  return hooks_.dialog(request);
}

namespace {
// A dialog error passes through. An empty list (nothing chosen) becomes an empty string. Otherwise
// the first path is returned and any others are dropped.
base::Result<std::string> first(base::Result<std::vector<std::string>> paths) {
  if (!paths) return base::Fail(paths.error());
  if (paths->empty()) return std::string();
  return paths->front();
}
}  // namespace

base::Result<std::string> DesktopBindings::SelectFile(const std::string& title) {
  return first(runDialog({"file", title, "", {}}));
}

// Empty paths are dropped; the rest keep the dialog's order.
base::Result<std::vector<std::string>> DesktopBindings::SelectFiles(const std::string& title) {
  auto paths = runDialog({"files", title, "", {}});
  if (!paths) return base::Fail(paths.error());
  std::vector<std::string> out;
  for (std::string& p : *paths) {
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

base::Result<std::string> DesktopBindings::SelectFolder(const std::string& title) {
  return first(runDialog({"folder", title, "", {}}));
}

base::Result<std::string> DesktopBindings::SaveFile(const std::string& title,
                                                    const std::string& name) {
  return first(runDialog({"save", title, name, {}}));
}

// Fixed title and a "*.png" filter; the caller supplies nothing.
base::Result<std::string> DesktopBindings::ChooseLogoFile() {
  return first(runDialog({"logo", "Choose studio logo (PNG)", "", {"*.png"}}));
}

}  // namespace tallyvane::desktop
