// The bridge between the page and the native side. The page's calls arrive
// through a script message handler with a reply; each runs on a task of the
// bindings, which their shutdown waits for, and its answer goes back on the
// main thread. Events
// reach the page by evaluating window.tallyvane._emit(name, payload) there.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "desktop/page_call.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace tallyvane::shell {

// Where answers and events leave for the page, from any thread: they are
// queued to the main thread and dropped there once the outlet is closed, so
// nothing reaches a view that is going and nothing touches it elsewhere.
// Shared with whatever may still send when the window goes (the bindings'
// event hook); the view itself is not held.
class PageOutlet : public std::enable_shared_from_this<PageOutlet> {
 public:
  explicit PageOutlet(WebKitWebView* view) : view_(view) {}

  // Events sent before Open are dropped: the native side has not started.
  void Open() { open_ = true; }
  // Drops every answer and event from now on, also those already queued.
  // Main thread only, before the view is destroyed.
  void Close() { closed_ = true; }
  bool closed() const { return closed_.load(); }

  void Emit(const std::string& name, const std::string& json);
  // Returns `answer` to the page through `reply` and releases both handles
  // (on the main thread, whether delivered or dropped).
  void Reply(WebKitScriptMessageReply* reply, JSCContext* context, std::string answer);

 private:
  WebKitWebView* view_;
  std::atomic<bool> open_{false};
  std::atomic<bool> closed_{false};
};

class Bridge {
 public:
  // Installs the page's window.tallyvane object and the message handler on
  // `content`; answers and events go out through `outlet`. Keeps the view
  // and the content manager alive while it lives.
  Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::shared_ptr<PageOutlet> outlet,
         std::shared_ptr<const desktop::Dispatcher> dispatcher);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void Open() { outlet_->Open(); }
  // Sends an event to the page; callable from any thread.
  void Emit(const std::string& name, const std::string& json) { outlet_->Emit(name, json); }
  // The window is going: no answer or event reaches the page any more.
  // Main thread, before the view is destroyed.
  void Close() { outlet_->Close(); }

 private:
  static void onMessage(WebKitUserContentManager*, void* value, void* reply, void* self);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  std::shared_ptr<PageOutlet> outlet_;
  std::shared_ptr<const desktop::Dispatcher> dispatcher_;
  unsigned long handler_ = 0;
};

}  // namespace tallyvane::shell
