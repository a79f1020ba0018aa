// The bridge between the page and the native side. The page's calls arrive
// through a script message handler with a reply; each runs on a thread of
// its own and its answer goes back on the main thread. Events reach the
// page by evaluating window.tallyvane._emit(name, payload) there.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tallyvane::shell {

// What a page call reaches: a method name and the JSON text of the array of
// its arguments; the answer is JSON text or an error whose text the page sees.
using PageCaller = std::function<base::Result<std::string>(std::string_view method,
                                                           std::string_view args)>;

// The JSON text the page receives for one call: {"result":...} or
// {"error":"..."}.
std::string PageAnswer(const base::Result<std::string>& outcome);

// Reads one message of the page: {"method":"NAME","args":[...]}. Fails on
// anything else, on a body over `maxBytes`, and on nesting deeper than 64.
struct PageCall {
  std::string method;
  std::string args;  // the JSON text of the array
};
base::Result<PageCall> ReadPageCall(std::string_view body, size_t maxBytes = 64u << 20);

class Bridge {
 public:
  // Installs the page's window.tallyvane object and the message handler on
  // `content`; `view` receives the events. Keeps both alive while it lives.
  Bridge(WebKitWebView* view, WebKitUserContentManager* content, PageCaller caller);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Events sent before Open are dropped: the native side has not started.
  void Open();
  // Sends an event to the page; callable from any thread.
  void Emit(const std::string& name, const std::string& json);
  // Waits until no call is running, at most until `deadline`; true when none is.
  bool WaitForCalls(std::chrono::steady_clock::time_point deadline);

 private:
  static void onMessage(WebKitUserContentManager*, void* value, void* reply, void* self);
  void start(std::string body, void* reply, void* context);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  PageCaller caller_;
  std::atomic<bool> open_{false};
  std::atomic<bool> ended_{false};
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
  unsigned long handler_ = 0;
};

}  // namespace tallyvane::shell
