// The verified-copy report: turns the outcome of one verified copy (one that
// ran to its end, failed, was cancelled, or was refused before it started)
// or of one card of a copy queue into a Report whose verdict says in plain
// words what the copy proves. The builders never fail and never touch the
// disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reports/report.h"
#include "transfer/result.h"

namespace tallyvane::reports {

// The report of one copy. `result` is null when the copy never ran (its
// request was refused, or its preflight refused it: `err` then carries a
// PreflightError whose report is used). `err` is none for a copy that ran to
// its end, a cancellation for a cancelled copy, anything else for a failure.
Report FromCopy(const transfer::Result* result, const std::optional<base::Error>& err,
                const Details& details);

// The report of one card of a copy queue, from the fields of its job result
// (`state` is "verified", "problems", "failed", "canceled" or "not-run").
// The index is not used.
Report FromQueueJob(int index, std::string_view name, std::string_view state,
                    const transfer::Result* result, std::string_view error,
                    const std::optional<transfer::PreflightReport>& preflight,
                    const Details& details);

// The short text of one "folder: reason" entry of an ASC MHL history that was
// not written, for destination tables.
std::string mhlNotWrittenShort(std::string_view entry);

// The sentence of one such entry on `root`, for the verdict's details.
std::string mhlNotWrittenSentence(std::string_view root, std::string_view entry);

// No names: the fallback; one to three joined by ", "; more: the first
// three and " and N more".
std::string joinNames(const std::vector<std::string>& names, std::string_view fallback);

// True when `err` is, or wraps, a cancellation or an expired deadline.
bool isCancel(const std::optional<base::Error>& err);

// Algorithm ids ordered by their place in `order` (the last place of an id
// listed twice); ids not in `order` follow in byte order.
std::vector<std::string> sortAlgorithms(std::vector<std::string> ids,
                                        const std::vector<std::string>& order);

}  // namespace tallyvane::reports
