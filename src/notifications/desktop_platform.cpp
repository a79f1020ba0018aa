// The session's notification daemon through libnotify, opened on first use.
#include <libnotify/notify.h>

#include <mutex>
#include <string>
#include <utility>

#include "notifications/toast.h"
#include "platform/library.h"

namespace tallyvane::notifications {
namespace {

// The functions of libnotify and GLib this platform calls, looked up in the
// library once it is opened. The declarations of the installed headers give
// every pointer its exact type.
struct Notify {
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

// Opens libnotify once per process; the library stays loaded for the rest
// of it. On failure, the reason.
base::Result<const Notify*> LoadNotify() {
  static std::once_flag once;
  static Notify api;
  static std::string failure;
  std::call_once(once, [] {
    auto lib = platform::Library::Open("libnotify.so.4");
    if (!lib) {
      failure = lib.error().Message();
      return;
    }
    lib->Require(api.init, "notify_init");
    lib->Require(api.get_server_caps, "notify_get_server_caps");
    lib->Require(api.notification_new, "notify_notification_new");
    lib->Require(api.set_timeout, "notify_notification_set_timeout");
    lib->Require(api.set_urgency, "notify_notification_set_urgency");
    lib->Require(api.show, "notify_notification_show");
    lib->Require(api.list_free_full, "g_list_free_full");
    lib->Require(api.free, "g_free");
    lib->Require(api.log_set_handler, "g_log_set_handler");
    lib->Require(api.object_unref, "g_object_unref");
    lib->Require(api.error_free, "g_error_free");
    if (auto complete = lib->Complete(); !complete) failure = complete.error().Message();
  });
  if (!failure.empty()) return base::Fail(failure);
  return &api;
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
