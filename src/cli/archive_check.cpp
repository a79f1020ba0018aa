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
#include "archive/status.h"
#include "archive/store.h"
#include "cli/archive_command.h"
#include "cli/command_context.h"
#include "cli/output.h"

namespace tallyvane::cli {
namespace {

// Every folder name, message, folder ID and path that printCheckLine prints passes through this.
std::string P(std::string_view text) { return base::PrintableName(text); }

// The rank of a status in the run's precedence.
int Rank(int status) {
  // Orders the run's statuses as clean (0) < incomplete (5) < error (1) < findings (2). Any other
  // value ranks with clean, so it can never replace a status already taken.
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

// A missing summary gives 0, so it cannot raise the run's status. A folder that was not available
// counts as incomplete, never as clean.
int SummaryCandidate(const archive::CheckSummary* s) {
  if (s == nullptr) return 0;
  using archive::Verdict;
  if (s->Verdict == Verdict::Findings) return 2;
  if (s->Verdict == Verdict::Incomplete || s->Verdict == Verdict::NotAvailable) return 5;
  return 0;
}

// A busy folder or a cancelled run counts as incomplete (5). Any other error counts as a failure
// (1).
int ErrorCandidate(const base::Error* err) {
  if (err == nullptr) return 0;
  if (err->Is(archive::ErrBusy()) || err->Is(base::ErrCanceled())) return 5;
  return 1;
}

// The outcomes as JSON: null when there are none, as a run over no folder
// has no list at all.
void PrintOutcomes(const std::vector<archive::RunOutcome>& outcomes) {
  printArchiveJSON([&](base::JsonWriter& w) {
    // A run over no folder prints JSON null rather than an empty array.
    if (outcomes.empty()) {
      w.Null();
      return;
    }
    w.BeginArray();
    for (const archive::RunOutcome& o : outcomes) WriteJson(w, o);
    w.EndArray();
  });
}

// Ends the run with its status: an exit error without text unless clean.
base::Status EndWith(int status) {
  // The nonzero status goes out as an ExitError with empty text, so the process exits with that
  // code.
  if (status == 0) return {};
  return base::Fail(ExitError("", status));
}

}  // namespace

// A summary with an empty ID and verdict None, such as one from a Check that failed before its
// walk, counts as absent. It becomes nullopt: it adds no status and prints no line.
bool hasSummary(const archive::CheckSummary& s) {
  return !s.ID.empty() || s.Verdict != archive::Verdict::None;
}

// Keeps the highest-ranked candidate from every summary and then every error. Each candidate has
// its own rank, so order does not matter. Example: summaries {Findings, clean} and error {busy}
// give candidates 2, 0 and 5, so the result is 2.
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
  using archive::Verdict;
  // A folder that was not available prints its skipped line whether or not its message is empty.
  if (summary != nullptr && summary->Verdict == Verdict::NotAvailable) {
    out += fmt::format("{}: not available, skipped. {}\n", P(name), P(summary->Message));
  } else if (summary != nullptr && !summary->Message.empty()) {
    // A run that failed before its walk has no message; its error says it.
    out += fmt::format("{}: {}\n", P(name), P(summary->Message));
    // Without a findings file no finding was saved, and there is nothing
    // to see.
    if ((summary->Verdict == Verdict::Findings || summary->Verdict == Verdict::Incomplete) &&
        !summary->FindingsFile.empty()) {
      out += fmt::format("  See them with: tallyvane-cli archive findings --folder {}\n",
                         P(summary->FolderID));
    }
    if (!summary->MHLGeneration.empty()) {
      out += fmt::format("  ASC MHL generation added: {}\n", P(summary->MHLGeneration));
    }
    if (!summary->MHLNote.empty()) out += fmt::format("  {}\n", P(summary->MHLNote));
  }
  // The error gets its own line only when the summary's message does not already contain its text.
  // With no summary, it is always printed.
  if (err != nullptr &&
      (summary == nullptr || summary->Message.find(err->Message()) == std::string::npos)) {
    out += fmt::format("{}: {}\n", P(name), P(err->Message()));
  }
  return out;
}

base::Status archiveCheck(Invocation& inv) {
  std::string ref = inv.String("folder");
  bool all = inv.Bool("all");
  bool json = inv.Bool("json");
  // The command needs either a folder or --all; with neither it exits 1 before opening the store.
  if (ref.empty() && !all) {
    return base::Fail(ExitError("Error: choose a folder with --folder, or --all", 1));
  }
  auto store = openArchiveFor(inv, "command line", inv.Bool("notify"));
  if (!store) return base::Fail(store.error());
  std::vector<archive::Folder> folders;
  if (all) {
    auto listed = store->Folders();
    if (!listed) return base::Fail(archiveError(listed.error()));
    folders = std::move(listed->folders);
  } else {
    auto folder = store->Folder(ref);
    if (!folder) return base::Fail(archiveError(folder.error()));
    folders.push_back(std::move(*folder));
  }

  CommandContext ctx(inv.Context());
  archive::CheckOptions options{"command line", archiveProgress(inv),
                                inv.Bool("add-mhl-generation")};
  std::vector<std::optional<archive::CheckSummary>> summaries;
  std::vector<std::optional<base::Error>> errors;
  std::vector<archive::RunOutcome> outcomes;
  for (size_t i = 0; i < folders.size(); ++i) {
    const archive::Folder& folder = folders[i];
    // Cancellation is checked before each folder. With 5 folders cancelled at i=2, it says "3 of
    // 5". The cancel error adds status 5, so the run ends incomplete unless findings or an error
    // rank higher.
    if (auto cancelled = ctx.get().Err()) {
      if (!json) {
        Err(fmt::format("Cancelled; {} of {} folders were not checked.\n", folders.size() - i,
                        folders.size()));
      }
      errors.push_back(*cancelled);
      break;
    }
    auto [summary, err] = store->Check(ctx.get(), folder.ID, options);
    std::optional<archive::CheckSummary> got;
    if (hasSummary(summary)) got = summary;
    summaries.push_back(got);
    errors.push_back(err);
    // Skipped stays empty for a check that ran; JSON output gets the same summary and error that
    // were voted.
    outcomes.push_back(archive::RunOutcome{folder, got, "", err, err ? err->Message() : ""});
    if (!json) Out(printCheckLine(folder.Name, got ? &*got : nullptr, err ? &*err : nullptr));
  }
  // JSON is written once after the loop, while text lines go out as each folder finishes.
  if (json) PrintOutcomes(outcomes);
  return EndWith(archiveExitFor(summaries, errors));
}



base::Status archiveRunDue(Invocation& inv) {
  bool scheduled = inv.Bool("scheduled");
  // A scheduled run hides the console and names itself "scheduled task" when opening the store.
  if (scheduled) archiveHooks().hideConsole();
  auto store = openArchiveFor(inv, scheduled ? "scheduled task" : "command line",
                              inv.Bool("notify"));
  if (!store) return base::Fail(store.error());
  CommandContext ctx(inv.Context());
  // Due runs never add an ASC MHL generation.
  archive::CheckOptions options{scheduled ? "scheduled" : "command line", archiveProgress(inv),
                                false};
  auto [outcomes, runErr] = store->RunDue(ctx.get(), inv.String("folder"), options);
  // A run-level error with no outcomes fails outright. With outcomes, it is kept as the first
  // error vote below.
  if (runErr && outcomes.empty()) return base::Fail(archiveError(*runErr));

  std::vector<std::optional<archive::CheckSummary>> summaries;
  std::vector<std::optional<base::Error>> errors{runErr};
  for (const archive::RunOutcome& o : outcomes) {
    summaries.push_back(o.Summary);
    errors.push_back(o.Err);
  }
  if (inv.Bool("json")) {
    PrintOutcomes(outcomes);
  } else {
    std::string out;
    for (const archive::RunOutcome& o : outcomes) {
      // Skipped outcomes print no line, but they still appear in the JSON and take part in the
      // exit status.
      if (!o.Skipped.empty()) continue;
      out += printCheckLine(o.Folder.Name, o.Summary ? &*o.Summary : nullptr,
                            o.Err ? &*o.Err : nullptr);
    }
    Out(out.empty() ? std::string("No scheduled check is due.\n") : out);
  }
  return EndWith(archiveExitFor(summaries, errors));
}

}  // namespace tallyvane::cli
