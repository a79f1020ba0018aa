// `appliance status`: one line on the user's archive store, read through
// the service facade as the desktop program reads it.
#include <fmt/format.h>

#include "appliance/archive_types.h"
#include "appliance/facade.h"
#include "cli/archive_command.h"
#include "cli/output.h"

namespace tallyvane::cli {

base::Status applianceStatus(Invocation& inv) {
  auto facade = archiveHooks().newFacade();
  if (!facade) return base::Fail(facade.error());
  auto overview = (*facade)->ArchiveFolders();
  if (!overview) return base::Fail(overview.error());
  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("archive");
      WriteJson(w, *overview);
      w.EndObject();
    });
    return {};
  }
  int64_t files = 0;
  int64_t findings = 0;
  for (const archive::FolderStatus& s : overview->Folders) {
    files += s.BaselineFiles;
    findings += s.Open.Problems();
  }
  Out(fmt::format("Archive: {} watched folders, {} files recorded, {} findings waiting for a "
                  "decision, {} checks overdue\n",
                  overview->Folders.size(), files, findings, overview->Overdue));
  return {};
}

}  // namespace tallyvane::cli
