// `mhl create` and `mhl verify`: recording a new ASC MHL generation for a
// folder and checking a folder's history, a stand-alone ASC MHL manifest or
// an MHL 1.1 list, with one line per problem and status 2 when any is found.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/version.h"
#include "cli/command_context.h"
#include "cli/mhl_command.h"
#include "cli/output.h"
#include "mhl/create.h"
#include "mhl/format.h"
#include "mhl/standalone.h"
#include "mhl/verify.h"

namespace tallyvane::cli {
namespace {

// Names come from cards someone else prepared: one holding a newline must
// not print a line of its own.
std::string P(std::string_view text) { return base::PrintableName(text); }

// One line per problem; the exit error with status 2 unless the result is
// valid.
base::Status reportMHLProblems(const std::vector<mhl::Issue>& failed,
                               const std::vector<std::string>& missing, bool valid,
                               const std::vector<std::string>& history_issues) {
  for (const mhl::Issue& issue : failed)
    Out(fmt::format("  FAILED {}: {}\n", P(issue.Path), P(issue.Problem)));
  for (const std::string& path : missing) Out(fmt::format("  MISSING {}\n", P(path)));
  for (const std::string& issue : history_issues) Out(fmt::format("  HISTORY {}\n", P(issue)));
  if (valid) {
    Out("All recorded files match.\n");
    return {};
  }
  return base::Fail(ExitError("ASC MHL check found problems", 2));
}

}  // namespace

base::Status MhlCreateAction(Invocation& inv) {
  if (inv.Args().size() != 1) return base::Fail("give exactly one folder");
  mhl::CreateOptions options;
  for (const std::string& name : splitList(inv.StringList("formats"))) {
    auto format = mhl::ParseFormat(name);
    if (!format) return base::Fail(format.error());
    options.Formats.push_back(*format);
  }
  options.ToolVersion = std::string(base::kToolVersion);
  options.Author = inv.String("author");
  options.Location = inv.String("location");
  options.Comment = inv.String("comment");

  CommandContext ctx(inv.Context());
  auto result = mhl::Create(ctx.get(), inv.Args().front(), std::move(options));
  if (!result) return base::Fail(result.error());
  Out(fmt::format("Generation {} written: {}\n", result->Generation, P(result->GenerationFile)));
  Out(fmt::format("{} files ({} new, {} verified)\n", result->Files, result->NewFiles,
                  result->VerifiedFiles));
  for (const std::string& nested : result->NestedGenerations) {
    Out(fmt::format("  nested history generation written: {}\n", P(nested)));
  }
  return reportMHLProblems(result->Failed, result->Missing, result->Valid, result->ChainIssues);
}

base::Status MhlVerifyAction(Invocation& inv) {
  if (inv.Args().size() != 1) return base::Fail("give one folder or .mhl file");
  CommandContext ctx(inv.Context());
  auto result = mhl::Verify(ctx.get(), inv.Args().front(), inv.String("base"), nullptr);
  if (!result) return base::Fail(result.error());
  const mhl::VerifyResult& r = *result;
  Out(fmt::format("{} at {}: {} of {} recorded files verified\n", mhl::Text(r.Kind), P(r.Root),
                  r.VerifiedFiles, r.RecordedFiles));
  if (!r.NestedHistories.empty()) {
    Out(fmt::format("  includes {} nested histories: {}\n", r.NestedHistories.size(),
                    P(fmt::format("{}", fmt::join(r.NestedHistories, ", ")))));
  }
  if (r.DirectoryHashesChecked > 0) {
    Out(fmt::format("  {} recorded folder and root hashes recomputed and compared\n",
                    r.DirectoryHashesChecked));
  }
  for (const std::string& note : r.Notes) Out(fmt::format("  NOTE {}\n", P(note)));
  for (const std::string& path : r.NewFiles) Out(fmt::format("  NEW (not recorded) {}\n", P(path)));
  for (const std::string& path : r.Unverifiable) {
    Out(fmt::format("  UNVERIFIABLE (no hash Tallyvane can check) {}\n", P(path)));
  }
  return reportMHLProblems(r.Failed, r.Missing, r.Valid, r.ChainIssues);
}

}  // namespace tallyvane::cli
