/*
 * Turns the page's JSON arguments into the appliance's request records. Each reader builds a
 * Fields over the JSON and calls Begin first to refuse non-objects and unknown keys. It then
 * copies each known key into the record through Text, Texts or Flag, and TRY returns the first
 * failing status. Missing or null keys keep the record's defaults, and a null request as a whole
 * yields a default record.
 */
#include "desktop/requests.h"

#include <string_view>

#include "base/format.h"
#include "base/json.h"

namespace tallyvane::desktop {

namespace {

using nlohmann::json;

// Holds a reference to the JSON and a view of the record's name, so it must not outlive either;
// each reader uses it within one call.
class Fields {
 public:
  Fields(const json& j, std::string_view record) : j_(j), record_(record) {}

  // Null passes, so an omitted request reads as all defaults; any other non-object is refused with
  // the record's name.
  base::Status Begin(std::initializer_list<std::string_view> known) const {
    if (j_.is_null()) return {};
    if (!j_.is_object()) return base::Fail(std::string(record_) + " must be a JSON object");
    return base::RequireKnownFields(j_, known);
  }
  base::Status Text(std::string_view key, std::string& out) const {
    const json* v = find(key);
    if (v == nullptr) return {};
    if (!v->is_string()) return wrongType(key, "a text");
    out = v->get<std::string>();
    return {};
  }
  // The target is cleared only when the key is present and is then filled in order. A non-string
  // item fails partway, leaving out partly filled, and the caller returns that error.
  base::Status Texts(std::string_view key, std::vector<std::string>& out) const {
    const json* v = find(key);
    if (v == nullptr) return {};
    if (!v->is_array()) return wrongType(key, "a list of texts");
    out.clear();
    for (const json& item : *v) {
      if (!item.is_string()) return wrongType(key, "a list of texts");
      out.push_back(item.get<std::string>());
    }
    return {};
  }
  base::Status Flag(std::string_view key, bool& out) const {
    const json* v = find(key);
    if (v == nullptr) return {};
    if (!v->is_boolean()) return wrongType(key, "true or false");
    out = v->get<bool>();
    return {};
  }
  // Returns null for a non-object, an absent key or a JSON null, which every getter treats as
  // "keep the default".
  const json* find(std::string_view key) const {
    if (!j_.is_object()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }

 private:
  // The message names the record and the key as base::Quote formats it, followed by the expected
  // kind of value.
  base::Status wrongType(std::string_view key, std::string_view want) const {
    return base::Fail(std::string(record_) + ": " + base::Quote(key) + " must be " + std::string(want));
  }
  const json& j_;
  std::string_view record_;
};

// Evaluates expr once and returns its error as this function's failed Result; the do/while makes
// it act as one statement, for example after an if.
#define TRY(expr)                                  \
  do {                                             \
    if (auto st_ = (expr); !st_) return base::Fail(st_.error()); \
  } while (0)

}  // namespace

base::Result<appliance::HashRequest> ReadHashRequest(const json& j) {
  Fields f(j, "hash request");
  TRY(f.Begin({"path", "text", "algorithms"}));
  appliance::HashRequest r;
  TRY(f.Text("path", r.Path));
  TRY(f.Text("text", r.Text));
  TRY(f.Texts("algorithms", r.Algorithms));
  return r;
}

base::Result<appliance::BatchHashRequest> ReadBatchHashRequest(const json& j) {
  Fields f(j, "batch hash request");
  TRY(f.Begin({"paths", "algorithms", "recursive"}));
  appliance::BatchHashRequest r;
  TRY(f.Texts("paths", r.Paths));
  TRY(f.Texts("algorithms", r.Algorithms));
  TRY(f.Flag("recursive", r.Recursive));
  return r;
}

base::Result<appliance::ReportRequest> ReadReportRequest(const json& j) {
  Fields f(j, "report request");
  TRY(f.Begin({"kind", "path", "paths", "recursive", "text", "algorithms", "target",
               "manifestPath", "basePath", "format", "formats", "outputPath", "outputFolder",
               "details"}));
  appliance::ReportRequest r;
  TRY(f.Text("kind", r.Kind));
  TRY(f.Text("path", r.Path));
  TRY(f.Texts("paths", r.Paths));
  TRY(f.Flag("recursive", r.Recursive));
  TRY(f.Text("text", r.Text));
  TRY(f.Texts("algorithms", r.Algorithms));
  TRY(f.Text("target", r.Target));
  TRY(f.Text("manifestPath", r.ManifestPath));
  TRY(f.Text("basePath", r.BasePath));
  TRY(f.Text("format", r.Format));
  TRY(f.Texts("formats", r.Formats));
  TRY(f.Text("outputPath", r.OutputPath));
  TRY(f.Text("outputFolder", r.OutputFolder));
  // Details are a nested object with their own known keys; absent or null details leave r.Details
  // at its defaults.
  if (const json* d = f.find("details")) {
    Fields df(*d, "report details");
    TRY(df.Begin({"project", "client", "operator", "note"}));
    TRY(df.Text("project", r.Details.Project));
    TRY(df.Text("client", r.Details.Client));
    TRY(df.Text("operator", r.Details.Operator));
    TRY(df.Text("note", r.Details.Note));
  }
  return r;
}

base::Result<appliance::ManifestGenerateRequest> ReadManifestGenerateRequest(const json& j) {
  Fields f(j, "checksum list request");
  TRY(f.Begin({"basePath", "outputPath", "algorithms", "recursive"}));
  appliance::ManifestGenerateRequest r;
  TRY(f.Text("basePath", r.BasePath));
  TRY(f.Text("outputPath", r.OutputPath));
  TRY(f.Texts("algorithms", r.Algorithms));
  TRY(f.Flag("recursive", r.Recursive));
  return r;
}

base::Result<appliance::ManifestVerifyRequest> ReadManifestVerifyRequest(const json& j) {
  Fields f(j, "verification request");
  TRY(f.Begin({"manifestPath", "basePath"}));
  appliance::ManifestVerifyRequest r;
  TRY(f.Text("manifestPath", r.ManifestPath));
  TRY(f.Text("basePath", r.BasePath));
  return r;
}

base::Result<appliance::EvidenceExportRequest> ReadEvidenceExportRequest(const json& j) {
  Fields f(j, "evidence request");
  TRY(f.Begin({"outputPath", "targetFiles", "manifestPath", "reportPath"}));
  appliance::EvidenceExportRequest r;
  TRY(f.Text("outputPath", r.OutputPath));
  TRY(f.Texts("targetFiles", r.TargetFiles));
  TRY(f.Text("manifestPath", r.ManifestPath));
  TRY(f.Text("reportPath", r.ReportPath));
  return r;
}

}  // namespace tallyvane::desktop
