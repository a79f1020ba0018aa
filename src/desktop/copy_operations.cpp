/*
 * Decodes the page's JSON requests for the copy, mhlCreate and mhlVerify operations, runs the
 * matching engine on a worker Ctx, and writes each result back as JSON wrapped under its kind's
 * key. Each runner decodes its request when the operation starts, so a malformed request fails the
 * start call before any work exists. The work it returns captures the decoded request by value and
 * runs later with a Ctx. Progress goes through ctx.ForServices() to the appliance reporters. Once
 * the copy engine has run, the verified copy builds and tries to save its report even when the
 * copy failed, so the error can name the saved report.
 */
#include "desktop/copy_operations.h"

#include <mutex>

#include "appliance/hash_service.h"
#include "appliance/report_service.h"
#include "base/format.h"
#include "base/json_read.h"
#include "base/version.h"
#include "desktop/page_writer.h"
#include "hash/algorithm.h"
#include "mhl/create.h"
#include "mhl/format.h"
#include "mhl/standalone.h"
#include "reports/copy_report.h"
#include "updates/updates.h"

namespace tallyvane::desktop {

namespace {

using nlohmann::json;

// Every decoder ends here: if any field read recorded an error in JsonFields, that error is
// returned and the partly filled value is dropped.
template <class T>
base::Result<T> done(const base::JsonFields& f, T value) {
  if (!f.ok()) return base::Fail(f.error());
  return value;
}

// The result wrapper {key: value} with the value's JSON as written.
std::string wrapRaw(std::string_view key, std::string_view valueJson) {
  // Raw inserts valueJson unchanged, so it must already be one complete JSON value; for example,
  // key "copy" with {"valid":true} gives {"copy":{"valid":true}}.
  base::JsonWriter w = PageJsonWriter();
  w.BeginObject();
  w.Key(key).Raw(valueJson);
  w.EndObject();
  return w.Take();
}

// Whole-job progress for the MHL operations: the first callback argument is ignored and path, done
// and total go to reportOperationTotalProgress. The copy uses reportOperationProgress instead.
// services is captured by value, so the callback keeps its own copy of the context.
mhl::ProgressFunc wholeJobProgress(const Ctx& ctx) {
  base::Context services = ctx.ForServices();
  return [services](const std::string&, const std::string& path, int64_t done, int64_t total) {
    appliance::reportOperationTotalProgress(services, path, done, total);
  };
}

}  // namespace

// Algorithm names stay strings here and are parsed only when the work runs, so an unknown name
// fails the running operation, not the StartOperation call.
base::Result<VerifiedCopyRequest> DecodeVerifiedCopyRequest(const json& v) {
  base::JsonFields f(v, "VerifiedCopyRequest");
  VerifiedCopyRequest r;
  f.Strings("sources", r.Sources);
  f.Strings("destinations", r.Destinations);
  f.Strings("algorithms", r.Algorithms);
  f.Bool("writeMhl", r.WriteMHL);
  f.Object("details", r.Details, appliance::DecodeJobDetails);
  f.Str("reportFolder", r.ReportFolder);
  return done(f, std::move(r));
}

base::Result<MHLCreateRequest> DecodeMHLCreateRequest(const json& v) {
  base::JsonFields f(v, "MHLCreateRequest");
  MHLCreateRequest r;
  f.Str("folder", r.Folder);
  f.Strings("formats", r.Formats);
  f.Str("author", r.Author);
  f.Str("location", r.Location);
  f.Str("comment", r.Comment);
  return done(f, std::move(r));
}

base::Result<MHLVerifyRequest> DecodeMHLVerifyRequest(const json& v) {
  base::JsonFields f(v, "MHLVerifyRequest");
  MHLVerifyRequest r;
  f.Str("target", r.Target);
  f.Str("basePath", r.BasePath);
  return done(f, std::move(r));
}

void WriteJson(base::JsonWriter& w, const VerifiedCopyResponse& r) {
  // The copy result's object, reopened so the report members follow its own.
  std::string result;
  // With no copy result, result stays empty and only the report members are written.
  if (r.Result) {
    base::JsonWriter inner = PageJsonWriter();
    transfer::WriteJson(inner, *r.Result);
    result = inner.Take();
  }
  base::JsonWriter tail = PageJsonWriter();
  tail.BeginObject();
  tail.Key("reportPath").String(r.ReportPath);
  tail.Key("reportPaths").BeginArray();
  for (const auto& p : r.ReportPaths) tail.String(p);
  tail.EndArray();
  // reportError is left out when the save succeeded, so callers test for the key's presence.
  if (!r.ReportError.empty()) tail.Key("reportError").String(r.ReportError);
  tail.EndObject();
  std::string members = tail.Take();
  // Splices two objects into one by dropping the result's closing brace and the members' opening
  // brace and joining them with a comma: {"valid":true} and
  // {"reportPath":"r.pdf","reportPaths":[]} become
  // {"valid":true,"reportPath":"r.pdf","reportPaths":[]}. Requiring size > 2 keeps "{}" out, which
  // would otherwise give "{,".
  if (result.size() > 2 && result.front() == '{' && result.back() == '}') {
    w.Raw(result.substr(0, result.size() - 1) + "," + members.substr(1));
  } else {
    w.Raw(members);
  }
}

void WriteJson(base::JsonWriter& w, const AppInfo& info) {
  w.BeginObject();
  w.Key("productName").String(info.ProductName);
  w.Key("version").String(info.Version);
  w.Key("productUrl").String(info.ProductURL);
  w.EndObject();
}

base::Result<VerifiedCopyResponse> runVerifiedCopy(const transfer::CopyFunc& copy, const Ctx& ctx,
                                                   const VerifiedCopyRequest& r) {
  // Each name is parsed strictly before the copy starts; the first unknown one fails the call with
  // nothing copied and no report written.
  std::vector<hash::Algorithm> algorithms;
  for (const auto& name : r.Algorithms) {
    auto a = hash::ParseAlgorithmStrict(name);
    if (!a) return base::Fail(a.error());
    algorithms.push_back(*a);
  }
  reports::Details details = appliance::ReportDetails(r.Details);
  // StartedAt is taken before the copy and CompletedAt after it, so the report spans the copy
  // engine's run.
  details.StartedAt = base::Now();

  base::Context services = ctx.ForServices();
  transfer::Request req;
  req.Sources = r.Sources;
  req.Destinations = r.Destinations;
  req.Algorithms = std::move(algorithms);
  req.WriteMHL = r.WriteMHL;
  req.ToolVersion = std::string(base::kToolVersion);
  req.Progress = [services](const std::string&, const std::string& path, int64_t done,
                            int64_t total) {
    appliance::reportOperationProgress(services, path, done, total);
  };
  // Unlike req.Progress, which gets path and counts, this gets the whole transfer::Progress and
  // the full Ctx.
  req.OnProgress = [ctx](const transfer::Progress& p) { reportCopyProgress(ctx, p); };
  transfer::CopyOutcome out = copy(ctx.context, std::move(req));

  details.CompletedAt = base::Now();
  // The report is built from the outcome whether the copy succeeded, failed or was cancelled.
  reports::Report report = reports::FromCopy(out.Result.get(), out.Err, details);
  std::vector<std::string> paths;
  std::optional<base::Error> saveErr;
  // A blank or all-space folder means the default report folder; either choice passes
  // checkReportFolder.
  std::string named(base::TrimSpace(r.ReportFolder));
  auto folder = appliance::checkReportFolder(named.empty() ? appliance::ReportFolder()
                                                          : std::filesystem::path(named));
  // A refused folder or a failed save never fails the operation by itself; on a successful copy it
  // only becomes ReportError.
  if (!folder) {
    saveErr = folder.error();
  } else {
    reports::SaveAllResult saved =
        appliance::SaveReportFiles(folder->string(), report, {"pdf", "json"});
    for (const auto& p : saved.Paths) paths.push_back(p.string());
    if (!saved.Status) saveErr = saved.Status.error();
  }

  // A copy error wins over the report state. If at least one report was saved, the message gains
  // ". The report is at " and the first saved path; any save error is then dropped.
  if (out.Err) {
    if (!paths.empty()) {
      return base::Fail(base::Error::WithCause(out.Err->Message() + ". The report is at " + paths.front(), *out.Err));
    }
    return base::Fail(*out.Err);
  }
  VerifiedCopyResponse resp;
  resp.Result = out.Result;
  resp.ReportPaths = paths;
  // ReportPath repeats the first saved path, or stays empty when nothing was saved.
  if (!paths.empty()) resp.ReportPath = paths.front();
  if (saveErr) resp.ReportError = saveErr->Message();
  return resp;
}

base::Result<mhl::CreateResult> runMHLCreate(const Ctx& ctx, const std::string& folder,
                                             const std::vector<std::string>& formats,
                                             const std::string& author,
                                             const std::string& location,
                                             const std::string& comment) {
  mhl::CreateOptions opts;
  // Formats are parsed before anything is created, so one unknown name fails the call before
  // mhl::Create runs.
  for (const auto& name : formats) {
    auto f = mhl::ParseFormat(name);
    if (!f) return base::Fail(f.error());
    opts.Formats.push_back(*f);
  }
  opts.ToolVersion = std::string(base::kToolVersion);
  // Author, location, comment and folder are trimmed, so "  Ana Lima  " is recorded as "Ana Lima".
  opts.Author = std::string(base::TrimSpace(author));
  opts.Location = std::string(base::TrimSpace(location));
  opts.Comment = std::string(base::TrimSpace(comment));
  opts.Progress = wholeJobProgress(ctx);
  return mhl::Create(ctx.context, std::filesystem::path(std::string(base::TrimSpace(folder))),
                     std::move(opts));
}

base::Result<mhl::VerifyResult> runMHLVerify(const Ctx& ctx, const std::string& target,
                                             const std::string& basePath) {
  // Target and basePath are passed as given, untrimmed.
  return mhl::Verify(ctx.context, target, basePath, wholeJobProgress(ctx));
}

OperationRunner copyOperationRunner() {
  // Runs at start time: a request that does not decode fails the start call. The init-capture
  // copies the copy engine function, so the work does not need b or j once it has been returned.
  return [](DesktopBindings& b, const json& j) -> base::Result<OperationWork> {
    auto req = DecodeVerifiedCopyRequest(j);
    if (!req) return base::Fail(req.error());
    return [copy = b.engines().copy, r = *req](const Ctx& ctx) -> OperationOutcome {
      auto res = runVerifiedCopy(copy, ctx, r);
      // A failed run gives empty result JSON plus the error; a successful one gives {"copy": …}
      // and no error.
      if (!res) return {"", res.error()};
      base::JsonWriter w = PageJsonWriter();
      WriteJson(w, *res);
      return {wrapRaw("copy", w.Take()), std::nullopt};
    };
  };
}

OperationRunner mhlCreateOperationRunner() {
  return [](DesktopBindings&, const json& j) -> base::Result<OperationWork> {
    auto req = DecodeMHLCreateRequest(j);
    if (!req) return base::Fail(req.error());
    return [r = *req](const Ctx& ctx) -> OperationOutcome {
      auto res = runMHLCreate(ctx, r.Folder, r.Formats, r.Author, r.Location, r.Comment);
      if (!res) return {"", res.error()};
      base::JsonWriter w = PageJsonWriter();
      mhl::WriteJson(w, *res);
      return {wrapRaw("mhl", w.Take()), std::nullopt};
    };
  };
}

OperationRunner mhlVerifyOperationRunner() {
  return [](DesktopBindings&, const json& j) -> base::Result<OperationWork> {
    auto req = DecodeMHLVerifyRequest(j);
    if (!req) return base::Fail(req.error());
    return [r = *req](const Ctx& ctx) -> OperationOutcome {
      auto res = runMHLVerify(ctx, r.Target, r.BasePath);
      if (!res) return {"", res.error()};
      base::JsonWriter w = PageJsonWriter();
      mhl::WriteJson(w, *res);
      return {wrapRaw("mhlVerification", w.Take()), std::nullopt};
    };
  };
}

}  // namespace tallyvane::desktop
