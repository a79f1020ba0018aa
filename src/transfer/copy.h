// Running a verified copy: the plan and its preflight, the copy and
// read-back of every file, the clean-up of leftover partial files, the
// folders' times and, when asked, one ASC MHL generation per copied folder on
// every destination. A problem with one file or destination never stops the
// copy; only cancellation does.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "transfer/plan.h"
#include "transfer/preflight.h"
#include "transfer/progress.h"
#include "transfer/result.h"

namespace tallyvane::transfer {

// Plans, preflights and runs one verified copy. No result for a refused
// request, a failed walk, naming or preflight (a PreflightError when the
// preflight found problems); the result so far with the context's error when
// cancelled; otherwise the result, whose Valid says whether every file
// verified.
[[nodiscard]] CopyOutcome Copy(const base::Context& ctx, Request request);

// A request planned and preflighted once, so that a program can show the
// preflight and then copy exactly what it showed without walking the
// sources again. Callbacks may still be set on Plan.request before the copy.
struct PreparedCopy {
  plan Plan;
  PreflightReport Report;
  base::SysTime StartedAt;  // when the planning began
};

// Plans and preflights `request`, with the errors of Preflight; a report
// with problems is no error here.
[[nodiscard]] base::Result<PreparedCopy> PrepareCopy(const base::Context& ctx,
                                                     const Request& request);

// Copies a prepared request as Copy would after its own preflight: a report
// with problems gives no result and a PreflightError.
[[nodiscard]] CopyOutcome Copy(const base::Context& ctx, PreparedCopy prepared);

// The copying phase of a plan: fills `result`; its only error is the
// context's after cancellation.
[[nodiscard]] base::Status execute(const base::Context& ctx, const plan& p, tracker& t,
                                   Result& result);

// The ASC MHL folder key of an item: the top name, or empty for a file source.
std::string folderKey(const item& it);

}  // namespace tallyvane::transfer
