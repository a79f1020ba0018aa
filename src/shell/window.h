// The desktop window: one GTK window holding one web view that shows the
// page from the app:// scheme, with the page's bridge, the navigation rules,
// file drops and the close request wired to the bindings.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/bindings.h"
#include "shell/bridge.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tallyvane::shell {

// What becomes of a navigation the page starts.
enum class Navigation { Allow, OpenOutside, Refuse };
// Only the page's own app:// addresses load in the view; http and https
// links open in the system browser; everything else (file:// among them)
// is refused.
Navigation NavigationFor(std::string_view uri);
// Whether a refused navigation is worth a warning in the log. A file
// dropped on the window makes the view try to open it as a page; the drop
// itself reaches the page as an event, so that refusal is routine.
bool WarnOfRefusal(std::string_view uri);

// The folders of the web view's own data and cache ("Tallyvane/WebView"
// under the user's data and cache folders).
std::string WebViewDataFolder();
std::string WebViewCacheFolder();

class Window {
 public:
  // Builds the window, its web view and the bridge, and starts loading the
  // page. `hooks` is completed with the window's dialogs, question, tones,
  // events and quit before the bindings are made.
  explicit Window(desktop::ShellHooks hooks);
  // Shuts down first when Shutdown has not run.
  ~Window();

  desktop::DesktopBindings& bindings() { return *bindings_; }
  Bridge& bridge() { return *bridge_; }
  GtkWindow* gtkWindow() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // What the window says in place of a page it no longer loads; hidden
  // until then.
  GtkWidget* pageLostNotice() const { return pageLost_; }

  // The start hook: from now on events reach the page. Runs the bindings'
  // start-up on a thread of its own.
  void Started();
  // Closes the window as a close request would (through the close guard).
  void RequestClose();
  // The session asks the program to end (a logout, a service stop, Ctrl+C
  // in a terminal; `signal` names the signal): ends as a close answered Yes
  // does, stopping every job first, without a question.
  void EndOnRequest(const char* signal);
  // The toolkit ends the program with a fatal message: stops every job on
  // the calling thread, under a short deadline, and logs why the program
  // ends. The main loop is not run again.
  void EndOnFatalMessage();
  // Once the main loop has ended: stops every job and direct call, waits
  // for the page's calls, logs the closing line and runs what was left
  // queued for the main thread. Nothing reaches the page any more.
  void Shutdown();

 private:
  static int onDelete(GtkWidget*, void*, void* self);
  // The web view's process has ended under the page (it crashed, or was
  // killed): the page is loaded again and finds its running work as after
  // any reload, unless that keeps happening.
  void pageProcessEnded(int reason);
  void showPageLost();
  // The window is being destroyed: the page hears nothing more and no
  // dialog opens over it.
  void closing();

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* pageLost_ = nullptr;  // said in place of the page once it is given up
  std::deque<std::chrono::steady_clock::time_point> pageEnds_;  // within the last minute
  std::shared_ptr<PageOutlet> outlet_;
  std::shared_ptr<desktop::DesktopBindings> bindings_;
  std::unique_ptr<Bridge> bridge_;
  std::jthread starter_;
  bool shutDown_ = false;
};

}  // namespace tallyvane::shell
