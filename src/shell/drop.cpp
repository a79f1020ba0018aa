#include "shell/drop.h"

#include <gtk/gtk.h>

namespace tallyvane::shell {
namespace {

// The web view asks for the drag's data while the pointer moves over it, so
// the data usually arrives before the drop; sometimes (a quick drop) only
// after it. A drop is handed on once both its position and its data are in.
struct DropWatch {
  DropHandler handler;
  GdkDragContext* dataFor = nullptr;
  std::string data;
  GdkDragContext* droppedFor = nullptr;
  int x = 0, y = 0;
  // The web view asks for the data again once it handles the drop itself;
  // the drag already handed on is held, so its address cannot come back as
  // another drag's while it is remembered.
  GdkDragContext* delivered = nullptr;

  void tryDeliver() {
    if (!droppedFor || droppedFor != dataFor || droppedFor == delivered) return;
    if (delivered) g_object_unref(delivered);
    delivered = GDK_DRAG_CONTEXT(g_object_ref(droppedFor));
    auto paths = PathsFromUriList(data);
    droppedFor = dataFor = nullptr;
    data.clear();
    if (!paths.empty()) handler(x, y, std::move(paths));
  }
};

void onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  if (!data || gtk_selection_data_get_length(data) <= 0) return;
  GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  if (gtk_selection_data_get_target(data) != uriList) return;
  const guchar* raw = gtk_selection_data_get_data(data);
  watch->dataFor = context;
  watch->data.assign(reinterpret_cast<const char*>(raw), gtk_selection_data_get_length(data));
  watch->tryDeliver();
}

gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) {
  auto* watch = static_cast<DropWatch*>(self);
  watch->droppedFor = context;
  watch->x = x;
  watch->y = y;
  watch->tryDeliver();
  return FALSE;  // the web view handles the drop as well
}

}  // namespace

std::vector<std::string> PathsFromUriList(std::string_view list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string line(list.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    char* host = nullptr;
    char* path = g_filename_from_uri(line.c_str(), &host, nullptr);
    bool local = path && (!host || !*host || g_strcmp0(host, "localhost") == 0);
    if (local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

void WatchFileDrops(GtkWidget* view, DropHandler handler) {
  auto* watch = new DropWatch{std::move(handler)};
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragData), watch);
  g_signal_connect_data(view, "drag-drop", G_CALLBACK(onDragDrop), watch,
                        +[](gpointer data, GClosure*) { delete static_cast<DropWatch*>(data); },
                        GConnectFlags(0));
}

}  // namespace tallyvane::shell
