#include "shell/self_check.h"

#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/glib_log.h"
#include "shell/window.h"

namespace tallyvane::shell {
namespace {

constexpr const char* kCallCapabilities = R"(
  const caps = await window.tallyvane.call('Capabilities', []);
  window.__selfTestEvent = new Promise((resolve) => window.tallyvane.on('tallyvane:self-test', resolve));
  return JSON.stringify({ title: document.title, hashAlgorithms: caps.hashAlgorithms.length,
                          reportFormats: caps.reportFormats.length });
)";
constexpr const char* kAwaitEvent = "return JSON.stringify(await window.__selfTestEvent);";
// With TALLYVANE_SELF_TEST_DROP set, the check also waits (up to a minute)
// for files dropped on the window by the test, and keeps what the page got.
constexpr const char* kAwaitDrop = R"(
  const dropped = await Promise.race([
    new Promise((resolve) => window.tallyvane.on('tallyvane:file-drop', resolve)),
    new Promise((resolve) => setTimeout(() => resolve(null), 60000)),
  ]);
  return JSON.stringify(dropped);
)";
// The page tries to leave for a local file and for another scheme.
constexpr const char* kTryToLeave = R"(
  for (const target of ['file:///etc/passwd', 'data:text/html,left']) {
    window.location.assign(target);
    await new Promise((resolve) => setTimeout(resolve, 400));
  }
  return window.location.href;
)";

// With TALLYVANE_SELF_TEST_BUSY naming a file, the check starts hashing it
// through the page's bridge instead, writes "ready" once the job runs and
// leaves the window open: the test closes it while the job runs. The page
// shows Verify, where a person starts a hash.
constexpr const char* kStartBusyJob = R"(
  window.dispatchEvent(new CustomEvent('tallyvane:navigate', { detail: 'verify' }));
  await window.tallyvane.call('StartOperation', [{ kind: 'hash', hash: { path } }]);
  for (let i = 0; i < 400; i++) {
    if ((await window.tallyvane.call('ActiveJobs', [])).running) return 'running';
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return 'the job did not start';
)";

// With TALLYVANE_SELF_TEST_COPY naming a folder, the check starts a copy
// queue from its "card" to its "backup" folder, with the reports in its
// "reports" folder, writes "ready" once it runs and leaves the window open.
// Each time the page loads again after that, it writes what the page showed
// to reloaded.json: whether it showed the run, and the verdict it came to.
constexpr const char* kStartCopy = R"(
  await window.tallyvane.call('StartCopyQueue', [{
    cards: [{ name: 'Card', sources: [folder + '/card'] }], destinations: [folder + '/backup'],
    algorithms: ['xxh64'], writeMhl: false, reportFolder: folder + '/reports',
    details: { project: 'Window test', client: '', operator: '', note: '' } }]);
  for (let i = 0; i < 400; i++) {
    if ((await window.tallyvane.call('ActiveJobs', [])).running) return 'running';
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return 'the copy did not start';
)";
constexpr const char* kFollowCopy = R"(
  let run = false;
  for (let i = 0; i < 3000; i++) {
    run = run || document.querySelector('.copy-run') !== null;
    const word = document.querySelector('.verdict-word');
    if (word) return JSON.stringify({ run, verdict: word.textContent.trim() });
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
  return JSON.stringify({ run, verdict: '' });
)";

// With TALLYVANE_SELF_TEST_DIALOG naming a folder, the check asks twice
// for a backup folder as the copy screen does: the first time the test
// chooses that folder, the second time it cancels. Where each chooser
// opened and what the page got go to result.json's "dialogs".
constexpr const char* kAskTwice = R"(
  const first = await window.tallyvane.call('SelectFolder', ['Select a backup folder']);
  const second = await window.tallyvane.call('SelectFolder', ['Select a backup folder']);
  return JSON.stringify({ first, second });
)";

struct SelfTest {
  Window* window;
  std::string folder;
  std::string capabilities;
  std::string event;
  std::string drop;
  bool waitForDrop = false;
  std::string busyFile;
  std::string copyFolder;
  std::string dialogFolder;
  std::vector<std::string> openedIn;  // where each chooser opened
  int chooserTicks = 0;
  bool selecting = false;  // the first chooser is choosing dialogFolder
  std::string dialogs;
  std::string fatalTrigger;
  bool started = false;
  bool passed = false;
};

SelfTest* running = nullptr;
int status = 0;

void finish(SelfTest* test, const std::string& stayedAt, const std::string& error) {
  std::ofstream out(test->folder + "/result.json");
  out << "{\"capabilities\":" << (test->capabilities.empty() ? "null" : test->capabilities)
      << ",\"event\":" << (test->event.empty() ? "null" : test->event) << ",\"stayedAt\":\""
      << stayedAt << "\",\"drop\":" << (test->drop.empty() ? "null" : test->drop)
      << ",\"dialogs\":" << (test->dialogs.empty() ? "null" : test->dialogs) << ",\"error\":\""
      << error << "\"}\n";
  test->passed = error.empty();
  status = test->passed ? 0 : 1;
  test->window->RequestClose();
}

std::string valueText(WebKitWebView* view, GAsyncResult* result, std::string& error) {
  GError* failure = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &failure);
  if (!value) {
    error = failure ? failure->message : "no answer";
    for (char& c : error) if (c == '"' || c == '\\' || c < 0x20) c = ' ';
    g_clear_error(&failure);
    return {};
  }
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  g_object_unref(value);
  return out;
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (surface) {
    cairo_surface_write_to_png(surface, (test->folder + "/window.png").c_str());
    cairo_surface_destroy(surface);
  }
}

void onLeaveTried(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  std::string error;
  std::string stayedAt = valueText(WEBKIT_WEB_VIEW(source), result, error);
  finish(test, stayedAt, error);
}

void onDropped(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  std::string error;
  test->drop = valueText(WEBKIT_WEB_VIEW(source), result, error);
  if (!error.empty()) return finish(test, {}, error);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(source), kTryToLeave, -1, nullptr, nullptr,
                                                 nullptr, nullptr, onLeaveTried, test);
}

void onEvent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  std::string error;
  test->event = valueText(WEBKIT_WEB_VIEW(source), result, error);
  if (!error.empty()) return finish(test, {}, error);
  if (test->waitForDrop) {
    std::ofstream(test->folder + "/ready") << "ready\n";  // the test may drag now
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(source), kAwaitDrop, -1, nullptr, nullptr,
                                                   nullptr, nullptr, onDropped, test);
    return;
  }
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(source), kTryToLeave, -1, nullptr, nullptr,
                                                 nullptr, nullptr, onLeaveTried, test);
}

void onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  auto* view = WEBKIT_WEB_VIEW(source);
  std::string error;
  test->capabilities = valueText(view, result, error);
  if (!error.empty()) return finish(test, {}, error);
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               onSnapshot, test);
  test->window->bridge().Emit("tallyvane:self-test", "{\"ok\":true}");
  webkit_web_view_call_async_javascript_function(view, kAwaitEvent, -1, nullptr, nullptr, nullptr, nullptr,
                                                 onEvent, test);
}

void askTwice(SelfTest* test);
gboolean sendFatalWhenTold(gpointer data);

void onBusy(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  std::string error;
  std::string state = valueText(WEBKIT_WEB_VIEW(source), result, error);
  if (error.empty() && state == "running") {
    status = 0;
    std::ofstream(test->folder + "/ready") << "ready\n";
    if (!test->dialogFolder.empty()) askTwice(test);
    if (!test->fatalTrigger.empty()) g_timeout_add(50, sendFatalWhenTold, test);
    return;
  }
  finish(test, {}, error.empty() ? state : error);
}

void onFollowed(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  std::string error;
  std::string shown = valueText(WEBKIT_WEB_VIEW(source), result, error);
  if (!error.empty()) return;  // the page went again before it came to a verdict
  std::ofstream(test->folder + "/reloaded.json") << shown << "\n";
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(source), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshot, test);
}

// Answers the file choosers as they open: the first chooses the test's
// folder, the next is cancelled.
gboolean answerChooser(gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* chooser = nullptr;
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      chooser = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  if (!chooser) return G_SOURCE_CONTINUE;
  if (test->selecting) {
    // The chooser selects a name only once it has listed the folder that
    // holds it, later on a busy machine: answered before, it would give
    // the folder it opened in. A selection made while it still lists the
    // folder it opened in can be lost when that listing ends, so it is
    // made again each second. Up to thirty seconds.
    char* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool there = selected && test->dialogFolder == selected;
    g_free(selected);
    if (!there && ++test->chooserTicks < 300) {
      if (test->chooserTicks % 10 == 0) {
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), test->dialogFolder.c_str());
      }
      return G_SOURCE_CONTINUE;
    }
    test->chooserTicks = 0;
    test->selecting = false;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_CONTINUE;
  }
  // The chooser reads its folder after it is shown, later on a busy machine;
  // it is given up to twenty seconds to say which.
  char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  if (!folder && ++test->chooserTicks < 200) return G_SOURCE_CONTINUE;
  test->chooserTicks = 0;
  test->openedIn.emplace_back(folder ? folder : "");
  g_free(folder);
  if (test->openedIn.size() == 1) {
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), test->dialogFolder.c_str());
    test->selecting = true;
    return G_SOURCE_CONTINUE;
  }
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

void onAskedTwice(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  std::string error;
  std::string answers = valueText(WEBKIT_WEB_VIEW(source), result, error);
  std::string opened = "[";
  for (const auto& folder : test->openedIn) {
    opened += (opened.size() > 1 ? ",\"" : "\"") + folder + "\"";
  }
  test->dialogs =
      "{\"openedIn\":" + opened + "],\"answers\":" + (answers.empty() ? "null" : answers) + "}";
  if (!test->copyFolder.empty()) {
    // Asked while a copy runs: the window stays open for the test.
    std::ofstream(test->folder + "/dialogs.json") << test->dialogs << "\n";
    return;
  }
  finish(test, {}, error);
}

void askTwice(SelfTest* test) {
  g_timeout_add(100, answerChooser, test);
  webkit_web_view_call_async_javascript_function(test->window->view(), kAskTwice, -1, nullptr, nullptr,
                                                 nullptr, nullptr, onAskedTwice, test);
}

// Once the test creates the trigger file, a fatal message goes out as the
// toolkit's own do: through GLib's log, at the error level, in WebKit's
// domain.
gboolean sendFatalWhenTold(gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  if (!g_file_test(test->fatalTrigger.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
  g_log("WebKit", G_LOG_LEVEL_ERROR, "%s", "fatal message sent by the self-test");
  return G_SOURCE_REMOVE;
}

void startCopy(SelfTest* test) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "folder", "s", test->copyFolder.c_str());
  webkit_web_view_call_async_javascript_function(test->window->view(), kStartCopy, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, onBusy, test);
}

void startBusyJob(SelfTest* test) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "path", "s", test->busyFile.c_str());
  webkit_web_view_call_async_javascript_function(test->window->view(), kStartBusyJob, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, onBusy, test);
}

void onViewShown(GObject* source, GAsyncResult* result, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  std::string error;
  std::string title = valueText(WEBKIT_WEB_VIEW(source), result, error);
  std::ofstream(test->folder + "/views.txt", std::ios::app) << (error.empty() ? title : "(" + error + ")") << "\n";
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* test = static_cast<SelfTest*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Every load that finished is listed, so a test knows the page is there.
  const char* uri = webkit_web_view_get_uri(view);
  std::ofstream(test->folder + "/loads.txt", std::ios::app) << (uri ? uri : "") << "\n";
  if (test->started && !test->busyFile.empty()) {
    // Which view the page came back on, as it names itself.
    webkit_web_view_call_async_javascript_function(view, "return document.title;", -1, nullptr, nullptr,
                                                   nullptr, nullptr, onViewShown, test);
  }
  if (test->started && !test->copyFolder.empty()) {
    webkit_web_view_call_async_javascript_function(view, kFollowCopy, -1, nullptr, nullptr, nullptr,
                                                   nullptr, onFollowed, test);
    return;
  }
  if (test->started) return;
  test->started = true;
  if (!test->copyFolder.empty()) return startCopy(test);
  if (!test->dialogFolder.empty()) return askTwice(test);
  if (!test->busyFile.empty()) return startBusyJob(test);
  // Give the page a moment to draw its first screen before the picture.
  g_timeout_add(
      1500,
      +[](gpointer data) -> gboolean {
        auto* test = static_cast<SelfTest*>(data);
        webkit_web_view_call_async_javascript_function(test->window->view(), kCallCapabilities, -1,
                                                       nullptr, nullptr, nullptr, nullptr,
                                                       onCapabilities, test);
        return G_SOURCE_REMOVE;
      },
      test);
}

}  // namespace

void StartSelfTestIfAsked(Window& window) {
  const char* folder = std::getenv("TALLYVANE_SELF_TEST");
  if (!folder || !*folder) return;
  running = new SelfTest{&window, folder};
  const char* drop = std::getenv("TALLYVANE_SELF_TEST_DROP");
  running->waitForDrop = drop && *drop;
  const char* busy = std::getenv("TALLYVANE_SELF_TEST_BUSY");
  if (busy) running->busyFile = busy;
  // Once the window gives its page up, what it says instead is kept too.
  g_signal_connect(window.pageLostNotice(), "map", G_CALLBACK(+[](GtkWidget* notice, gpointer data) {
                     auto* test = static_cast<SelfTest*>(data);
                     bool pageShown = gtk_widget_get_mapped(GTK_WIDGET(test->window->view()));
                     std::ofstream(test->folder + "/said.txt")
                         << gtk_label_get_text(GTK_LABEL(notice)) << (pageShown ? "\n(page shown)" : "") << "\n";
                   }),
                   running);
  const char* dialog = std::getenv("TALLYVANE_SELF_TEST_DIALOG");
  if (dialog) running->dialogFolder = dialog;
  const char* copy = std::getenv("TALLYVANE_SELF_TEST_COPY");
  if (copy) running->copyFolder = copy;
  const char* fatal = std::getenv("TALLYVANE_SELF_TEST_FATAL");
  if (fatal) running->fatalTrigger = fatal;
  const char* again = std::getenv("TALLYVANE_SELF_TEST_FATAL_AGAIN");
  if (fatal && again && *again) {
    // The toolkit may give up again while the jobs stop: on a thread that
    // runs meanwhile, as a job's does, whose message is logged before the
    // stop goes on; or, with "stop", on the stop's own thread once its work
    // is done.
    const bool fromStop = std::string_view(again) == "stop";
    StopBeforeFatalEnd([&window, fromStop] {
      auto sendAgain = [] {
        g_log("WebKit", G_LOG_LEVEL_ERROR, "%s", "second fatal message sent by the self-test");
      };
      if (!fromStop) {
        std::thread(sendAgain).detach();
        AwaitFatalMessages(2);
      }
      window.EndOnFatalMessage();
      if (fromStop) sendAgain();
    });
  }
  status = 1;  // until it passes
  g_signal_connect(window.view(), "load-changed", G_CALLBACK(onLoadChanged), running);
}

int SelfTestStatus() { return status; }

}  // namespace tallyvane::shell
