// The session's notification daemon through libnotify.
#include <libnotify/notify.h>

#include <string>

#include "notifications/toast.h"

namespace tallyvane::notifications {
namespace {

// True when the daemon renders markup in bodies; the body is then escaped
// so that "<" and "&" show as typed instead of breaking the markup.
bool ServerTakesMarkup() {
  bool markup = false;
  GList* caps = notify_get_server_caps();
  for (GList* c = caps; c != nullptr; c = c->next) {
    if (std::string_view(static_cast<const char*>(c->data)) == "body-markup") markup = true;
  }
  g_list_free_full(caps, g_free);
  return markup;
}

class DesktopToastPlatform final : public ToastPlatform {
 public:
  base::Status Register(std::string_view app_name) override {
    // The library also prints its connection failures; the caller gets them
    // as the error of Show instead, so the console stays clean.
    g_log_set_handler(
        "libnotify", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    if (!notify_init(std::string(app_name).c_str())) {
      return base::Fail("failed to register notifications for " + std::string(app_name));
    }
    return {};
  }

  base::Status Show(const Toast& toast) override {
    const std::string body = ServerTakesMarkup() ? escape(toast.body) : toast.body;
    NotifyNotification* n = notify_notification_new(toast.title.c_str(), body.c_str(), nullptr);
    notify_notification_set_timeout(n, NOTIFY_EXPIRES_DEFAULT);
    notify_notification_set_urgency(n, NOTIFY_URGENCY_NORMAL);
    GError* error = nullptr;
    const bool shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (shown) return {};
    std::string reason = error != nullptr ? error->message : "the notification service refused it";
    if (error != nullptr) g_error_free(error);
    return base::Fail("failed to show notification: " + reason);
  }
};

}  // namespace

std::unique_ptr<ToastPlatform> NewDesktopToastPlatform() {
  return std::make_unique<DesktopToastPlatform>();
}

}  // namespace tallyvane::notifications
