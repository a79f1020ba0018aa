// `report`: a PDF, text, JSON or CSV report of checksums, of an ASC MHL
// check or of a checksum-list check, made and saved through the service
// facade; and the saver with which `copy` saves its copy report.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appliance/settings.h"
#include "base/error.h"
#include "base/format.h"
#include "cli/command.h"
#include "reports/writers.h"
#include "transfer/result.h"

namespace tallyvane::cli {

[[nodiscard]] base::Status handleGenerateReport(Invocation &inv);

// --project, --client, --operator and --note as typed.
appliance::JobDetails jobDetails(const Invocation &inv);

// The values split at commas and parsed; repeats are kept.
[[nodiscard]] base::Result<std::vector<reports::Format>> reportFormatList(
    const std::vector<std::string> &values);

// Saves the copy report after a copy (or its refusal) and prints what was
// saved; a failed save is printed, never returned, so it cannot change the
// copy's status.
using ReportSaver = std::function<void(const transfer::Result *result,
                                       const std::optional<base::Error> &err,
                                       base::SysTime started)>;
// A saver that does nothing unless --report-dir or --report-format was given.
[[nodiscard]] base::Result<ReportSaver> copyReportSaver(const Invocation &inv);

// A short job name for the copy's sources: "A001", "A001, A002" or
// "A001, A002 and 1 more".
std::string copySourceNames(const std::vector<std::string> &sources);

} // namespace tallyvane::cli
