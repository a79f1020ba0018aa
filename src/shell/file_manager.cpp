/*
 * Asks the session's file manager over D-Bus to show a folder, or an item selected in its folder,
 * and reports whether the call got any reply.
 */
#include "shell/file_manager.h"

#include <gio/gio.h>

namespace tallyvane::shell {
namespace {

// The file manager's D-Bus interface: ShowFolders or ShowItems with one URI.
bool callFileManager(const char* method, const std::string& path) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    g_clear_error(&err);
    return false;
  }
  // Only an absolute path converts to a file URI; otherwise uri is null and the result is false.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  bool ok = false;
  if (uri != nullptr) {
    const gchar* uris[] = {uri, nullptr};
    // A blocking call, limited to 5000 ms; the second argument is an empty startup id.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", method, g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    // A D-Bus error or timeout leaves reply null, so only an answered call counts as success.
    ok = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&err);
    g_free(uri);
  }
  g_object_unref(bus);
  return ok;
}

}  // namespace

bool ShowInFileManager(const std::string& folder, const std::string& item) {
  return item.empty() ? callFileManager("ShowFolders", folder) : callFileManager("ShowItems", item);
}

}  // namespace tallyvane::shell
