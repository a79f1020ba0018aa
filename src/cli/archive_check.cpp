// `archive check` and `archive run-due`: one result block per folder, and
// one exit status for the whole run by the precedence findings (2), error
// (1), incomplete (5), clean (0).
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "base/context.h"
#include "base/format.h"
#include "cli/archive_command.h"

namespace tallyvane::cli {
namespace {

std::string P(std::string_view text) { return base::PrintableName(text); }

// The rank of a status in the run's precedence.
int Rank(int status) {
  switch (status) {
    case 5:
      return 1;
    case 1:
      return 2;
    case 2:
      return 3;
    default:
      return 0;
  }
}

int SummaryCandidate(const archive::CheckSummary* s) {
  if (s == nullptr) return 0;
  if (s->Verdict == "findings") return 2;
  if (s->Verdict == "incomplete" || s->Verdict == "not_available") return 5;
  return 0;
}

int ErrorCandidate(const base::Error* err) {
  if (err == nullptr) return 0;
  if (err->Is(archive::ErrBusy()) || err->Is(base::ErrCanceled())) return 5;
  return 1;
}

}  // namespace

bool hasSummary(const archive::CheckSummary& s) { return !s.ID.empty() || !s.Verdict.empty(); }

int archiveExitFor(const std::vector<std::optional<archive::CheckSummary>>& summaries,
                   const std::vector<std::optional<base::Error>>& errors) {
  int status = 0;
  auto take = [&status](int candidate) {
    if (Rank(candidate) > Rank(status)) status = candidate;
  };
  for (const auto& s : summaries) take(SummaryCandidate(s ? &*s : nullptr));
  for (const auto& e : errors) take(ErrorCandidate(e ? &*e : nullptr));
  return status;
}

std::string printCheckLine(std::string_view name, const archive::CheckSummary* summary,
                           const base::Error* err) {
  std::string out;
  if (summary != nullptr && summary->Verdict == "not_available") {
    out += fmt::format("{}: not available, skipped. {}\n", P(name), P(summary->Message));
  } else if (summary != nullptr) {
    out += fmt::format("{}: {}\n", P(name), P(summary->Message));
    if (summary->Verdict == "findings" || summary->Verdict == "incomplete") {
      out += fmt::format("  See them with: tallyvane-cli archive findings --folder {}\n",
                         P(summary->FolderID));
    }
    if (!summary->MHLGeneration.empty()) {
      out += fmt::format("  ASC MHL generation added: {}\n", P(summary->MHLGeneration));
    }
    if (!summary->MHLNote.empty()) out += fmt::format("  {}\n", P(summary->MHLNote));
  }
  if (err != nullptr &&
      (summary == nullptr || summary->Message.find(err->Message()) == std::string::npos)) {
    out += fmt::format("{}: {}\n", P(name), P(err->Message()));
  }
  return out;
}

}  // namespace tallyvane::cli
