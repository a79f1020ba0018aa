// The archive subcommands about the last check's findings: listing them
// page by page, accepting files as they are now and no longer watching
// some. Paths come from the watched folder and are written quoted when they
// hold control characters, so no finding can forge a line.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "archive/records.h"
#include "archive/store.h"
#include "base/format.h"
#include "cli/archive_command.h"
#include "cli/output.h"
#include "safeio/tempfile.h"

namespace tallyvane::cli {
namespace {

std::string P(std::string_view text) { return base::PrintableName(text); }

std::string FindingLine(const archive::Finding& f) {
  std::string line = fmt::format("{:<26} {}", archive::Label(f.Class), P(f.Path));
  if (!f.OldPath.empty()) line += "  (was " + P(f.OldPath) + ")";
  if (!f.Detail.empty()) line += "  " + P(f.Detail);
  return line + "\n";
}

base::Status printDecision(const Invocation& inv, const archive::DecisionResult& result) {
  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) { WriteJson(w, result); });
    return {};
  }
  std::string out = P(result.Message) + "\n";
  for (const std::string& s : result.Skipped) out += fmt::format("  Not accepted: {}\n", P(s));
  Out(out);
  return {};
}

using Decided = std::pair<archive::DecisionResult, std::optional<base::Error>>;

// `taken`: the decision stands although the error is set.
base::Status Finish(const Invocation& inv, const Decided& decided, bool taken) {
  const auto& err = decided.second;
  if (err && !taken) return base::Fail(archiveError(*err));
  // A decision taken is shown, and the run still fails with the error of
  // the step after it.
  if (auto st = printDecision(inv, decided.first); !st) return st;
  if (err) return base::Fail(archiveError(*err));
  return {};
}

// A record written whole but not flushed is the decision, taken.
base::Status Finish(const Invocation& inv, const Decided& decided) {
  return Finish(inv, decided,
                decided.second.has_value() && safeio::IsWrittenNotFlushed(*decided.second));
}

}  // namespace

base::Result<std::vector<archive::Class>> parseClasses(const std::vector<std::string>& values) {
  std::vector<archive::Class> out;
  for (const std::string& value : values) {
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string item = base::LowerText(base::TrimSpace(value.substr(start, comma - start)));
      start = comma + 1;
      if (item.empty()) continue;
      std::string word = item;
      for (char& c : word) {
        if (c == '-') c = '_';
      }
      // A finding is never of the class "unchanged", so it names none.
      auto cls = archive::ParseClass(word);
      if (!cls || *cls == archive::Class::None || *cls == archive::Class::Unchanged) {
        return base::Fail(base::Quote(item) + " is not a kind of finding");
      }
      out.push_back(*cls);
    }
  }
  return out;
}

base::Status archiveFindings(Invocation& inv) {
  auto classes = parseClasses(inv.StringList("class"));
  if (!classes) return base::Fail(archiveError(classes.error()));
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  archive::FindingQuery query;
  query.Classes = std::move(*classes);
  query.Under = inv.String("under");
  query.IncludeResolved = inv.Bool("resolved");
  query.Offset = inv.Int("offset");
  query.Limit = inv.Int("limit");
  auto [page, err] = store->Findings(inv.String("folder"), query);
  if (err) return base::Fail(archiveError(*err));
  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) { WriteJson(w, page); });
    return {};
  }
  std::string out;
  if (page.Check) {
    out += fmt::format("Check of {}: {}\n", dayMonthYearTime(page.Check->FinishedAt),
                       P(page.Check->Message));
  }
  for (const archive::Finding& f : page.Findings) out += FindingLine(f);
  int64_t shown = static_cast<int64_t>(page.Findings.size());
  if (query.Offset + shown < page.Total) {
    out += fmt::format("{} of {} shown; use --offset {} for more.\n", shown, page.Total,
                       query.Offset + shown);
  }
  Out(out);
  return {};
}

base::Status archiveAccept(Invocation& inv) {
  std::vector<std::string> paths = inv.StringList("path");
  int modes = (paths.empty() ? 0 : 1) + (inv.IsSet("under") ? 1 : 0) + (inv.IsSet("move") ? 1 : 0);
  if (modes != 1) {
    return base::Fail(ExitError("Error: give exactly one of --path, --under or --move", 1));
  }
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  std::string folder = inv.String("folder");
  if (inv.IsSet("under")) {
    std::string under = inv.String("under");
    if (under == ".") under.clear();
    return Finish(inv, store->AcceptUnder(folder, under, inv.Bool("include-corrupted")));
  }
  if (inv.IsSet("move")) return Finish(inv, store->AcceptMove(folder, inv.String("move")));
  return Finish(inv, store->Accept(folder, paths));
}

base::Status archiveUnwatch(Invocation& inv) {
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  // Its result is filled only once its record stands.
  auto decided = store->StopWatching(inv.String("folder"), inv.StringList("path"));
  return Finish(inv, decided, !decided.first.Message.empty());
}

}  // namespace tallyvane::cli
