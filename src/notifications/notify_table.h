// What libtallyvane-notify.so hands the programs: libnotify, and the few
// GLib functions that go with it, as one versioned table of C functions.
// Opened when the first notification is registered, never when a program
// starts: most runs never show one, and loading libnotify (and GLib under
// it) up front costs each run several milliseconds.
#pragma once

#include <libnotify/notify.h>

#include <stdint.h>

namespace tallyvane::notifications {

// Raised whenever a member of NotifyTable is added, removed, moved or
// changes its type.
inline constexpr uint32_t kNotifyTableVersion = 1;

inline constexpr const char* kNotifyPluginFileName = "libtallyvane-notify.so";
inline constexpr const char* kNotifyPluginEntry = "tallyvane_notify_plugin";

// The declarations of the installed headers give every pointer its exact
// type.
struct NotifyTable {
  // First, and kept first in every version.
  uint32_t version = 0;

  decltype(&::notify_init) init = nullptr;
  decltype(&::notify_get_server_caps) get_server_caps = nullptr;
  decltype(&::notify_notification_new) notification_new = nullptr;
  decltype(&::notify_notification_set_timeout) set_timeout = nullptr;
  decltype(&::notify_notification_set_urgency) set_urgency = nullptr;
  decltype(&::notify_notification_show) show = nullptr;
  decltype(&::g_list_free_full) list_free_full = nullptr;
  decltype(&::g_free) free = nullptr;
  decltype(&::g_log_set_handler) log_set_handler = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
};

}  // namespace tallyvane::notifications
