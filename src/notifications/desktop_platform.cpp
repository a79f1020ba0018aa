// The session's notification daemon through libnotify, whose plugin is
// opened on first use.
#include <string>
#include <utility>

#include "notifications/notify_table.h"
#include "notifications/toast.h"
#include "platform/plugin.h"

namespace tallyvane::notifications {
namespace {

using Notify = NotifyTable;

// Opens the plugin once per process; it stays loaded for the rest of it.
// On failure, the reason.
base::Result<const Notify*> LoadNotify() {
  static const base::Result<const Notify*> loaded = []() -> base::Result<const Notify*> {
    auto path = platform::PluginPath(kNotifyPluginFileName);
    if (!path) return std::unexpected(path.error());
    return platform::OpenPluginTable<Notify>(path->string(), kNotifyPluginEntry,
                                             kNotifyTableVersion, "notification");
  }();
  return loaded;
}

// True when the daemon renders markup in bodies; the body is then escaped
// so that "<" and "&" show as typed instead of breaking the markup.
bool ServerTakesMarkup(const Notify& api) {
  bool markup = false;
  GList* caps = api.get_server_caps();
  for (GList* c = caps; c != nullptr; c = c->next) {
    if (std::string_view(static_cast<const char*>(c->data)) == "body-markup") markup = true;
  }
  api.list_free_full(caps, api.free);
  return markup;
}

class DesktopToastPlatform final : public ToastPlatform {
 public:
  base::Status Register(std::string_view app_name) override {
    auto api = LoadNotify();
    if (!api) {
      return base::Fail("failed to register notifications for " + std::string(app_name) + ": " +
                        api.error().Message());
    }
    api_ = *api;
    // The library also prints its connection failures; the caller gets them
    // as the error of Show instead, so the console stays clean.
    api_->log_set_handler(
        "libnotify", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    if (!api_->init(std::string(app_name).c_str())) {
      return base::Fail("failed to register notifications for " + std::string(app_name));
    }
    return {};
  }

  base::Status Show(const Toast& toast) override {
    if (api_ == nullptr) return base::Fail("failed to show notification: not registered");
    const std::string body = ServerTakesMarkup(*api_) ? escape(toast.body) : toast.body;
    NotifyNotification* n = api_->notification_new(toast.title.c_str(), body.c_str(), nullptr);
    api_->set_timeout(n, NOTIFY_EXPIRES_DEFAULT);
    api_->set_urgency(n, NOTIFY_URGENCY_NORMAL);
    GError* error = nullptr;
    const bool shown = api_->show(n, &error);
    api_->object_unref(n);
    if (shown) return {};
    std::string reason = error != nullptr ? error->message : "the notification service refused it";
    if (error != nullptr) api_->error_free(error);
    return base::Fail("failed to show notification: " + reason);
  }

 private:
  const Notify* api_ = nullptr;
};

}  // namespace

std::unique_ptr<ToastPlatform> NewDesktopToastPlatform() {
  return std::make_unique<DesktopToastPlatform>();
}

}  // namespace tallyvane::notifications
