/*
 * Runs native GTK file choosers on the main thread for callers that block on worker threads.
 * RunDialog adds an OpenDialog to the shared set under openMu, queues show for the main thread and
 * waits on the promise's future. The response handler or CloseDialogs then calls finish, which
 * takes the entry out of the set and sets the promise, so each request is answered once. After
 * CloseDialogs, new requests answer at once with no paths. A dialog opens in the folder last
 * chosen for the same kind and title, in a removable-drive folder when choosing a backup folder,
 * or else in home.
 */
#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "shell/main_thread.h"

namespace tallyvane::shell {
namespace {

using Answer = base::Result<std::vector<std::string>>;

// Held by the set, by the queued show call and by the waiting worker; the set's reference keeps
// the address passed to the response signal valid until finish removes the entry.
struct OpenDialog {
  desktop::DialogRequest request;
  GtkFileChooserNative* dialog = nullptr;  // once shown
  std::promise<Answer> answer;
};

// Every dialog asked for and not yet answered, shown or still on its way to
// the main thread; none is shown once the window has closed.
std::mutex openMu;
std::set<std::shared_ptr<OpenDialog>> openDialogs;
bool closed = false;

// The folder last chosen in, by purpose (the dialog's kind and title), for
// as long as the program runs. Main thread only.
std::map<std::string, std::string> lastFolders;

// Joins kind and title with a newline, e.g. "folder\nChoose backup folder", so dialogs of one kind
// with different titles remember separate folders.
std::string purposeOf(const desktop::DialogRequest& request) { return request.kind + "\n" + request.title; }

bool isFolder(const std::string& path) {
  std::error_code error;
  // The error_code overload turns a missing or unreadable path into false instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

bool choosesBackupFolder(const desktop::DialogRequest& request) {
  if (request.kind != "folder") return false;
  std::string title = request.title;
  // Lowercasing lets "Choose Backup Folder" match as well.
  std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return std::tolower(c); });
  return title.find("backup folder") != std::string::npos;
}

// Where the next dialog for the same purpose opens: the chosen folder, or
// the folder holding the chosen file.
void rememberChoice(const std::string& purpose, const desktop::DialogRequest& request,
                    const std::vector<std::string>& paths) {
  // Nothing chosen keeps the folder remembered before.
  if (paths.empty()) return;
  std::filesystem::path chosen(paths.front());
  // For a file "/home/a/x.csv" this stores "/home/a"; a chosen folder is stored as it is.
  lastFolders[purpose] = request.kind == "folder" ? chosen.string() : chosen.parent_path().string();
}

std::vector<std::string> mediaFolders() {
  std::string user = g_get_user_name();
  // GLib reports "unknown" when it cannot find the user name, which would name no real mount
  // folder.
  if (user.empty() || user == "unknown") return {};
  // For user "ana": "/media/ana" and then "/run/media/ana"; StartFolder takes the first that
  // exists.
  return {"/media/" + user, "/run/media/" + user};
}

// Ends the dialog once: answers the waiting worker and frees the dialog.
// Runs on the main thread.
void finish(const std::shared_ptr<OpenDialog>& open, Answer answer) {
  {
    std::lock_guard lock(openMu);
    // Erase finds nothing when this dialog was already answered, so the promise is set once,
    // whether the response or CloseDialogs comes first.
    if (!openDialogs.erase(open)) return;
  }
  open->answer.set_value(std::move(answer));
  // Null when CloseDialogs answers a request whose show has not run yet.
  if (open->dialog) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(open->dialog));
    g_object_unref(open->dialog);
  }
}

Answer chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    GFile* file = G_FILE(item->data);
    char* path = g_file_get_path(file);
    // Items with no local path are skipped; when every item was skipped, the result is a failure
    // rather than an empty list, which would read as cancelled.
    if (path) paths.emplace_back(path);
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  if (paths.empty() && files) return base::Fail("the chosen item is not a file on this computer");
  return paths;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::shared_ptr<OpenDialog> open;
  {
    std::lock_guard lock(openMu);
    // Matches the signal's pointer against the set instead of dereferencing it, so a dialog
    // already finished is ignored.
    for (const auto& o : openDialogs) {
      if (o.get() == data) open = o;
    }
  }
  if (!open) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    Answer chosen = chosenPaths(GTK_FILE_CHOOSER(dialog));
    if (chosen) rememberChoice(purposeOf(open->request), open->request, *chosen);
    finish(open, std::move(chosen));
  } else {
    finish(open, std::vector<std::string>{});
  }
}

GtkFileChooserAction actionFor(const std::string& kind) {
  if (kind == "folder") return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (kind == "save") return GTK_FILE_CHOOSER_ACTION_SAVE;
  // "files" and any unknown kind open existing files.
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Builds and shows the dialog; runs on the main thread, where the window
// closing answers it first when the parent has gone.
void show(GtkWindow* parent, const desktop::DialogRequest& request,
          const std::shared_ptr<OpenDialog>& open) {
  {
    std::lock_guard lock(openMu);
    // CloseDialogs may have answered this request while it waited in the queue; then nothing is
    // shown.
    if (!openDialogs.contains(open)) return;
  }
  GtkFileChooserAction action = actionFor(request.kind);
  open->dialog = gtk_file_chooser_native_new(request.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(open->dialog);
  // Matches chosenPaths, which keeps only items with a local path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.kind == "files");
  auto last = lastFolders.find(purposeOf(request));
  // Example: a remembered folder since deleted fails isFolder, so a backup-folder dialog falls to
  // the first existing media folder, and any other dialog to home.
  std::string start = StartFolder(request, last == lastFolders.end() ? std::string() : last->second,
                                  mediaFolders(), g_get_home_dir());
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, request.defaultName.c_str());
  }
  if (!request.filters.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    if (request.kind == "logo") gtk_file_filter_set_name(filter, "PNG images (*.png)");
    for (const auto& pattern : request.filters) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  // The raw pointer stays valid while the set holds the entry; onResponse checks that before use.
  g_signal_connect(open->dialog, "response", G_CALLBACK(onResponse), open.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog));
}

}  // namespace

std::string StartFolder(const desktop::DialogRequest& request, const std::string& lastChosen,
                        const std::vector<std::string>& mediaFolders, const std::string& home) {
  if (isFolder(lastChosen)) return lastChosen;
  if (choosesBackupFolder(request)) {
    for (const auto& folder : mediaFolders) {
      if (isFolder(folder)) return folder;
    }
  }
  return home;
}

base::Result<std::vector<std::string>> RunDialog(GtkWindow* parent, const desktop::DialogRequest& request) {
  auto open = std::make_shared<OpenDialog>();
  open->request = request;
  auto answer = open->answer.get_future();
  {
    std::lock_guard lock(openMu);
    // After the window has closed, the request is answered as cancelled and never queued.
    if (closed) return std::vector<std::string>{};
    openDialogs.insert(open);
  }
  // The lambda copies the shared pointer, so the entry lives until show has run even if finish
  // runs first.
  OnMainThread([parent, request, open] { show(parent, request, open); });
  // Blocks this worker until finish sets the answer.
  return answer.get();
}

void CloseDialogs() {
  std::set<std::shared_ptr<OpenDialog>> open;
  {
    std::lock_guard lock(openMu);
    closed = true;
    // Copies the set so finish can run outside the lock: finish takes openMu itself, and
    // std::mutex is not recursive.
    open = openDialogs;
  }
  for (const auto& dialog : open) finish(dialog, std::vector<std::string>{});
}

}  // namespace tallyvane::shell
