#include "shell/bridge.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "shell/main_thread.h"

namespace tallyvane::shell {
namespace {

constexpr int kMaxDepth = 64;
constexpr const char* kBridgeScript = "/app/tallyvane/shell/bridge.js";

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string bridgeScript() {
  GBytes* bytes = g_resources_lookup_data(kBridgeScript, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

// Hands the answer to the page; runs on the main thread.
void reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& answer) {
  JSCValue* value = jsc_value_new_string(context, answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
  g_object_unref(context);
}

}  // namespace

std::string PageAnswer(const base::Result<std::string>& outcome) {
  if (!outcome) return jsonText(nlohmann::json{{"error", outcome.error().Message()}});
  return "{\"result\":" + (outcome->empty() ? std::string("null") : *outcome) + "}";
}

base::Result<PageCall> ReadPageCall(std::string_view body, size_t maxBytes) {
  if (body.size() > maxBytes) return base::Fail("page call too large");
  int depth = 0;
  bool tooDeep = false;
  auto limit = [&](int level, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if (event == nlohmann::json::parse_event_t::object_start ||
        event == nlohmann::json::parse_event_t::array_start) {
      depth = level + 1;
      if (depth > kMaxDepth) tooDeep = true;
    }
    return !tooDeep;
  };
  nlohmann::json message = nlohmann::json::parse(body, limit, false);
  if (tooDeep) return base::Fail("page call nested too deeply");
  if (message.is_discarded() || !message.is_object()) return base::Fail("page call is not a JSON object");
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return base::Fail("page call names no method");
  PageCall call{method->get<std::string>(), "[]"};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_array()) return base::Fail("page call arguments must be a list");
    call.args = jsonText(*args);
  }
  return call;
}

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content, PageCaller caller)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      caller_(std::move(caller)) {
  std::string script = bridgeScript();
  WebKitUserScript* user = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user);
  webkit_user_script_unref(user);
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
  ended_ = true;
  if (handler_) g_signal_handler_disconnect(content_, handler_);
  g_object_unref(content_);
  g_object_unref(view_);
}

void Bridge::onMessage(WebKitUserContentManager*, void* value, void* replyHandle, void* self) {
  auto* js = static_cast<JSCValue*>(value);
  char* text = jsc_value_is_string(js) ? jsc_value_to_string(js) : nullptr;
  std::string body = text ? text : "";
  g_free(text);
  auto* r = webkit_script_message_reply_ref(static_cast<WebKitScriptMessageReply*>(replyHandle));
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(js)));
  static_cast<Bridge*>(self)->start(std::move(body), r, context);
}

void Bridge::start(std::string body, void* replyHandle, void* context) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  std::thread([this, body = std::move(body), replyHandle, context] {
    auto call = ReadPageCall(body);
    base::Result<std::string> outcome =
        call ? caller_(call->method, call->args) : base::Result<std::string>(std::unexpected(call.error()));
    std::string answer = PageAnswer(outcome);
    OnMainThread([replyHandle, context, answer = std::move(answer)] {
      reply(static_cast<WebKitScriptMessageReply*>(replyHandle), static_cast<JSCContext*>(context), answer);
    });
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void Bridge::Open() { open_ = true; }

void Bridge::Emit(const std::string& name, const std::string& json) {
  if (!open_ || ended_) return;
  std::string script = "window.tallyvane && window.tallyvane._emit(" + jsonText(nlohmann::json(name)) +
                       ", " + (json.empty() ? std::string("null") : json) + ");";
  OnMainThread([this, script = std::move(script)] {
    if (ended_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

bool Bridge::WaitForCalls(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

}  // namespace tallyvane::shell
