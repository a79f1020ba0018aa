// Running work on the GTK main thread from any thread. GTK and WebKit may
// only be touched there, while page calls, jobs and their events live on
// threads of their own.
#pragma once

#include <functional>
#include <future>

namespace tallyvane::shell {

// Queues `work` on the main loop and returns at once (runs it at once when
// already on the main thread).
void OnMainThread(std::function<void()> work);

// Runs `work` on the main loop and waits for its answer. Must not be called
// from the main thread itself.
template <class T>
T OnMainThreadAndWait(std::function<T()> work) {
  std::promise<T> answer;
  auto future = answer.get_future();
  OnMainThread([&] {
    try {
      answer.set_value(work());
    } catch (...) {
      answer.set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace tallyvane::shell
