// Desktop notifications: an Alert (title and body) shown by the desktop's
// notification service under the application name "Tallyvane", one at a
// time from the one task a ToastSender owns.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"

namespace tallyvane::notifications {

inline constexpr std::string_view kAppName = "Tallyvane";
inline constexpr size_t kMaxTitleBytes = 120;
inline constexpr size_t kMaxBodyBytes = 400;

struct Alert {
  std::string Title;
  std::string Body;
};

// One toast as handed to the service: the clipped title and body (plain
// text) and the same content as an escaped toast document.
struct Toast {
  std::string title;
  std::string body;
  std::string document;
};

// The desktop's notification service. The production one talks to the
// session's notification daemon; tests put their own in its place.
class ToastPlatform {
 public:
  virtual ~ToastPlatform() = default;
  // Makes the program known to the service under `app_name`.
  [[nodiscard]] virtual base::Status Register(std::string_view app_name) = 0;
  // Shows one toast; an error when the service refuses or cannot be reached.
  [[nodiscard]] virtual base::Status Show(const Toast& toast) = 0;
};

// The service of the user's session (freedesktop notifications over the
// session bus). Without a session bus, Show fails with
// "failed to show notification: " and the reason.
std::unique_ptr<ToastPlatform> NewDesktopToastPlatform();

// Shows toasts one after another from one worker thread, started by the
// first Send and stopped when the sender is destroyed. Thread-safe.
class ToastSender {
 public:
  explicit ToastSender(std::unique_ptr<ToastPlatform> platform);
  ~ToastSender();
  ToastSender(const ToastSender&) = delete;
  ToastSender& operator=(const ToastSender&) = delete;

  // Waits until the worker has shown the alert; returns the service's error
  // (registration or showing), none when it was shown. A caller that must
  // not wait calls it from a task of its own.
  [[nodiscard]] base::Status Send(const Alert& alert);

 private:
  struct Request {
    Alert alert;
    std::promise<base::Status> done;
  };
  void Start();
  void Work(std::stop_token stop);

  std::unique_ptr<ToastPlatform> platform_;
  std::once_flag once_;
  std::mutex mu_;
  std::condition_variable_any ready_;
  std::deque<Request*> reqs_;
  std::jthread worker_;  // last: stopped and joined before the rest goes
};

// An idle sender over the session's notification service.
std::unique_ptr<ToastSender> NewToastSender();

// Trims blanks and, when longer than `max` bytes, cuts at a character
// boundary so that "..." fits within `max` bytes.
std::string clip(std::string_view text, size_t max);

// XML character data: & < > " ' tab, line feed and carriage return as
// references; characters XML does not allow and invalid UTF-8 as U+FFFD.
std::string escape(std::string_view text);

// The toast document: one line, clipped and escaped title and body.
std::string toastXML(std::string_view title, std::string_view body);

}  // namespace tallyvane::notifications
