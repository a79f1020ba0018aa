#include "cli/launcher.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "appliance/data_folder.h"
#include "base/context.h"
#include "base/format.h"
#include "cli/command.h"
#include "cli/command_context.h"
#include "cli/commands.h"
#include "cli/config_file.h"
#include "cli/log.h"
#include "cli/output.h"
#include "cli/shell_hash.h"
#include "errors/tallyvane_error.h"
#include "logger/console.h"
#include "logger/logger.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace tallyvane::cli {
namespace {

constexpr const char* kDownloadPage = "https://tallyvane.example/download";

// The program's watcher while a command runs; only the main thread sets it
// and starts it.
platform::InterruptWatcher* g_watcher = nullptr;

int Finish(const base::Error& err) {
  if (std::optional<int> status = ExitStatusOf(err)) {
    if (!err.Message().empty()) Err(err.Message() + "\n");
    return *status;
  }
  if (err.As<ShellHashShownError>() != nullptr) return 1;
  logger::Error("CLI error: {}", err.Message());
  if (errors::AsTallyvaneError(err) != nullptr) {
    Err(fmt::format("Error: {}\n", base::PrintableName(errors::GetUserFriendlyMessage(err))));
  } else {
    Err(fmt::format("Error: {}\n", base::PrintableName(err.Message())));
  }
  return 1;
}

}  // namespace

void WatchInterrupts() {
  if (g_watcher != nullptr) g_watcher->Start();
}

void launchGUI() {
  Out("Tallyvane desktop app: run Tallyvane\n");
  Out("The desktop app is a separate program from this command-line tool.\n");
  Out(fmt::format("Download: {}\n", kDownloadPage));
}

int launchCLI(const std::vector<std::string>& args) {
  App app = newCLIApp();
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  base::Status result;
  {
    // While the command runs, an interrupt cancels its context instead of
    // ending the process, so the command can clean up (temporary files,
    // partial lists) and report the cancellation itself.
    platform::InterruptWatcher watcher(cancel, platform::InterruptWatcher::When::kOnStart);
    g_watcher = &watcher;
    result = RunApp(app, ctx, args);
    g_watcher = nullptr;
  }
  cancel();
  logger::FlushOut();
  if (result) return 0;
  return Finish(result.error());
}

namespace {

int Run(int argc, char** argv) {
  appliance::settleDataDirVariable();
  if (auto loaded = InitializeConfig(); !loaded) {
    logger::Warning("Failed to load configuration: {}", loaded.error().Message());
    logger::Println("Using default settings...");
  }
  initializeLogging();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    std::string first = base::AsciiLower(args.front());
    if (first == "cli" || first == "--cli" || first == "command") {
      args.erase(args.begin());
    } else if (first == "gui" || first == "--gui") {
      launchGUI();
      return 0;
    } else if (first == "version") {
      Out(fmt::format("{} version {}\n", kAppName, versionText()));
      return 0;
    }
  }
  return launchCLI(args);
}

}  // namespace

// Output is checked once, here, for every command: a listing cut short by a
// full disk must not end as if it were complete.
int Main(int argc, char** argv) {
  // Before the settings file or anything else is opened.
  platform::OccupyClosedStandardDescriptors();
  return CloseOutput(Run(argc, argv));
}

}  // namespace tallyvane::cli
