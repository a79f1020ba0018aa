// An ASC MHL generation a check adds is named in the folder's history even
// when the check is stopped before its own records: its "check_started"
// record says beforehand that a generation follows a clean run, and the
// generation carries the check's id in its comment. Whoever next takes the
// folder's check lock looks for the generation of a run that never named
// it and records it.
#include <filesystem>

#include "archive/mhl_baseline.h"
#include "archive/store.h"
#include "base/format.h"
#include "mhl/generation.h"
#include "mhl/lock.h"
#include "mhl/parse.h"
#include "safeio/stable.h"

namespace tallyvane::archive {

std::string generationComment(const std::string& checkID) {
  return "Tallyvane archive check " + checkID;
}

std::optional<std::string> generationCommented(const std::string& root,
                                               const std::string& comment) {
  const std::filesystem::path dir = std::filesystem::path(root) / mhl::kHistoryFolder;
  // The chain as every reader of the history sees it: a generation moved
  // into place whose chain entry a stopped write never wrote is listed.
  auto read = safeio::ReadFileShared(dir / mhl::kChainFile);
  auto [pending, withPending] = mhl::chainWithPending(dir, read);
  if (!withPending && !read) return std::nullopt;
  auto chain = mhl::parseChain(withPending ? pending : *read);
  if (!chain) return std::nullopt;
  // A generation a check just added is one of the last.
  for (auto it = chain->Lists.rbegin(); it != chain->Lists.rend(); ++it) {
    const std::string& name = it->Path;
    // The chain names files of its own folder; anything else is not ours.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos) {
      continue;
    }
    auto bytes = safeio::ReadFileShared(dir / name);
    if (!bytes) continue;
    auto parsed = mhl::parseHashList(*bytes);
    if (parsed && base::TrimSpace(parsed->Creator.Comment) == comment) {
      return (dir / name).string();
    }
  }
  return std::nullopt;
}

void Store::settleGeneration(const archive::Folder& folder) const {
  // The last run that began: every earlier one was settled by the taker of
  // the lock after it, which began a run of its own only once it had.
  std::optional<Record> started;
  bool named = false;
  std::optional<CheckSummary> finished;
  HistoryScan scan = scanHistory(
      folderDir(folder.ID) + "/history.jsonl", [&](const RecordHead& head, std::string_view line) {
        if (head.kind == RecordKind::CheckStarted) {
          started = decodeRecordLine(line);
          named = false;
          finished.reset();
          return;
        }
        if (!started || !started->AddsMHLGeneration ||
            (head.kind != RecordKind::CheckFinished && head.kind != RecordKind::MHLGeneration)) {
          return;
        }
        auto rec = decodeRecordLine(line);
        if (!rec || rec->CheckID != started->CheckID) return;
        if (rec->Kind == RecordKind::MHLGeneration) {
          named = true;
        } else if (rec->Check) {
          finished = rec->Check;
        }
      });
  // Unread, the log may name it: it waits for a log that can be read.
  if (scan.err || !started || !started->AddsMHLGeneration || named) return;
  std::string generation;
  if (finished) {
    // The run's own record tells whether it added one.
    generation = finished->MHLGeneration;
  } else {
    // A folder out of reach may hold it: it waits until it can be read.
    if (!fs_.rootProblem(folder.Root).empty()) return;
    generation = generationCommented(folder.Root, generationComment(started->CheckID)).value_or("");
  }
  if (generation.empty()) return;
  Record gen = generationRecord(started->CheckID, generation);
  // Not written now, it is looked for again by the next taker of the lock.
  (void)appendRecord(folder.ID, std::move(gen));
}

Record generationRecord(const std::string& checkID, const std::string& generation) {
  Record gen;
  gen.Kind = RecordKind::MHLGeneration;
  gen.CheckID = checkID;
  gen.Paths = {generation};
  gen.Note = "ASC MHL verification generation added after a clean check.";
  return gen;
}

}  // namespace tallyvane::archive
