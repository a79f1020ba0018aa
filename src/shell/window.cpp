/*
 * Builds the one GTK window around a WebKit view and wires it to the desktop bindings. The
 * constructor creates the view with its own data folders, installs the navigation policy,
 * process-end handling, close guard and file drops, completes the shell hooks and creates the
 * bindings and bridge. Started opens the bridge and runs the bindings' start-up on a thread.
 * Shutdown, called after the main loop or from the destructor, closes the outlet and dialogs,
 * joins that thread and shuts the bindings down. The open close question is kept in a file-level
 * pointer so other paths can answer it.
 */
#include "shell/window.h"

#include <chrono>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/close_guard.h"
#include "desktop/dispatcher.h"
#include "desktop/file_drop.h"
#include "logger/logger.h"
#include "shell/dialogs.h"
#include "shell/drop.h"
#include "shell/file_manager.h"
#include "shell/main_thread.h"
#include "shell/page_server.h"
#include "shell/tones.h"

namespace tallyvane::shell {
namespace {

// Long enough for a cancelled copy to remove its unfinished files and write
// its report; short, as whatever made the toolkit give up may also stall us.
constexpr auto kFatalStopDeadline = std::chrono::seconds(10);
// Default and minimum sizes in pixels; the minimum is applied as a geometry hint in the
// constructor.
constexpr int kWidth = 1280, kHeight = 820, kMinWidth = 840, kMinHeight = 560;
// A page whose process keeps ending is not loaded again: that would only
// loop, taking the machine's memory or time with it.
constexpr int kPageEndsToGiveUp = 3;
constexpr auto kPageEndsWithin = std::chrono::minutes(1);
// Ties the notice's "three times" to the constant: changing the count fails the build until the
// text is changed too.
static_assert(kPageEndsToGiveUp == 3, "the notice below says how many times");
constexpr const char* kPageLostText =
    "The window's page stopped working three times within a minute, so Tallyvane no longer loads "
    "it.\n\n"
    "Work already started goes on and is recorded in its reports. Closing the window stops it, "
    "as it always does; start Tallyvane again to see its results.";
// Colour components given as 0–255 values scaled to GDK's 0–1 range; set as the view's background
// in newView.
const GdkRGBA kBackground{9 / 255.0, 11 / 255.0, 16 / 255.0, 1.0};

// The close question while it is open, so the watcher can answer it No.
GtkWidget* openQuestion = nullptr;

// Blocks in gtk_dialog_run with No as the default. openQuestion is set only while it runs, so
// dismissQuestion and EndOnRequest can answer it; any response but Yes, closing the dialog
// included, returns false.
bool askClose(GtkWindow* parent, const std::string& title, const std::string& message) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Yes", GTK_RESPONSE_YES, "No", GTK_RESPONSE_NO, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  openQuestion = dialog;
  int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  openQuestion = nullptr;
  gtk_widget_destroy(dialog);
  return answer == GTK_RESPONSE_YES;
}

// Callable from any thread: the No is sent on the main thread, and nothing happens if no question
// is open by then.
void dismissQuestion() {
  OnMainThread([] {
    if (openQuestion) gtk_dialog_response(GTK_DIALOG(openQuestion), GTK_RESPONSE_NO);
  });
}

// Responses are always used. Of navigations and new-window requests, only an Allow navigation
// action loads; an allowed new-window request is ignored without a log line. Outside links open in
// the default application only after a user gesture. Other refusals are logged, file: ones only at
// debug level. TRUE tells WebKit the decision is made.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The two remaining decision types are both navigation policy decisions, so this cast holds.
  auto* navigation = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
  Navigation what = NavigationFor(uri ? uri : "");
  if (what == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (what == Navigation::OpenOutside && webkit_navigation_action_is_user_gesture(navigation)) {
    GError* error = nullptr;
    // uri is not null here: OpenOutside needs an http or https prefix, and an empty string is
    // refused.
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      logger::Warn("window: cannot open {}: {}", uri, error ? error->message : "unknown error");
      g_clear_error(&error);
    }
  } else if (what != Navigation::Allow) {
    std::string_view refused = uri ? uri : "";
    if (WarnOfRefusal(refused)) {
      logger::Warn("window: navigation refused: {}", refused);
    } else {
      logger::GlobalLogger()->Debug("window: navigation refused: {}", refused);
    }
  }
  return TRUE;
}

// Wording for the log lines in pageProcessEnded; a value outside the three listed falls through to
// the last line.
const char* endReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it went past its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended by the program";
  }
  return "for an unknown reason";
}

// Example: a data folder /home/u/.local/share gives /home/u/.local/share/Tallyvane/WebView.
std::string userFolder(const char* base) { return std::string(base) + "/Tallyvane/WebView"; }

// Each view gets its own web context whose data manager stores under the Tallyvane folders.
// RegisterPageScheme runs on that context before the start page is loaded. The unrefs drop only
// the local references; the view holds its context and content manager. Settings turn off
// developer tools, script-opened windows and file-URL access, while the page may use the
// clipboard.
WebKitWebView* newView() {
  std::string data = WebViewDataFolder(), cache = WebViewCacheFolder();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  RegisterPageScheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_web_view_set_background_color(view, &kBackground);
  return view;
}

}  // namespace

Navigation NavigationFor(std::string_view uri) {
  if (uri.starts_with("app://tallyvane/") || uri == "app://tallyvane") return Navigation::Allow;
  if (uri == "about:blank") return Navigation::Allow;
  if (uri.starts_with("https://") || uri.starts_with("http://")) return Navigation::OpenOutside;
  return Navigation::Refuse;
}

// Only refusals of file: addresses, which dropped files cause, stay out of the warnings.
bool WarnOfRefusal(std::string_view uri) { return !uri.starts_with("file:"); }

std::string WebViewDataFolder() { return userFolder(g_get_user_data_dir()); }
std::string WebViewCacheFolder() { return userFolder(g_get_user_cache_dir()); }

// The view exists before the outlet and bridge that wrap it, the hooks are completed before they
// are moved into the bindings, and the page loads only after the bridge and drop handler are in
// place.
Window::Window(desktop::ShellHooks hooks) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, "Tallyvane");
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry least{};
  least.min_width = kMinWidth;
  least.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &least, GDK_HINT_MIN_SIZE);
  view_ = newView();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  pageLost_ = gtk_label_new(kPageLostText);
  gtk_label_set_line_wrap(GTK_LABEL(pageLost_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(pageLost_), 70);
  gtk_label_set_selectable(GTK_LABEL(pageLost_), TRUE);
  // Keeps the notice hidden through gtk_widget_show_all at the end; showPageLost shows it
  // explicitly.
  gtk_widget_set_no_show_all(pageLost_, TRUE);
  gtk_box_pack_start(GTK_BOX(box), pageLost_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  // this is passed as user data; pageProcessEnded checks window_ and the outlet, so an end during
  // closing does nothing.
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<Window*>(self)->pageProcessEnded(reason);
      }),
      this);
  // onDelete returning TRUE keeps the window open; FALSE lets GTK destroy it.
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  // The handler runs before the window's children, the view among them, are
  // destroyed.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* window = static_cast<Window*>(self);
                     window->closing();
                     // A null window_ marks the window gone: RequestClose, EndOnRequest and
                     // pageProcessEnded then do nothing, and the destructor does not destroy it
                     // again.
                     window->window_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);

  // These hooks capture this, so they rely on the Window outliving every call of them.
  hooks.dialog = [this](const desktop::DialogRequest& request) { return RunDialog(window_, request); };
  hooks.askClose = [this](const std::string& title, const std::string& message) {
    return askClose(window_, title, message);
  };
  hooks.dismissClosePrompt = dismissQuestion;
  // quit may come from any thread: the close is posted to the main thread and passes the close
  // guard as a click would.
  hooks.quit = [this] { OnMainThread([this] { RequestClose(); }); };
  hooks.completionTone = PlayCompletionTone;
  hooks.reveal = ShowInFileManager;
  // Jobs may still send events while the window goes; the outlet drops them.
  outlet_ = std::make_shared<PageOutlet>(view_);
  // Captures the shared outlet rather than this, so the hook keeps a live object after the Window
  // is gone.
  hooks.emit = [outlet = outlet_](const std::string& name, const std::string& json) {
    outlet->Emit(name, json);
  };
  bindings_ = std::make_shared<desktop::DesktopBindings>(std::move(hooks));
  // The bridge uses the content manager made in newView and a dispatcher over the same bindings
  // the hooks went into.
  bridge_ = std::make_unique<Bridge>(view_, webkit_web_view_get_user_content_manager(view_),
                                     outlet_, std::make_shared<desktop::Dispatcher>(bindings_));
  // A drop with no classifiable paths sends nothing; otherwise the paths and drop position go to
  // the page as one event.
  WatchFileDrops(GTK_WIDGET(view_), [this](int x, int y, std::vector<std::string> paths) {
    auto event = desktop::ClassifyDroppedPaths(paths);
    if (event.Paths.empty()) return;
    event.X = x;
    event.Y = y;
    bridge_->Emit("tallyvane:file-drop", desktop::FileDropEventJson(event));
  });
  // Copied into a std::string so the call gets a null-terminated C string.
  webkit_web_view_load_uri(view_, std::string(kPageStart).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

// The bridge is destroyed before the view it uses; the GTK window is destroyed here only when the
// destroy signal has not already cleared window_.
Window::~Window() {
  Shutdown();
  bridge_.reset();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void Window::closing() {
  outlet_->Close();
  CloseDialogs();
}

void Window::Shutdown() {
  // A second call, such as the destructor's after an explicit Shutdown, returns at once.
  if (shutDown_) return;
  shutDown_ = true;
  closing();
  // Start-up finishes before the bindings shut down, so a start-up still running is waited for
  // here.
  if (starter_.joinable()) starter_.join();
  bindings_->Shutdown();  // the page's calls are among the tasks it waits for
  // Runs here because the main loop that would have run this work has ended.
  RunQueuedMainThreadWork();
}

void Window::Started() {
  bridge_->Open();
  // Captures the bindings by shared pointer, not this; Shutdown joins the thread.
  starter_ = std::jthread([bindings = bindings_] { bindings->Startup(); });
}

void Window::RequestClose() {
  // Raises delete-event rather than destroying, so onDelete and the close guard decide; does
  // nothing once the window is gone.
  if (window_) gtk_window_close(window_);
}

void Window::EndOnRequest(const char* signal) {
  if (!window_) return;  // closing already
  logger::Info("window: {} received: stopping every job and closing", signal);
  if (openQuestion) {
    // The close question is open: the answer is Yes, and the guard goes on
    // from there as after a click.
    gtk_dialog_response(GTK_DIALOG(openQuestion), GTK_RESPONSE_YES);
    return;
  }
  // As after a Yes: the jobs stop while the window still draws, then the
  // stopper closes it. Once it is running, a further request closes at once.
  auto* bindings = bindings_.get();
  if (bindings->closing() || !desktop::StopJobsAndClose(bindings)) RequestClose();
}

// Runs on the thread that received the fatal message and blocks for at most kFatalStopDeadline; a
// failure to stop is only logged, and the program ends either way.
void Window::EndOnFatalMessage() {
  logger::Error("window: the toolkit cannot go on: stopping every job before Tallyvane ends");
  if (auto st = desktop::StopJobsBeforeEnd(bindings_.get(), kFatalStopDeadline); !st) {
    logger::Warn("closing: {}", st.error().Message());
  }
  logger::Error("{} ended: the toolkit stopped with a fatal error", "Tallyvane");
}

// pageEnds_ keeps the ends within the last minute: older ones are dropped, this one added, and
// three give up. Example: ends at 0 s, 40 s and 70 s drop the first and leave two, so the page
// reloads; ends at 0 s, 30 s and 50 s give up.
void Window::pageProcessEnded(int reason) {
  // An end after the window is destroyed or the outlet closed is ignored, so nothing is loaded
  // into a window that is going away.
  if (!window_ || outlet_->closed()) return;
  auto now = std::chrono::steady_clock::now();
  while (!pageEnds_.empty() && now - pageEnds_.front() > kPageEndsWithin) pageEnds_.pop_front();
  pageEnds_.push_back(now);
  const char* why = endReason(static_cast<WebKitWebProcessTerminationReason>(reason));
  if (static_cast<int>(pageEnds_.size()) >= kPageEndsToGiveUp) {
    logger::Error(
        "window: the page's process ended ({}), {} times within a minute: the page is not loaded "
        "again",
        why, pageEnds_.size());
    return showPageLost();
  }
  logger::Warn("window: the page's process ended ({}): loading the page again", why);
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri && NavigationFor(uri) == Navigation::Allow && std::string_view(uri) != "about:blank") {
    webkit_web_view_reload(view_);
  } else {
    webkit_web_view_load_uri(view_, std::string(kPageStart).c_str());
  }
}

void Window::showPageLost() {
  // The view is only hidden, not destroyed; the notice takes its place in the same box.
  gtk_widget_hide(GTK_WIDGET(view_));
  gtk_widget_show(pageLost_);
}

int Window::onDelete(GtkWidget*, void*, void* self) {
  auto* window = static_cast<Window*>(self);
  return desktop::BeforeCloseDesktop(window->bindings_.get()) ? TRUE : FALSE;
}

}  // namespace tallyvane::shell
