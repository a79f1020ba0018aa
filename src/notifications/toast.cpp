/*
 * Prepares alerts for the notification service and shows them from one worker thread. clip and
 * escape turn title and body into bounded plain text and XML character data, which toastXML wraps
 * in one toast document. Send queues a pointer to a Request on its own stack and blocks on that
 * request's promise. Work fulfils the promise after registering as needed and calling Show.
 */
#include "notifications/toast.h"

#include <fmt/core.h>

#include "base/format.h"

namespace tallyvane::notifications {
namespace {

bool XmlAllowed(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

std::string clip(std::string_view text, size_t max) {
  text = base::TrimSpace(text);
  if (text.size() <= max) return std::string(text);
  // The cut leaves room for "..." within max. With max 120 it starts at index 117, then backs over
  // UTF-8 continuation bytes so that no character is split. With max below 3 nothing is kept and
  // the result is just "...".
  size_t cut = max >= 3 ? max - 3 : 0;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = base::DecodeRune(text, i);
    i += n;
    switch (r) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        // Other characters outside XML's allowed ranges, such as NUL, the bell or U+FFFE, become
        // U+FFFD.
        base::AppendRune(out, XmlAllowed(r) ? r : U'\uFFFD');
    }
  }
  return out;
}

std::string toastXML(std::string_view title, std::string_view body) {
  return fmt::format(
      R"(<toast activationType="foreground" duration="short"><visual>)"
      R"(<binding template="ToastGeneric"><text>{}</text><text>{}</text></binding></visual>)"
      R"(<audio src="ms-winsoundevent:Notification.Default" /></toast>)",
      escape(clip(title, kMaxTitleBytes)), escape(clip(body, kMaxBodyBytes)));
}

ToastSender::ToastSender(std::unique_ptr<ToastPlatform> platform)
    : platform_(std::move(platform)) {}

// The jthread member asks the worker to stop and joins it first.
ToastSender::~ToastSender() = default;

void ToastSender::Start() {
  worker_ = std::jthread([this](std::stop_token stop) { Work(stop); });
}

base::Status ToastSender::Send(const Alert& alert) {
  std::call_once(once_, [this] { Start(); });
  Request req{alert, {}};
  auto answer = req.done.get_future();
  {
    std::lock_guard lock(mu_);
    // The pointer refers to this stack frame; it stays valid because this call does not return
    // until the worker sets the promise.
    reqs_.push_back(&req);
  }
  ready_.notify_one();
  return answer.get();
}

// Every toast comes from this one thread. Registration is kept once it
// worked and asked for again with the next request after it failed.
void ToastSender::Work(std::stop_token stop) {
  bool registered = false;
  while (true) {
    Request* req = nullptr;
    {
      std::unique_lock lock(mu_);
      // Once a stop is requested this returns the predicate at once, so queued requests are still
      // served and the loop ends when the queue is empty.
      if (!ready_.wait(lock, stop, [this] { return !reqs_.empty(); })) break;
      req = reqs_.front();
      reqs_.pop_front();
    }
    if (!registered) {
      if (auto st = platform_->Register(kAppName); !st) {
        req->done.set_value(st);
        // Only this request gets the failure; registered stays false, so the next request
        // registers again.
        continue;
      }
      registered = true;
    }
    // The document is built from the raw title and body because toastXML clips them itself.
    Toast toast{clip(req->alert.Title, kMaxTitleBytes), clip(req->alert.Body, kMaxBodyBytes),
                toastXML(req->alert.Title, req->alert.Body)};
    req->done.set_value(platform_->Show(toast));
  }
  // Stopped: callers still waiting get an answer rather than hang.
  std::lock_guard lock(mu_);
  for (Request* req : reqs_) req->done.set_value(base::Fail("notification sender stopped"));
  reqs_.clear();
}

std::unique_ptr<ToastSender> NewToastSender() {
  return std::make_unique<ToastSender>(NewDesktopToastPlatform());
}

}  // namespace tallyvane::notifications
