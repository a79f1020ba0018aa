// ServiceFacade: the one service object both programs call for hashing,
// checksum lists, evidence packages and reports (and, through further
// operations, archive monitoring). It holds only the hash service it uses;
// whatever else an operation needs lives elsewhere, so one facade may serve
// any number of threads at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appliance/archive_types.h"
#include "appliance/hash_service.h"
#include "appliance/hooks.h"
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
void WriteJson(base::JsonWriter& w, const CapabilityStatus& status);

class ServiceFacade {
 public:
  // A facade with a new, empty hash service.
  ServiceFacade();
  explicit ServiceFacade(std::shared_ptr<const HashService> hashes, Hooks hooks = {});
  explicit ServiceFacade(Hooks hooks);

  const std::shared_ptr<const HashService>& hashService() const { return hashes_; }
  // The time default export names are stamped with, by this facade's hooks;
  // the desktop's own exports are named by it too.
  base::SysTime exportTime() const { return ExportTime(hooks_); }

  // Hashing; the forms without a context run under one that is never
  // cancelled, the others stop with the context's error once it is.
  CapabilityStatus Capabilities() const;
  [[nodiscard]] base::Result<std::vector<HashResult>> Hash(const HashRequest& request) const;
  [[nodiscard]] base::Result<std::vector<HashResult>> Hash(const base::Context& ctx,
                                                           const HashRequest& request) const;
  [[nodiscard]] base::Result<BatchHashResponse> BatchHash(const BatchHashRequest& request) const;
  [[nodiscard]] base::Result<BatchHashResponse> BatchHash(const base::Context& ctx,
                                                          const BatchHashRequest& request) const;

  // Checksum lists and evidence packages; the forms without a context run
  // under one that is never cancelled.
  [[nodiscard]] base::Result<ManifestGenerateResponse> GenerateManifest(
      const ManifestGenerateRequest& request) const;
  [[nodiscard]] base::Result<ManifestGenerateResponse> GenerateManifestContext(
      const base::Context& ctx, const ManifestGenerateRequest& request) const;
  [[nodiscard]] base::Result<ManifestVerifyResponse> VerifyManifest(
      const ManifestVerifyRequest& request) const;
  [[nodiscard]] base::Result<ManifestVerifyResponse> VerifyManifest(
      const base::Context& ctx, const ManifestVerifyRequest& request) const;
  [[nodiscard]] base::Result<EvidenceExportResponse> ExportEvidence(
      const EvidenceExportRequest& request) const;
  [[nodiscard]] base::Result<EvidenceExportResponse> ExportEvidenceContext(
      const base::Context& ctx, const EvidenceExportRequest& request) const;

  // Reports for the page: an output file must pass the output policy.
  [[nodiscard]] base::Result<ReportResponse> GenerateReport(const ReportRequest& request) const;
  [[nodiscard]] base::Result<ReportResponse> GenerateReportContext(
      const base::Context& ctx, const ReportRequest& request) const;

  // Archive monitoring (archive_ops.cpp). The facade opens its own store
  // once, lazily, in the data folder's "archive" folder as the desktop app;
  // OpenArchiveStore opens a separate one for the caller every time.
  // Failures of the store and of the archive come back unchanged. Where the
  // archive hands back a partial result with its failure (the records read
  // before a history could not be read further, the findings listed before
  // the findings file failed, the decisions made before one failed), the
  // error carries it: error().As<ArchiveHistoryPage>() and so on.
  [[nodiscard]] base::Result<archive::Store> OpenArchiveStore(archive::Options options) const;
  [[nodiscard]] base::Result<ArchiveOverview> ArchiveFolders() const;
  [[nodiscard]] base::Result<archive::FolderStatus> ArchiveFolderStatus(
      const std::string& id) const;
  [[nodiscard]] base::Result<std::vector<archive::FolderStatus>> ArchiveOverdue() const;
  std::vector<std::string> ArchiveDefaultExclusions() const;
  bool ArchiveHasMHLHistory(const std::string& path) const;
  [[nodiscard]] base::Result<archive::FindingsPage> ArchiveFindings(
      const std::string& id, const archive::FindingQuery& query) const;
  [[nodiscard]] base::Result<ArchiveHistoryPage> ArchiveHistory(const std::string& id, int n) const;
  [[nodiscard]] base::Result<archive::DecisionResult> ArchiveAccept(
      const std::string& id, const std::vector<std::string>& paths) const;
  [[nodiscard]] base::Result<archive::DecisionResult> ArchiveAcceptUnder(
      const std::string& id, const std::string& under, bool includeCorrupted) const;
  [[nodiscard]] base::Result<archive::DecisionResult> ArchiveAcceptMove(
      const std::string& id, const std::string& newPath) const;
  [[nodiscard]] base::Result<archive::DecisionResult> ArchiveStopWatching(
      const std::string& id, const std::vector<std::string>& paths) const;
  [[nodiscard]] base::Result<archive::Folder> ArchiveSetExclusions(
      const std::string& id, const std::vector<std::string>& patterns) const;
  // Saves the schedule, then installs the folder's timer entry; an entry
  // systemd refuses is a warning, the schedule stays saved.
  [[nodiscard]] base::Result<ArchiveScheduleResult> ArchiveSetSchedule(
      const base::Context& ctx, const std::string& id, const archive::Schedule& schedule) const;
  [[nodiscard]] base::Result<platform::TaskStatus> ArchiveTaskStatus(const base::Context& ctx,
                                                                     const std::string& id) const;
  // The timer entry goes first; if it cannot, the folder stays watched.
  [[nodiscard]] base::Status ArchiveRemoveFolder(const base::Context& ctx,
                                                 const std::string& id) const;

  // Background archive jobs (archive_jobs.cpp): one unfinished job at a
  // time, 32 remembered; status copies never change once handed out.
  [[nodiscard]] base::Result<ArchiveJobStatus> StartArchiveJob(
      const ArchiveJobRequest& request) const;
  [[nodiscard]] base::Result<ArchiveJobStatus> GetArchiveJob(const std::string& id) const;
  [[nodiscard]] base::Result<ArchiveJobStatus> CancelArchiveJob(const std::string& id) const;
  // Cancels every unfinished job, refuses new ones from then on, waits for
  // them until the context ends (its error) or 30 seconds have passed
  // ("archive jobs did not stop ..."), and joins the tasks that ended. The
  // facade's destructor does the same and then joins every task, however
  // long it takes: no task ever outlives its facade.
  [[nodiscard]] base::Status ShutdownArchiveJobs(const base::Context& ctx) const;
  // One notification for the finished checks with findings among `ids` not
  // announced before; true when one was sent.
  [[nodiscard]] base::Result<bool> ArchiveNotifyFinished(const std::vector<std::string>& ids,
                                                         const archive::Notifier& notify) const;

 private:
  [[nodiscard]] base::Result<std::shared_ptr<archive::Store>> archiveStore() const;
  // ArchiveTaskScheduler with this facade's hooks.
  platform::TaskScheduler taskScheduler() const;

  std::shared_ptr<const HashService> hashes_;
  Hooks hooks_;
  std::shared_ptr<archiveRuntime> archive_ = newArchiveRuntime();
};

// A facade of its own; making one cannot fail.
std::shared_ptr<ServiceFacade> NewServiceFacade();
// The facade of the current user, what both programs call.
std::shared_ptr<ServiceFacade> OpenUserFacade();

}  // namespace tallyvane::appliance
