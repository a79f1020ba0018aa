// The page's background operations: starting one of the nine kinds, reading
// and cancelling it, and running a registered job on the calling thread.
#include <map>
#include <mutex>

#include "base/format.h"
#include "base/json.h"
#include "base/json_read.h"
#include "desktop/bindings.h"
#include "desktop/copy_operations.h"
#include "desktop/page_writer.h"

namespace tallyvane::desktop {

namespace {

using nlohmann::json;

// The request member each kind reads.
std::string_view memberOf(JobKind kind) {
  // Only VerifyManifest reads a member not named by its kind's text. For example, a verifyManifest
  // request carries its fields under "verification".
  if (kind == JobKind::VerifyManifest) return "verification";
  return Text(kind);
}

// Produces an object with one key, for example {"batch": …}, where the value is written by
// appliance::WriteJson.
template <class T>
std::string wrap(std::string_view key, const T& value) {
  base::JsonWriter w = PageJsonWriter();
  w.BeginObject();
  w.Key(key);
  appliance::WriteJson(w, value);
  w.EndObject();
  return w.Take();
}

// A failure gives an empty result text plus the error; a success gives the wrapped value and no
// error.
template <class T>
OperationOutcome outcome(std::string_view key, const base::Result<T>& r) {
  if (!r) return {"", r.error()};
  return {wrap(key, *r), std::nullopt};
}

}  // namespace

// std::less<> lets operationRunnerFor look up a string_view without first building a std::string.
std::map<std::string, OperationRunner, std::less<>> BuiltInOperationRunners() {
  std::map<std::string, OperationRunner, std::less<>> m;
  // Each runner decodes its request at once, so bad input fails when the operation starts. It then
  // returns work that runs later with the job's context. Hash alone answers an unwrapped
  // HashResponse.
  m["hash"] = [](DesktopBindings& b, const json& j) -> base::Result<OperationWork> {
    auto req = appliance::DecodeHashRequest(j);
    if (!req) return base::Fail(req.error());
    // The service is captured into the work so that it can still be used after the runner returns.
    auto hashes = b.hashService();
    return [hashes, r = *req](const Ctx& ctx) -> OperationOutcome {
      auto res = hashes->HashContext(ctx.ForServices(), r.Path, r.Text, r.Algorithms);
      if (!res) return {"", res.error()};
      base::JsonWriter w = PageJsonWriter();
      appliance::WriteJson(w, appliance::HashResponse{*res});
      return {w.Take(), std::nullopt};
    };
  };
  m["batch"] = [](DesktopBindings& b, const json& j) -> base::Result<OperationWork> {
    auto req = appliance::DecodeBatchHashRequest(j);
    if (!req) return base::Fail(req.error());
    auto hashes = b.hashService();
    return [hashes, r = *req](const Ctx& ctx) {
      return outcome("batch", hashes->BatchHashContext(ctx.ForServices(), r.Paths, r.Algorithms,
                                                      r.Recursive));
    };
  };
  m["report"] = [](DesktopBindings& b, const json& j) -> base::Result<OperationWork> {
    auto req = appliance::DecodeReportRequest(j);
    if (!req) return base::Fail(req.error());
    auto facade = b.localOperations();
    return [facade, r = *req](const Ctx& ctx) {
      return outcome("report", facade->GenerateReportContext(ctx.ForServices(), r));
    };
  };
  m["manifest"] = [](DesktopBindings& b, const json& j) -> base::Result<OperationWork> {
    auto req = appliance::DecodeManifestGenerateRequest(j);
    if (!req) return base::Fail(req.error());
    auto facade = b.localOperations();
    return [facade, r = *req](const Ctx& ctx) -> OperationOutcome {
      auto made = facade->GenerateManifestContext(ctx.ForServices(), r);
      // A list saved with unreadable items fails, and says where it is.
      if (!made) {
        // If the error carries a saved response, both the wrapped response and the error are
        // returned. The page then learns where the partial list was saved.
        if (const auto* saved = made.error().As<appliance::ManifestGenerateResponse>()) {
          return {wrap("manifest", *saved), made.error()};
        }
      }
      return outcome("manifest", made);
    };
  };
  // Needs nothing from the bindings; the work calls the free verifyManifestFile with the manifest
  // and base paths.
  m["verifyManifest"] = [](DesktopBindings&, const json& j) -> base::Result<OperationWork> {
    auto req = appliance::DecodeManifestVerifyRequest(j);
    if (!req) return base::Fail(req.error());
    return [r = *req](const Ctx& ctx) {
      return outcome("verification",
                     appliance::verifyManifestFile(ctx.ForServices(), r.ManifestPath, r.BasePath));
    };
  };
  m["evidence"] = [](DesktopBindings& b, const json& j) -> base::Result<OperationWork> {
    auto req = appliance::DecodeEvidenceExportRequest(j);
    if (!req) return base::Fail(req.error());
    auto facade = b.localOperations();
    return [facade, r = *req](const Ctx& ctx) {
      return outcome("evidence", facade->ExportEvidenceContext(ctx.ForServices(), r));
    };
  };
  // These three kinds take their runners ready-made from copy_operations.
  m["copy"] = copyOperationRunner();
  m["mhlCreate"] = mhlCreateOperationRunner();
  m["mhlVerify"] = mhlVerifyOperationRunner();
  return m;
}

namespace {

// Counts only strings that still have text after trimming. Anything that is not an object, or
// lacks a "destinations" array, counts 0. For example, ["A", "  ", 3] counts 1.
int countDestinations(const json& copy) {
  if (!copy.is_object()) return 0;
  auto it = copy.find("destinations");
  if (it == copy.end() || !it->is_array()) return 0;
  int n = 0;
  for (const json& d : *it) {
    if (d.is_string() && !base::TrimSpace(d.get_ref<const std::string&>()).empty()) ++n;
  }
  return n;
}

}  // namespace

// An empty runner removes the kind instead of storing it. The mutex guards the map against lookups
// running at the same time.
void DesktopBindings::setOperationRunner(const std::string& kind, OperationRunner runner) {
  std::lock_guard lock(runnersMu_);
  if (runner) {
    engines_.runners[kind] = std::move(runner);
  } else {
    engines_.runners.erase(kind);
  }
}

// Returns a copy, so the caller runs the runner outside the lock; an unknown kind gives an empty
// runner.
OperationRunner DesktopBindings::operationRunnerFor(std::string_view kind) const {
  std::lock_guard lock(runnersMu_);
  auto it = engines_.runners.find(kind);
  return it == engines_.runners.end() ? OperationRunner{} : it->second;
}

base::Result<DesktopOperationStatus> DesktopBindings::StartOperation(const json& request) {
  if (!request.is_object()) return base::Fail("the operation request must be a JSON object");
  std::string named;
  // A missing or null kind leaves named empty, and the empty name is passed to ParseJobKind like
  // any other.
  if (auto it = request.find("kind"); it != request.end() && !it->is_null()) {
    if (!it->is_string()) return base::Fail("the operation kind must be a text");
    named = it->get<std::string>();
  }
  std::optional<JobKind> parsed = ParseJobKind(named);
  // The queue kind is refused here even though it parses.
  if (!parsed || *parsed == JobKind::Queue)
    return base::Fail("unsupported operation " + base::Quote(named));
  JobKind kind = *parsed;
  // The runner is looked up by the kind text as sent, through the registered map.
  OperationRunner runner = operationRunnerFor(named);
  if (!runner) return base::Fail("operation " + base::Quote(named) + " is not available");
  // A member left out (or null) reads as the empty request, as the page's
  // own zero value would.
  static const json kEmpty = json::object();
  auto member = request.find(memberOf(kind));
  bool absent = member == request.end() || member->is_null();
  // The runner decodes before a job id is taken, so a rejected request leaves no job behind.
  auto work = runner(*this, absent ? kEmpty : *member);
  if (!work) return base::Fail(work.error());

  if (closing()) return base::Fail(ErrClosing());
  auto id = newJobID();
  if (!id) return base::Fail(id.error());
  std::function<void()> release = [] {};
  // For writer kinds, acquire returns the function that frees the slot. For other kinds, release
  // stays a no-op, so the later calls need no branch.
  if (IsWriterKind(kind)) {
    auto held = writer_.acquire(kind, *id);
    if (!held) return base::Fail(held.error());
    release = *held;
  }
  auto begun = jobs_.begin(shellContext(), *id, kind);
  if (!begun) {
    // The writer slot is freed when the job cannot begin; otherwise it would stay held.
    release();
    return base::Fail(begun.error());
  }
  // Destinations are recorded only for a copy whose member was present; an absent member leaves
  // the count unset.
  if (kind == JobKind::Copy && !absent) jobs_.setDestinations(*id, countDestinations(*member));
  // The status is read before the task is scheduled, so the answer shows the job as just begun.
  auto status = jobs_.status(*id);

  // The work is skipped if the context is already cancelled, and the context's error is recorded
  // instead. The slot is released before finish, so it is free by the time the job shows as
  // finished.
  runTask([this, id = *id, ctx = begun->ctx, work = std::move(*work), release] {
    OperationOutcome out;
    if (auto err = ctx.context.Err()) {
      out.error = *err;
    } else {
      out = work(ctx);
    }
    release();
    jobs_.finish(id, std::move(out.resultJson), out.error);
    notifyJobsChanged();
  });
  // Listeners hear of the new job now; the task notifies again once it finishes.
  notifyJobsChanged();
  return status;
}

base::Result<DesktopOperationStatus> DesktopBindings::GetOperation(const std::string& id) {
  return jobs_.Get(id);
}

std::optional<DesktopOperationStatus> DesktopBindings::LastOperation() { return jobs_.Last(); }

base::Result<DesktopOperationStatus> DesktopBindings::CancelOperation(const std::string& id) {
  return jobs_.Cancel(id);
}

// Uses the same job bookkeeping on the calling thread, but with no runner and no writer slot. The
// job always finishes with an empty result text.
base::Status DesktopBindings::runSyncOperation(JobKind kind,
                                               const std::function<base::Status(const Ctx&)>& work) {
  if (closing()) return base::Fail(ErrClosing());
  auto id = newJobID();
  if (!id) return base::Fail(id.error());
  auto begun = jobs_.begin(shellContext(), *id, kind);
  if (!begun) return base::Fail(begun.error());
  notifyJobsChanged();
  base::Status st = work(begun->ctx);
  // An error is recorded only when the work's status failed; the status is then returned to the
  // caller unchanged.
  jobs_.finish(*id, "", st ? std::nullopt : std::optional<base::Error>(st.error()));
  notifyJobsChanged();
  return st;
}

}  // namespace tallyvane::desktop
