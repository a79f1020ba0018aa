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
base::Status archiveRunDue(Invocation&) { return Pending("run-due"); }
base::Status archiveSchedule(Invocation&) { return Pending("schedule"); }

}  // namespace tallyvane::cli
