#include "shell/glib_log.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "logger/logger.h"

namespace tallyvane::shell {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRepeatWindow = std::chrono::seconds(1);

std::string messageOf(const GLogField* fields, gsize count) {
  std::string domain, message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length < 0 && (key == "MESSAGE" || key == "GLIB_DOMAIN")) {
      (key == "MESSAGE" ? message : domain) = static_cast<const char*>(fields[i].value);
    }
  }
  return domain.empty() ? message : domain + ": " + message;
}

// The message last seen, held back until its second is over or another
// message comes, so that its repeats are counted instead of written.
struct Held {
  std::string text;
  Clock::time_point first;
  int count = 0;
};

std::mutex heldMu;
Held held;

void write(const Held& message) {
  if (message.count == 0) return;
  if (message.count == 1) {
    logger::Warn("window: {}", message.text);
  } else {
    logger::Warn("window: {} ({} times within a second)", message.text, message.count);
  }
}

// Takes the held message when `due` says it is ready to be written.
template <class Due>
Held takeHeld(Due due) {
  std::lock_guard lock(heldMu);
  if (held.count == 0 || !due(held)) return {};
  return std::exchange(held, Held{});
}

void hold(std::string text) {
  Held earlier;
  {
    std::lock_guard lock(heldMu);
    auto now = Clock::now();
    if (held.count > 0 && held.text == text && now - held.first < kRepeatWindow) {
      ++held.count;
      return;
    }
    earlier = std::exchange(held, Held{std::move(text), now, 1});
  }
  write(earlier);  // outside the lock: the logger may be slow
}

std::mutex stopMu;
std::function<void()> stopBeforeEnd;

// The stop bounds its own time; this only ends the wait for one that hangs
// all the same.
constexpr auto kStopBackstop = std::chrono::seconds(30);

// A fatal message ends the program once, whichever thread sends it. The
// messages logged so far, and whether the stop the first one started is
// over, are kept under endMu.
std::mutex endMu;
std::condition_variable endChanged;
int fatalMessages = 0;
bool stopOver = false;
// Whether this thread is the one the stop runs on.
thread_local bool onStopThread = false;

[[noreturn]] void waitForTheEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// GLib hands a fatal message that a thread sends while it is still in this
// writer to its own fallback, which aborts at once. So the stop runs on a
// thread of its own while the one that got the message only waits: a second
// message, sent on any other thread while the first still stops the jobs,
// is logged here and waits for that end rather than racing it. Sent by the
// stop's own thread it cannot return to the stop, so the stop is over there:
// waiting for the end like the others, that thread would hold back the end
// that waits for it until the backstop.
[[noreturn]] void endOnFatal(std::string message) {
  {
    std::unique_lock lock(endMu);
    if (fatalMessages > 0) {
      logger::Error("window (fatal): {}", message);
      ++fatalMessages;
      if (onStopThread) stopOver = true;
      endChanged.notify_all();
      lock.unlock();
      waitForTheEnd();
    }
    FlushToolkitMessages();
    logger::Error("window (fatal): {}", message);
    ++fatalMessages;
    endChanged.notify_all();
  }
  std::lock_guard lock(stopMu);  // until the exit: the window the stop uses stays
  if (stopBeforeEnd) {
    std::thread([stop = stopBeforeEnd] {
      onStopThread = true;
      stop();
      std::lock_guard done(endMu);
      stopOver = true;
      endChanged.notify_all();
    }).detach();
    std::unique_lock wait(endMu);
    if (!endChanged.wait_for(wait, kStopBackstop, [] { return stopOver; })) {
      logger::Warn("window: the stop did not end within {} s", kStopBackstop.count());
    }
  }
  std::fflush(nullptr);
  std::_Exit(1);
}

GLogWriterOutput writeToLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (level & G_LOG_LEVEL_ERROR) endOnFatal(messageOf(fields, count));
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) hold(messageOf(fields, count));
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void RouteToolkitMessages() {
  g_log_set_writer_func(writeToLog, nullptr, nullptr);
  // A burst's line is written when its second is over even when no other
  // message follows; the check is cheap, so it simply runs every second.
  g_timeout_add_seconds(
      1,
      +[](gpointer) -> gboolean {
        write(takeHeld([](const Held& h) { return Clock::now() - h.first >= kRepeatWindow; }));
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

void FlushToolkitMessages() {
  write(takeHeld([](const Held&) { return true; }));
}

void StopBeforeFatalEnd(std::function<void()> stop) {
  std::lock_guard lock(stopMu);
  stopBeforeEnd = std::move(stop);
}

void AwaitFatalMessages(int count) {
  std::unique_lock lock(endMu);
  endChanged.wait(lock, [&] { return fatalMessages >= count; });
}

}  // namespace tallyvane::shell
