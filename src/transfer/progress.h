// Progress of one verified copy: the figures the copy's tasks report, the
// speed estimate and time left, and the ticker that hands snapshots to the
// request's callbacks. Work is counted in bytes: every planned byte is read
// once from the source and read back once from every destination.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "transfer/request.h"

namespace tallyvane::transfer {

// The phases of a copy, in the order it goes through them.
inline constexpr std::string_view kPhaseScanning = "scanning";
inline constexpr std::string_view kPhasePreflight = "preflight";
inline constexpr std::string_view kPhaseCopying = "copying";
inline constexpr std::string_view kPhaseVerifying = "verifying";
inline constexpr std::string_view kPhaseMHL = "mhl";
inline constexpr std::string_view kPhaseDone = "done";

struct DestinationProgress {
  std::string Root;
  int64_t BytesWritten = 0;   // into partial files on this destination
  int64_t BytesVerified = 0;  // credited as read back on this destination
  int Failed = 0;             // files (and folders) that failed here
};

// The record handed to the OnProgress callback.
struct Progress {
  std::string Phase;  // scanning, preflight, copying, verifying, mhl, done
  std::string Path;   // display path of the file being copied or verified
  int FilesTotal = 0;
  int FilesDone = 0;
  int64_t BytesTotal = 0;
  int64_t BytesRead = 0;
  int64_t WorkTotal = 0;  // BytesTotal x (destinations + 1)
  int64_t WorkDone = 0;   // bytes read plus bytes verified on all destinations
  double Percent = 0;
  std::vector<DestinationProgress> Destinations;
  double BytesPerSecond = 0;     // work bytes per second
  double SecondsRemaining = -1;  // -1 while unknown
  double ElapsedSeconds = 0;
  int Job = 0;   // 1-based place in a queue; 0 outside one
  int Jobs = 0;  // copies in that queue
};
void WriteJson(base::JsonWriter& w, const Progress& p);

// The monotonic clock the tracker reads; tests hand in a fake one.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The speed estimate: the plain average over the first two seconds, then an
// exponential moving average with a time constant of four seconds, advanced
// by every sample.
struct speedometer {
  using TimePoint = std::chrono::steady_clock::time_point;

  std::chrono::nanoseconds tau = std::chrono::seconds(4);
  std::chrono::nanoseconds warmup = std::chrono::seconds(2);
  bool started = false;
  TimePoint start{};
  TimePoint last{};
  int64_t base = 0;
  int64_t lastDone = 0;
  double rate = 0;

  void begin(TimePoint now, int64_t done);
  // Work bytes per second after taking `done` at `now` into account.
  double sample(TimePoint now, int64_t done);
  // Seconds left for `left` work bytes; -1 while unknown.
  double remaining(TimePoint now, int64_t left) const;
};

// The progress state of one copy. Two locks: the figures' lock, held briefly
// by every change and snapshot, and the delivery lock, held while callbacks
// run and always taken before the figures' lock. Callbacks therefore never
// hold up the copy's counting, deliveries never overlap, and a callback must
// not call phase() or emit() of the same tracker.
class tracker {
 public:
  // Takes the callbacks, the interval (250 ms when zero or less) and the
  // queue place from the request; the clock defaults to steady_clock.
  explicit tracker(const Request& request, MonotonicClock now = {});
  ~tracker();
  tracker(const tracker&) = delete;
  tracker& operator=(const tracker&) = delete;

  // A tracker is active when it has at least one callback.
  bool active() const { return onNew_ || onOld_; }
  std::chrono::nanoseconds interval() const { return interval_; }
  // Starts the ticker task when active and none runs yet.
  void run();
  // Stops the ticker task, if one runs, and waits for it to end. Delivers
  // nothing.
  void stopReporting();
  bool tickerRunning() const;

  void setTotals(int files, int64_t bytes, const std::vector<std::string>& roots);
  // Sets the phase, starts the speed estimate at the first "copying", and
  // delivers one record at once.
  void phase(std::string_view name);
  // Sets the phase and the display path; delivers nothing.
  void file(std::string_view phase, std::string_view path);
  void read(int64_t n);
  void written(size_t dest, int64_t n);
  void verified(size_t dest, int64_t n);
  void failed(size_t dest);
  void fileDone();

  // A copy of the figures with the speed, time left and elapsed time filled
  // in; every snapshot is one sample of the speed estimate.
  Progress snapshot();
  // Delivers one snapshot to the callbacks (nothing when not active).
  void emit();

 private:
  void tick(std::stop_token stop);

  std::mutex emitMu_;  // taken before mu_
  mutable std::mutex mu_;
  Progress p_;
  speedometer speed_;
  MonotonicClock now_;
  std::chrono::steady_clock::time_point began_;
  OnProgressFunc onNew_;
  ProgressFunc onOld_;
  std::chrono::nanoseconds interval_;
  int job_ = 0;
  int jobs_ = 0;

  std::mutex tickMu_;
  std::condition_variable_any tickCv_;
  std::jthread ticker_;
};

// The progress credit of one file: keeps the figures from running past the
// file's planned size, and lets a failed file or destination be counted in
// full. `read` is changed only by the copying task, each destination's entry
// only by the task working on that destination.
class fileCredit {
 public:
  fileCredit(tracker& t, int64_t size, size_t destinations);

  void addRead(int64_t n);
  void addVerify(size_t dest, int64_t n);
  // Credits whatever is left up to the planned size.
  void finishRead() { addRead(size_); }
  void finishVerify(size_t dest) { addVerify(dest, size_); }

  int64_t size() const { return size_; }
  int64_t readCredited() const { return read_; }
  int64_t verifyCredited(size_t dest) const { return verify_[dest]; }

 private:
  int64_t Credit(int64_t& done, int64_t n) const;

  tracker* t_;
  int64_t size_;
  int64_t read_ = 0;
  std::vector<int64_t> verify_;
};

}  // namespace tallyvane::transfer
