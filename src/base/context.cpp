/*
 * Implements cancellation and deadlines for contexts. Each Context holds a shared State; Child
 * makes a new State that points to its parent, copies the parent's deadline, and registers a
 * stop_callback on the parent's token that cancels the child with the parent's recorded error.
 * Cancel keeps the first reason under the mutex and only then requests stop, so later cancels
 * change nothing. Deadlines are not timers: Err() notices a passed deadline when it is called and
 * cancels at that moment.
 */
#include "base/context.h"

#include <condition_variable>

namespace tallyvane::base {

const Error& ErrCanceled() {
  // A function-local static, so every call returns the same Error and identity, which Is()
  // compares.
  static const Error e = Error::Sentinel("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e = Error::Sentinel("context deadline exceeded");
  return e;
}

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::Child() const {
  auto s = std::make_shared<State>();
  s->parent = state_;
  s->deadline = state_->deadline;
  // Weak captures, because the callback is stored in the child's own State; a strong capture of
  // the child would make that State own itself.
  std::weak_ptr<State> weak = s;
  std::weak_ptr<State> parent = state_;
  // std::stop_callback runs at once when the parent is already stopped, so a child of a cancelled
  // context starts out cancelled.
  s->link.emplace(state_->stop.get_token(), std::function<void()>([weak, parent] {
                    auto child = weak.lock();
                    auto p = parent.lock();
                    if (!child) return;
                    Error why = ErrCanceled();
                    if (p) {
                      std::lock_guard lock(p->mu);
                      // The child inherits the parent's reason, so an expired parent passes
                      // ErrDeadlineExceeded down instead of ErrCanceled.
                      if (p->err) why = *p->err;
                    }
                    Cancel(child, why);
                  }));
  return Context(s);
}

void Context::Cancel(const std::shared_ptr<State>& s, const Error& why) {
  {
    std::lock_guard lock(s->mu);
    if (s->err) return;
    s->err = why;
  }
  // request_stop runs child callbacks synchronously, and they lock this State's mutex as their
  // parent's, so calling it while holding the lock would deadlock.
  s->stop.request_stop();
}

std::pair<Context, std::function<void()>> Context::WithCancel() const {
  Context c = Child();
  std::weak_ptr<State> weak = c.state_;
  return {c, [weak] {
            // A weak capture: once the context is gone, calling the function does nothing.
            if (auto s = weak.lock()) Cancel(s, ErrCanceled());
          }};
}

std::pair<Context, std::function<void()>> Context::WithDeadline(Clock::time_point deadline) const {
  auto [c, cancel] = WithCancel();
  // A deadline only ever moves earlier: with an inherited 10 s, asking for 20 s keeps 10 s.
  if (!c.state_->deadline || deadline < *c.state_->deadline) c.state_->deadline = deadline;
  return {c, cancel};
}

std::optional<Error> Context::Err() const {
  {
    std::lock_guard lock(state_->mu);
    if (state_->err) return state_->err;
  }
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    Cancel(state_, ErrDeadlineExceeded());
    // The error is read back under the lock, because a cancel from another thread may have
    // recorded a different reason first.
    std::lock_guard lock(state_->mu);
    return state_->err;
  }
  return std::nullopt;
}

Status Context::Check() const {
  if (auto e = Err()) return std::unexpected(*e);
  return {};
}

std::optional<Context::Clock::time_point> Context::Deadline() const { return state_->deadline; }

bool Context::WaitFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is always false, so the wait ends only on a stop request or at `until`; Done()
  // then also catches an expired deadline.
  cv.wait_until(lock, StopToken(), until, [] { return false; });
  return !Done();
}

}  // namespace tallyvane::base
