// The work behind the copy, mhlCreate and mhlVerify operation kinds (one
// verified copy followed by its report, a new ASC MHL generation, an ASC MHL
// verification), and the program's name and version for the About screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json_value.h"

#include "appliance/settings.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "desktop/bindings.h"
#include "desktop/ctx.h"
#include "mhl/result.h"
#include "transfer/copy.h"

namespace tallyvane::desktop {

struct VerifiedCopyRequest {
  std::vector<std::string> Sources;
  std::vector<std::string> Destinations;
  std::vector<std::string> Algorithms;  // as the user gave them
  bool WriteMHL = false;
  appliance::JobDetails Details;
  std::string ReportFolder;  // empty: the default report folder
};
[[nodiscard]] base::Result<VerifiedCopyRequest> DecodeVerifiedCopyRequest(const base::JsonValue& v);

struct VerifiedCopyResponse {
  std::shared_ptr<const transfer::Result> Result;
  std::string ReportPath;
  std::vector<std::string> ReportPaths;
  std::string ReportError;
};
// The copy result's own members, then reportPath, reportPaths and (when
// set) reportError.
void WriteJson(base::JsonWriter& w, const VerifiedCopyResponse& r);

struct MHLCreateRequest {
  std::string Folder;
  std::vector<std::string> Formats;
  std::string Author;
  std::string Location;
  std::string Comment;
};
[[nodiscard]] base::Result<MHLCreateRequest> DecodeMHLCreateRequest(const base::JsonValue& v);

struct MHLVerifyRequest {
  std::string Target;
  std::string BasePath;
};
[[nodiscard]] base::Result<MHLVerifyRequest> DecodeMHLVerifyRequest(const base::JsonValue& v);

// One verified copy (through `copy`, the copy engine) and its PDF and JSON report. The report goes to the
// request's folder (blank: the default one) after the same check the copy
// queue applies, so a report cannot land among the program's own state.
[[nodiscard]] base::Result<VerifiedCopyResponse> runVerifiedCopy(const transfer::CopyFunc& copy,
                                                                 const Ctx& ctx,
                                                                 const VerifiedCopyRequest& r);
[[nodiscard]] base::Result<mhl::CreateResult> runMHLCreate(
    const Ctx& ctx, const std::string& folder, const std::vector<std::string>& formats,
    const std::string& author, const std::string& location, const std::string& comment);
[[nodiscard]] base::Result<mhl::VerifyResult> runMHLVerify(const Ctx& ctx,
                                                           const std::string& target,
                                                           const std::string& basePath);

// The operation kinds' runners, installed with the built-in ones.
OperationRunner copyOperationRunner();
OperationRunner mhlCreateOperationRunner();
OperationRunner mhlVerifyOperationRunner();

struct AppInfo {
  std::string ProductName;
  std::string Version;
  std::string ProductURL;
};
void WriteJson(base::JsonWriter& w, const AppInfo& info);

}  // namespace tallyvane::desktop
