// The page's call message, read and answered in one place for every host
// that carries it (the window's bridge and the test page host): a message
// {"method":"NAME","args":[...]} in, {"result":JSON} or {"error":"TEXT"}
// out. Also how the window starts a call on a task of the bindings.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_value.h"
#include "desktop/dispatcher.h"

namespace tallyvane::desktop {

// The largest message taken, checked before anything of it is parsed.
inline constexpr size_t kMaxPageCallBytes = Dispatcher::kMaxArgsBytes;

// Why a message over `maxBytes` is refused, in the words the page is shown.
base::Error ErrPageCallTooLarge(size_t maxBytes = kMaxPageCallBytes);

struct PageCall {
  std::string method;
  std::shared_ptr<const base::JsonValue> args;  // always an array
};

// Reads one message. A missing or null "args" is no arguments; other members
// are ignored. Fails, in the program's own words, on a message over
// `maxBytes`, one that is not UTF-8, not JSON, nested deeper than the
// dispatcher takes (one level more for the envelope), or of the wrong shape.
[[nodiscard]] base::Result<PageCall> ReadPageCall(std::string_view message,
                                                  size_t maxBytes = kMaxPageCallBytes);

// The JSON text the page receives for one outcome: {"result":...} (an empty
// result is null) or {"error":"..."}; bytes that are not UTF-8 in an error
// text are replaced, so the answer is always JSON.
std::string PageAnswer(const base::Result<std::string>& outcome);

// One message answered. `readable` is false when the message itself could
// not be read (a host speaking HTTP answers those with 400); the answer text
// is the same either way.
struct PageReply {
  std::string answer;
  bool readable = true;
};
PageReply AnswerPageCall(const Dispatcher& dispatcher, std::string_view message);

// Answers `message` on a task of the dispatcher's bindings and hands the
// answer to `deliver` there; the bindings' shutdown waits for it. Once their
// tasks are closed the call is refused and `deliver` runs at once on the
// calling thread. `deliver` runs exactly once either way. Cancelling is not
// the call's: the shutdown cancels the context every direct call runs under.
void StartPageCall(std::shared_ptr<const Dispatcher> dispatcher, std::string message,
                   std::function<void(std::string answer)> deliver);

}  // namespace tallyvane::desktop
