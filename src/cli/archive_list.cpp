// `archive list` (alias `archive status`): every watched folder with its
// root, id, one line on its state and its schedule, and the store's notes.
#include <fmt/format.h>

#include <string>

#include "archive/status.h"
#include "archive/store.h"
#include "base/format.h"
#include "cli/archive_command.h"
#include "cli/output.h"

namespace tallyvane::cli {
namespace {

// Names, roots and notes pass through this, so a control character is written quoted rather than
// starting a new line.
std::string P(std::string_view text) { return base::PrintableName(text); }

// Gives a block such as "Masters (/m)  id ID", then the two-space indented state line, then an
// optional schedule line and any notes.
std::string FolderBlock(const archive::FolderStatus& s) {
  std::string out = fmt::format("{} ({})  id {}\n  {}\n", P(s.Folder.Name), P(s.Folder.Root),
                                s.Folder.ID, P(archiveStateLine(s)));
  // The schedule line appears only for an enabled schedule, and the next time only when one is
  // known.
  if (s.Folder.Schedule.Enabled()) {
    out += "  Checked " + s.Folder.Schedule.Describe();
    if (s.NextCheck) out += ", next " + weekdayTime(*s.NextCheck);
    out += "\n";
  }
  for (const std::string& note : s.Notes) out += fmt::format("  Note: {}\n", P(note));
  return out;
}

}  // namespace

// The first matching case wins: a running check, then a problem, then a missed schedule. Overdue
// without DueSince falls through to the summary.
std::string archiveStateLine(const archive::FolderStatus& s) {
  if (s.Running) return "A check is running now.";
  if (!s.Problem.empty()) return s.Problem;
  if (s.Overdue && s.DueSince) {
    return "The scheduled check of " + weekdayTime(*s.DueSince) +
           " was missed. Run: tallyvane-cli archive run-due";
  }
  // Counts are written plainly, without grouping, and one is one file.
  std::string line = s.BaselineFiles == 1 ? std::string("1 file recorded.")
                                          : fmt::format("{} files recorded.", s.BaselineFiles);
  // The last check's message follows its finish time, for example "3 files recorded. Last check
  // ...: 2 files changed."
  if (s.LastCheck) {
    line += " Last check " + dayMonthYearTime(s.LastCheck->FinishedAt) + ": " +
            s.LastCheck->Message;
  } else {
    line += " Not checked yet.";
  }
  // Zero or a negative count adds nothing; 2 gives " 2 findings wait for a decision."
  if (int64_t open = s.Open.Problems(); open > 0) {
    line += open == 1 ? std::string(" 1 finding waits for a decision.")
                      : fmt::format(" {} findings wait for a decision.", open);
  }
  // An unfinished check is always noted last.
  if (s.Interrupted) line += " A check started " + shortTime(*s.Interrupted) + " did not finish.";
  return line;
}

base::Status archiveList(Invocation& inv) {
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  auto list = store->Statuses();
  if (!list) return base::Fail(archiveError(list.error()));
  if (inv.Bool("json")) {
    // The JSON form is an object with "folders" and then "notes".
    printArchiveJSON([&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("folders").BeginArray();
      for (const archive::FolderStatus& s : list->statuses) WriteJson(w, s);
      w.EndArray();
      w.Key("notes").Strings(list->warnings, true);
      w.EndObject();
    });
    return {};
  }
  std::string out;
  // With no folders, the hint line is printed, and the store's notes still follow it.
  if (list->statuses.empty()) {
    out += "No folders are watched. Add one with: tallyvane-cli archive add --name NAME --root "
           "FOLDER\n";
  }
  for (const archive::FolderStatus& s : list->statuses) out += FolderBlock(s);
  for (const std::string& note : list->warnings) out += fmt::format("Note: {}\n", P(note));
  Out(out);
  return {};
}

}  // namespace tallyvane::cli
