// The page's requests read from JSON. Each reader names only the keys of its
// record; JsonFields keeps the empty value for a missing key and names the
// first key whose value has the wrong type.
#include "appliance/archive_types.h"
#include "appliance/hash_service.h"
#include "appliance/manifests.h"
#include "appliance/report_service.h"
#include "appliance/settings.h"
#include "archive/schedule.h"
#include "base/json_read.h"

namespace tallyvane::appliance {
namespace {

// Every reader calls all its field reads before this. The record is returned only when none of
// them failed, and otherwise the first error JsonFields kept becomes the failure.
template <class T>
base::Result<T> Done(const base::JsonFields &f, T value) {
  if (!f.ok()) return base::Fail(f.error());
  return value;
}

}  // namespace

// Only these three keys are read; any other key, such as "extra" in the tests, is ignored.
base::Result<HashRequest> DecodeHashRequest(const base::JsonValue &v) {
  base::JsonFields f(v, "HashRequest");
  HashRequest r;
  f.Str("path", r.Path);
  f.Str("text", r.Text);
  f.Strings("algorithms", r.Algorithms);
  return Done(f, std::move(r));
}

// "recursive" must be a JSON boolean; the text "yes" or the number 1 is refused.
base::Result<BatchHashRequest> DecodeBatchHashRequest(const base::JsonValue &v) {
  base::JsonFields f(v, "BatchHashRequest");
  BatchHashRequest r;
  f.Strings("paths", r.Paths);
  f.Strings("algorithms", r.Algorithms);
  f.Bool("recursive", r.Recursive);
  return Done(f, std::move(r));
}

// A blank outputPath is read as blank and left for the manifest code to interpret.
base::Result<ManifestGenerateRequest> DecodeManifestGenerateRequest(const base::JsonValue &v) {
  base::JsonFields f(v, "ManifestGenerateRequest");
  ManifestGenerateRequest r;
  f.Str("basePath", r.BasePath);
  f.Str("outputPath", r.OutputPath);
  f.Strings("algorithms", r.Algorithms);
  f.Bool("recursive", r.Recursive);
  return Done(f, std::move(r));
}

// A missing basePath stays blank.
base::Result<ManifestVerifyRequest> DecodeManifestVerifyRequest(const base::JsonValue &v) {
  base::JsonFields f(v, "ManifestVerifyRequest");
  ManifestVerifyRequest r;
  f.Str("manifestPath", r.ManifestPath);
  f.Str("basePath", r.BasePath);
  return Done(f, std::move(r));
}

// Keys not sent stay empty, as with outputPath in the tests.
base::Result<EvidenceExportRequest> DecodeEvidenceExportRequest(const base::JsonValue &v) {
  base::JsonFields f(v, "EvidenceExportRequest");
  EvidenceExportRequest r;
  f.Str("outputPath", r.OutputPath);
  f.Strings("targetFiles", r.TargetFiles);
  f.Str("manifestPath", r.ManifestPath);
  f.Str("reportPath", r.ReportPath);
  return Done(f, std::move(r));
}

// Keys other than these four are ignored, so extra detail fields sent by the page do no harm.
base::Result<JobDetails> DecodeJobDetails(const base::JsonValue &v) {
  base::JsonFields f(v, "JobDetails");
  JobDetails d;
  f.Str("project", d.Project);
  f.Str("client", d.Client);
  f.Str("operator", d.Operator);
  f.Str("note", d.Note);
  return Done(f, std::move(d));
}

// Kind is kept as sent; trimming and matching happen later in ParseReportKind. A details value
// that is not an object fails as a field of ReportRequest, while a bad key inside it fails as a
// field of JobDetails.
base::Result<ReportRequest> DecodeReportRequest(const base::JsonValue &v) {
  base::JsonFields f(v, "ReportRequest");
  ReportRequest r;
  f.Str("kind", r.Kind);
  f.Str("path", r.Path);
  f.Strings("paths", r.Paths);
  f.Bool("recursive", r.Recursive);
  f.Str("text", r.Text);
  f.Strings("algorithms", r.Algorithms);
  f.Str("target", r.Target);
  f.Str("manifestPath", r.ManifestPath);
  f.Str("basePath", r.BasePath);
  f.Str("format", r.Format);
  f.Strings("formats", r.Formats);
  f.Str("outputPath", r.OutputPath);
  f.Str("outputFolder", r.OutputFolder);
  f.Object("details", r.Details, DecodeJobDetails);
  return Done(f, std::move(r));
}

// An exclude key that is missing or null leaves Exclude unset, which the tests read as the default
// exclusions. An empty list sets an explicit empty set instead.
base::Result<archive::FolderSpec> DecodeFolderSpec(const base::JsonValue &v) {
  base::JsonFields f(v, "FolderSpec");
  archive::FolderSpec s;
  f.Str("name", s.Name);
  f.Str("root", s.Root);
  f.Str("algorithm", s.Algorithm);
  if (f.Get("exclude") != nullptr) {
    std::vector<std::string> exclude;
    f.Strings("exclude", exclude);
    s.Exclude = std::move(exclude);
  }
  f.Bool("fromMhl", s.FromMHL);
  f.Object("schedule", s.Schedule, archive::DecodeSchedule);
  return Done(f, std::move(s));
}

// A missing or null spec leaves Spec unset; a present one must be an object and is read by
// DecodeFolderSpec.
base::Result<ArchiveJobRequest> DecodeArchiveJobRequest(const base::JsonValue &v) {
  base::JsonFields f(v, "ArchiveJobRequest");
  ArchiveJobRequest r;
  f.Str("kind", r.Kind);
  f.Str("folderId", r.FolderID);
  if (f.Get("spec") != nullptr) {
    archive::FolderSpec spec;
    f.Object("spec", spec, DecodeFolderSpec);
    r.Spec = std::move(spec);
  }
  f.Bool("fromMhl", r.FromMHL);
  f.Bool("addMhlGeneration", r.AddMHLGeneration);
  return Done(f, std::move(r));
}

}  // namespace tallyvane::appliance
