// The engines the desktop's work runs on, handed to DesktopBindings when it
// is made: the real ones by default, stand-ins where a test gives them. Each
// may be called from any worker thread and is never replaced afterwards,
// except an operation kind's work, which the bindings guard themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json_value.h"
#include "transfer/copy.h"
#include "transfer/drives.h"
#include "transfer/preflight.h"
#include "transfer/queue.h"
#include "transfer/request.h"
#include "updates/updates.h"

namespace tallyvane::desktop {

class DesktopBindings;
struct Ctx;

// The work of one operation, made from its request before the job starts:
// runs under the job's context and answers the JSON of the result wrapper
// (may be empty) and the error, if any.
struct OperationOutcome {
  std::string resultJson;
  std::optional<base::Error> error;
};
using OperationWork = std::function<OperationOutcome(const Ctx& ctx)>;
// Reads the request's member for one kind; a malformed member refuses the start.
using OperationRunner =
    std::function<base::Result<OperationWork>(DesktopBindings& b, const base::JsonValue& request)>;

// Runs a queue's cards through the copy it is handed (the engines' own).
using QueueRunnerFunc = std::function<transfer::QueueResult(
    const base::Context&, const transfer::CopyFunc&, const std::vector<transfer::Job>&,
    const std::function<bool()>&, bool, const std::function<void(int, const transfer::Job&)>&,
    const std::function<void(const transfer::JobResult&)>&)>;
using DriveListFunc = std::function<base::Result<std::vector<transfer::Drive>>()>;
using PreflightFunc = std::function<base::Result<transfer::PreflightReport>(
    const base::Context&, const transfer::Request&)>;

struct Engines {
  transfer::CopyFunc copy;      // one verified copy
  QueueRunnerFunc queueRunner;  // the cards of a copy queue, one after another
  DriveListFunc driveList;      // the mounted drives
  PreflightFunc preflight;      // a copy's dry run
  // The work behind each operation kind, by kind.
  std::map<std::string, OperationRunner, std::less<>> runners;
  updates::Feed updateFeed;  // where the update check asks
  // The log the support text reads; empty: the application log's default
  // path, found at each read.
  std::filesystem::path supportLog;
};

// The work behind each of the page's operation kinds.
std::map<std::string, OperationRunner, std::less<>> BuiltInOperationRunners();

// `given` with every engine it leaves empty (and every operation kind it
// does not name) filled with the real one.
Engines WithRealEngines(Engines given);

}  // namespace tallyvane::desktop
