// Running a verified copy: the plan and its preflight, the copy and
// read-back of every file, the clean-up of leftover partial files, the
// folders' times and, when asked, one ASC MHL generation per copied folder on
// every destination. A problem with one file or destination never stops the
// copy; only cancellation does.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "transfer/plan.h"
#include "transfer/progress.h"
#include "transfer/result.h"

namespace tallyvane::transfer {

// Plans, preflights and runs one verified copy. No result for a refused
// request, a failed walk, naming or preflight (a PreflightError when the
// preflight found problems); the result so far with the context's error when
// cancelled; otherwise the result, whose Valid says whether every file
// verified.
[[nodiscard]] CopyOutcome Copy(const base::Context& ctx, Request request);

// The copying phase of a plan: fills `result`; its only error is the
// context's after cancellation.
[[nodiscard]] base::Status execute(const base::Context& ctx, const plan& p, tracker& t,
                                   Result& result);

// The ASC MHL folder key of an item: the top name, or empty for a file source.
std::string folderKey(const item& it);

}  // namespace tallyvane::transfer
