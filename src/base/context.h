// Context: cancellation (a stop source shared down a tree of child contexts,
// optionally with a deadline) plus typed per-operation values such as progress
// callbacks. Cheap to copy; copies share one state. Thread-safe.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <typeindex>
#include <utility>

#include "base/error.h"

namespace tallyvane::base {

// The errors of a cancelled context and of one whose deadline passed.
const Error& ErrCanceled();          // "context canceled"
const Error& ErrDeadlineExceeded();  // "context deadline exceeded"

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never cancelled and holds no values.
  static Context Background();

  // A child that is cancelled with its parent or by the returned function.
  std::pair<Context, std::function<void()>> WithCancel() const;
  // A child that is also cancelled once `deadline` has passed.
  std::pair<Context, std::function<void()>> WithDeadline(Clock::time_point deadline) const;
  std::pair<Context, std::function<void()>> WithTimeout(Clock::duration timeout) const {
    return WithDeadline(Clock::now() + timeout);
  }

  // A child carrying `value` under its type; lookups walk up to the root.
  template <class T>
  Context WithValue(T value) const {
    Context c = Child();
    c.state_->value_type = std::type_index(typeid(T));
    c.state_->value = std::move(value);
    return c;
  }
  template <class T>
  const T* Value() const {
    for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
      if (s->value_type == std::type_index(typeid(T))) return std::any_cast<T>(&s->value);
    }
    return nullptr;
  }

  // nullopt while the context runs; ErrCanceled() or ErrDeadlineExceeded() after.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  // Err() as a Status, for early returns between files and reads.
  [[nodiscard]] Status Check() const;

  // Stops when the context is cancelled (deadlines are seen by Err() and
  // WaitFor(), not by this token).
  std::stop_token StopToken() const { return state_->stop.get_token(); }
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps up to `d`; returns false early when the context ends.
  bool WaitFor(Clock::duration d) const;

 private:
  struct State {
    std::shared_ptr<State> parent;
    std::stop_source stop;
    std::optional<std::stop_callback<std::function<void()>>> link;
    std::optional<Clock::time_point> deadline;
    std::mutex mu;
    std::optional<Error> err;
    std::type_index value_type = std::type_index(typeid(void));
    std::any value;
  };
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  Context Child() const;
  static void Cancel(const std::shared_ptr<State>& s, const Error& why);

  std::shared_ptr<State> state_;
};

}  // namespace tallyvane::base
