// libtallyvane-notify.so: the table of notifications/notify_table.h,
// filled by the linker from libnotify and GLib, which the plugin links as
// any library does, so the packaging tools see what it needs. Linked as C:
// nothing here may use a C++ run-time.
#include "notifications/notify_table.h"

namespace {
constexpr tallyvane::notifications::NotifyTable kTable = {
    .version = tallyvane::notifications::kNotifyTableVersion,
    .init = &notify_init,
    .get_server_caps = &notify_get_server_caps,
    .notification_new = &notify_notification_new,
    .set_timeout = &notify_notification_set_timeout,
    .set_urgency = &notify_notification_set_urgency,
    .show = &notify_notification_show,
    .list_free_full = &g_list_free_full,
    .free = &g_free,
    .log_set_handler = &g_log_set_handler,
    .object_unref = &g_object_unref,
    .error_free = &g_error_free,
};
}  // namespace

extern "C" __attribute__((visibility("default"))) const tallyvane::notifications::NotifyTable*
tallyvane_notify_plugin() {
  return &kTable;
}
