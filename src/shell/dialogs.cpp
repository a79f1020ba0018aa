#include "shell/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "shell/main_thread.h"

namespace tallyvane::shell {
namespace {

using Answer = base::Result<std::vector<std::string>>;

struct OpenDialog {
  GtkFileChooserNative* dialog = nullptr;  // once shown
  std::promise<Answer> answer;
};

// Every dialog asked for and not yet answered, shown or still on its way to
// the main thread; none is shown once the window has closed.
std::mutex openMu;
std::set<std::shared_ptr<OpenDialog>> openDialogs;
bool closed = false;

// Ends the dialog once: answers the waiting worker and frees the dialog.
// Runs on the main thread.
void finish(const std::shared_ptr<OpenDialog>& open, Answer answer) {
  {
    std::lock_guard lock(openMu);
    if (!openDialogs.erase(open)) return;
  }
  open->answer.set_value(std::move(answer));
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
    for (const auto& o : openDialogs) {
      if (o.get() == data) open = o;
    }
  }
  if (!open) return;
  if (response == GTK_RESPONSE_ACCEPT) {
    finish(open, chosenPaths(GTK_FILE_CHOOSER(dialog)));
  } else {
    finish(open, std::vector<std::string>{});
  }
}

GtkFileChooserAction actionFor(const std::string& kind) {
  if (kind == "folder") return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (kind == "save") return GTK_FILE_CHOOSER_ACTION_SAVE;
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Builds and shows the dialog; runs on the main thread, where the window
// closing answers it first when the parent has gone.
void show(GtkWindow* parent, const desktop::DialogRequest& request,
          const std::shared_ptr<OpenDialog>& open) {
  {
    std::lock_guard lock(openMu);
    if (!openDialogs.contains(open)) return;
  }
  GtkFileChooserAction action = actionFor(request.kind);
  open->dialog = gtk_file_chooser_native_new(request.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(open->dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.kind == "files");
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
  g_signal_connect(open->dialog, "response", G_CALLBACK(onResponse), open.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog));
}

}  // namespace

base::Result<std::vector<std::string>> RunDialog(GtkWindow* parent, const desktop::DialogRequest& request) {
  auto open = std::make_shared<OpenDialog>();
  auto answer = open->answer.get_future();
  {
    std::lock_guard lock(openMu);
    if (closed) return std::vector<std::string>{};
    openDialogs.insert(open);
  }
  OnMainThread([parent, request, open] { show(parent, request, open); });
  return answer.get();
}

void CloseDialogs() {
  std::set<std::shared_ptr<OpenDialog>> open;
  {
    std::lock_guard lock(openMu);
    closed = true;
    open = openDialogs;
  }
  for (const auto& dialog : open) finish(dialog, std::vector<std::string>{});
}

}  // namespace tallyvane::shell
