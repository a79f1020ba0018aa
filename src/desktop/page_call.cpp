/*
 * Turns a page's call message into a dispatcher call and the outcome into answer text.
 * ReadPageCall checks size, UTF-8 and nesting before parsing, then extracts the method and the
 * argument array. PageAnswer wraps a result or an error, and AnswerPageCall joins the two.
 * StartPageCall runs that on a task of the bindings, or answers with the closing error when no
 * task can start.
 */
#include "desktop/page_call.h"

#include "base/format.h"
#include "base/json_read.h"
#include "desktop/operations.h"
#include "desktop/page_writer.h"

namespace tallyvane::desktop {

namespace {

// Whole mebibytes print as MiB, so the default limit reads "16 MiB"; any other size prints as
// bytes, for example 1000 gives "1000 bytes".
std::string sizeText(size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

base::Error ErrPageCallTooLarge(size_t maxBytes) {
  return base::Error("page call too large (more than " + sizeText(maxBytes) + ")");
}

base::Result<PageCall> ReadPageCall(std::string_view message, size_t maxBytes) {
  // Every check before the parser, so a hostile message costs no more than
  // its own size: the parser's tree of a large message is many times larger.
  if (message.size() > maxBytes) return base::Fail(ErrPageCallTooLarge(maxBytes));
  if (!base::ValidUTF8(message)) return base::Fail("page call is not UTF-8 text");
  // The envelope is one level more than the arguments the dispatcher takes.
  const base::JsonLimits limits{maxBytes, Dispatcher::kMaxDepth + 1};
  // Nesting is checked on the raw text before ParseJson builds any tree.
  if (!base::CheckJsonLimits(message, limits)) return base::Fail("page call nested too deeply");
  auto parsed = base::ParseJson(message, limits);
  if (!parsed) return base::Fail("page call is not valid JSON");
  if (!parsed->is_object()) return base::Fail("page call is not a JSON object");
  auto method = parsed->find("method");
  if (method == parsed->end() || !method->is_string())
    return base::Fail("page call names no method");
  PageCall call{method->get<std::string>()};
  auto args = parsed->find("args");
  // A null "args" is treated like a missing one: no arguments.
  if (args != parsed->end() && !args->is_null()) {
    if (!args->is_array()) return base::Fail("page call arguments must be a list");
    call.args = std::make_shared<const nlohmann::json>(std::move(*args));
  } else {
    call.args = std::make_shared<const nlohmann::json>(nlohmann::json::array());
  }
  return call;
}

std::string PageAnswer(const base::Result<std::string>& outcome) {
  if (!outcome) {
    base::JsonWriter w = PageJsonWriter();
    w.BeginObject().Key("error").String(outcome.error().Message()).EndObject();
    return w.Take();
  }
  // A successful outcome is already JSON and is spliced in as is; an empty one becomes null.
  return "{\"result\":" + (outcome->empty() ? std::string("null") : *outcome) + "}";
}

PageReply AnswerPageCall(const Dispatcher& dispatcher, std::string_view message) {
  auto call = ReadPageCall(message);
  // Only a message that cannot be read is marked unreadable; errors from the dispatcher, such as
  // an unknown method, still count as readable.
  if (!call) return {PageAnswer(base::Fail(call.error())), false};
  return {PageAnswer(dispatcher.CallParsed(call->method, *call->args)), true};
}

void StartPageCall(std::shared_ptr<const Dispatcher> dispatcher, std::string message,
                   std::function<void(std::string answer)> deliver) {
  TaskList& tasks = dispatcher->bindings()->tasks();
  // Exactly one of the two lambdas runs, so each holds its own copy of `deliver`; the second
  // answers with the closing error when the task list refuses the start.
  tasks.Start([dispatcher = std::move(dispatcher), message = std::move(message),
               deliver] { deliver(AnswerPageCall(*dispatcher, message).answer); },
              [deliver] { deliver(PageAnswer(base::Fail(ErrClosing()))); });
}

}  // namespace tallyvane::desktop
