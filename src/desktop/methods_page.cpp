// The direct page calls in the dispatcher's table.
#include "base/json_read.h"
#include "desktop/dispatcher.h"
#include "desktop/page_json.h"
#include "desktop/page_writer.h"

namespace tallyvane::desktop {

namespace {

// Uses the WriteDesktopJson overloads, a different set from the WriteJson ones used for Hash
// below.
template <class T>
std::string desktopJson(const T& value) {
  base::JsonWriter w = PageJsonWriter();
  WriteDesktopJson(w, value);
  return w.Take();
}

// A method of one request record (its one parameter, an object): reads it,
// calls, writes the answer.
template <class Reader, class Call, class Write>
MethodFunc recordMethod(Reader read, Call call, Write write) {
  // The lambda keeps copies of the three callables. A decode failure or a call failure is
  // forwarded, and write sees only a successful result.
  return [read, call, write](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    auto req = read(a.Object(0));
    if (!req) return base::Fail(req.error());
    auto res = call(b, *req);
    if (!res) return base::Fail(res.error());
    return write(*res);
  };
}

}  // namespace

void RegisterPageCallMethods(MethodTable& t) {
  // Capabilities has no failure path; its value is written as it is.
  t.Add("Capabilities", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    return ToJsonText(b.Capabilities());
  });
  // Hash answers a bare JSON array, with each result written through appliance::WriteJson.
  t.Add(
      "Hash", {Param::Object},
      recordMethod(
          appliance::DecodeHashRequest, [](DesktopBindings& b, const auto& r) { return b.Hash(r); },
          [](const std::vector<appliance::HashResult>& results) {
            base::JsonWriter w = PageJsonWriter();
            w.BeginArray();
            for (const auto& h : results) appliance::WriteJson(w, h);
            w.EndArray();
            return w.Take();
          }));
  // The batch, report, manifest and verify answers all go through desktopJson.
  t.Add("BatchHash", {Param::Object},
        recordMethod(
            appliance::DecodeBatchHashRequest,
            [](DesktopBindings& b, const auto& r) { return b.BatchHash(r); },
            [](const appliance::BatchHashResponse& r) { return desktopJson(r); }));
  t.Add("GenerateReport", {Param::Object},
        recordMethod(
            appliance::DecodeReportRequest,
            [](DesktopBindings& b, const auto& r) { return b.GenerateReport(r); },
            [](const appliance::ReportResponse& r) { return desktopJson(r); }));
  t.Add("GenerateManifest", {Param::Object},
        recordMethod(
            appliance::DecodeManifestGenerateRequest,
            [](DesktopBindings& b, const auto& r) { return b.GenerateManifest(r); },
            [](const appliance::ManifestGenerateResponse& r) { return desktopJson(r); }));
  t.Add("VerifyManifest", {Param::Object},
        recordMethod(
            appliance::DecodeManifestVerifyRequest,
            [](DesktopBindings& b, const auto& r) { return b.VerifyManifest(r); },
            [](const appliance::ManifestVerifyResponse& r) { return desktopJson(r); }));
  // Evidence export alone is written with ToJsonText rather than desktopJson.
  t.Add("ExportEvidence", {Param::Object},
        recordMethod(
            appliance::DecodeEvidenceExportRequest,
            [](DesktopBindings& b, const auto& r) { return b.ExportEvidence(r); },
            [](const appliance::EvidenceExportResponse& r) { return ToJsonText(r); }));
}

}  // namespace tallyvane::desktop
