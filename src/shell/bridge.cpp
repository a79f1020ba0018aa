/*
 * Connects a WebKit view to the native dispatcher. The constructor injects a script from the
 * application's resources into the top frame at document start and registers a "tallyvane" message
 * handler that takes replies. Each message's text goes to desktop::StartPageCall, whose callback
 * hands the answer to the shared PageOutlet. The outlet queues answers and events to the main
 * thread and drops them there once closed.
 */
#include "shell/bridge.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "shell/main_thread.h"

namespace tallyvane::shell {
namespace {

constexpr const char* kBridgeScript = "/app/tallyvane/shell/bridge.js";

std::string bridgeScript() {
  // If the resource is absent, an empty user script is installed.
  GBytes* bytes = g_resources_lookup_data(kBridgeScript, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

void PageOutlet::Emit(const std::string& name, const std::string& json) {
  // closed_ is tested here to skip queuing and again on the main thread, since Close can come
  // before the task runs.
  if (!open_ || closed_) return;
  std::string script =
      "window.tallyvane && window.tallyvane._emit(" +
      nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", " +
      (json.empty() ? std::string("null") : json) + ");";
  // shared_from_this keeps the outlet alive until the task runs and requires the outlet to be
  // owned by a shared_ptr.
  OnMainThread([self = shared_from_this(), script = std::move(script)] {
    if (self->closed_) return;
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

void PageOutlet::Reply(WebKitScriptMessageReply* reply, JSCContext* context, std::string answer) {
  OnMainThread([self = shared_from_this(), reply, context, answer = std::move(answer)] {
    if (!self->closed_) {
      JSCValue* value = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    }
    // Released whether delivered or not, balancing the references taken in onMessage.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content,
               std::shared_ptr<PageOutlet> outlet,
               std::shared_ptr<const desktop::Dispatcher> dispatcher)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      outlet_(std::move(outlet)),
      dispatcher_(std::move(dispatcher)) {
  std::string script = bridgeScript();
  WebKitUserScript* user = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user);
  webkit_user_script_unref(user);
  // The detail "tallyvane" matches the name registered below; `this` is the user data, so the
  // destructor must disconnect.
  handler_ = g_signal_connect(content_, "script-message-with-reply-received::tallyvane",
                              G_CALLBACK(+[](WebKitUserContentManager* m, JSCValue* v,
                                             WebKitScriptMessageReply* r, gpointer self) -> gboolean {
                                onMessage(m, v, r, self);
                                return TRUE;
                              }),
                              this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tallyvane", nullptr);
}

Bridge::~Bridge() {
  Close();
  // Close first drops queued answers; disconnecting keeps onMessage from reaching a destroyed
  // Bridge.
  if (handler_) g_signal_handler_disconnect(content_, handler_);
  g_object_unref(content_);
  g_object_unref(view_);
}

void Bridge::onMessage(WebKitUserContentManager*, void* value, void* replyHandle, void* self) {
  auto* js = static_cast<JSCValue*>(value);
  // A non-string message is passed on as an empty string.
  char* text = jsc_value_is_string(js) ? jsc_value_to_string(js) : nullptr;
  std::string message = text ? text : "";
  g_free(text);
  // Referenced because the answer comes later, after this returns; Reply releases both.
  auto* reply =
      webkit_script_message_reply_ref(static_cast<WebKitScriptMessageReply*>(replyHandle));
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(js)));
  auto* bridge = static_cast<Bridge*>(self);
  desktop::StartPageCall(bridge->dispatcher_, std::move(message),
                         [outlet = bridge->outlet_, reply, context](std::string answer) {
                           outlet->Reply(reply, context, std::move(answer));
                         });
}

}  // namespace tallyvane::shell
