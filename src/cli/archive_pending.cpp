// The archive subcommands whose store operations this program does not have
// yet.
#include <fmt/format.h>

#include "cli/archive_command.h"

namespace tallyvane::cli {
namespace {

base::Status Pending(const char* name) {
  return base::Fail(fmt::format("the archive {} command is not available yet", name));
}

}  // namespace

base::Status archiveList(Invocation&) { return Pending("list"); }
base::Status archiveCheck(Invocation&) { return Pending("check"); }
base::Status archiveRunDue(Invocation&) { return Pending("run-due"); }
base::Status archiveFindings(Invocation&) { return Pending("findings"); }
base::Status archiveAccept(Invocation&) { return Pending("accept"); }
base::Status archiveUnwatch(Invocation&) { return Pending("unwatch"); }
base::Status archiveSchedule(Invocation&) { return Pending("schedule"); }

}  // namespace tallyvane::cli
