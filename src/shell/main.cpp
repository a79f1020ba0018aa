// Tallyvane: the desktop program. Opens the log, makes the window with the
// page and runs it until the window closes; then stops every job under the
// shutdown deadline, waits for the page's calls and logs the end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/version.h"
#include "logger/logger.h"
#include "platform/machine.h"
#include "shell/data_folders.h"
#include "shell/glib_log.h"
#include "shell/self_check.h"
#include "shell/window.h"

namespace {

using namespace tallyvane;

// The application log, or one that drops every line when the file cannot
// be opened: the program starts either way.
void startLog() {
  auto log = logger::NewAppLog(false);
  if (log) {
    logger::SetGlobalLogger(*log);
  } else if (auto silent = logger::New(logger::LogLevel::INFO, false, {}, 0, true)) {
    logger::SetGlobalLogger(*silent);
  }
  logger::Info("{} {} started (linux/{})", "Tallyvane", base::kToolVersion,
               platform::Architecture());
}

// A logout, a service stop or Ctrl+C ends the program as a close answered
// Yes does: no copy is left half-written and the report says it was
// cancelled. The handlers run in the main loop, not in the signal handler,
// and are in place from the first moment of the program: a signal received
// while it still starts waits for the window, which then closes at once.
// Unset once the window has gone.
shell::Window* endingWindow = nullptr;
const char* endingBeforeWindow = nullptr;  // a signal that came before it

void endOnSignals() {
  struct Ending {
    int signal;
    const char* name;
  };
  static constexpr Ending kEndings[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& ending : kEndings) {
    g_unix_signal_add(
        ending.signal,
        +[](gpointer data) -> gboolean {
          const char* name = static_cast<const Ending*>(data)->name;
          if (endingWindow) {
            endingWindow->EndOnRequest(name);
          } else if (!endingBeforeWindow) {
            endingBeforeWindow = name;
          }
          return G_SOURCE_CONTINUE;
        },
        const_cast<Ending*>(&ending));
  }
}

int startupFailed(const std::string& error) {
  logger::Error("start-up: {}", error);
  std::fprintf(stderr, "Tallyvane could not start.\n\n%s\n", error.c_str());
  return 1;
}

}  // namespace

// The toolkit's libraries keep caches for the life of the process that the
// leak checker of the sanitizer builds would report at exit; our own code
// is still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libcairo.so\n"
         "leak:libX11.so\nleak:libEGL_mesa.so\nleak:libgallium\n";
}

int main(int argc, char** argv) {
  shell::AddStandardDataFolders();  // first: no thread may run while it sets the environment
  endOnSignals();
  desktop::SettleDataFolder();
  startLog();
  if (!gtk_init_check(&argc, &argv)) {
    return startupFailed("cannot open the display: a graphical session is needed");
  }
  shell::RouteToolkitMessages();
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  int status = 0;
  {
    shell::Window window({});
    g_idle_add(+[](gpointer self) -> gboolean {
      static_cast<shell::Window*>(self)->Started();
      return G_SOURCE_REMOVE;
    }, &window);
    endingWindow = &window;
    shell::StopBeforeFatalEnd([&window] { window.EndOnFatalMessage(); });
    shell::StartSelfTestIfAsked(window);
    if (endingBeforeWindow) window.EndOnRequest(endingBeforeWindow);
    gtk_main();

    shell::FlushToolkitMessages();
    window.Shutdown();  // stops every job and call, then logs the closing line
    shell::StopBeforeFatalEnd({});
    status = shell::SelfTestStatus();
    endingWindow = nullptr;
  }
  shell::FlushToolkitMessages();  // what the toolkit said while it closed
  return status;
}
