/*
 * Keeps the running figures of one verified copy behind a mutex, turns them into snapshots with a
 * speed estimate and time left, and hands those snapshots to the request's callbacks. Delivery
 * happens from a ticker thread at a fixed interval and at once on each phase change. Each snapshot
 * also samples the speedometer, so how often snapshots are taken sets how often the moving average
 * advances. emit takes the delivery lock before snapshot takes the figures' lock. fileCredit sits
 * between a file's reads and read-backs and the tracker, clamping what each file adds to its
 * planned size.
 */
#include "transfer/progress.h"

#include "base/math.h"

namespace tallyvane::transfer {

namespace {

using Seconds = std::chrono::duration<double>;
// Used when the request's interval is zero or negative.
constexpr auto kDefaultInterval = std::chrono::milliseconds(250);

}  // namespace

// base is the work already done when copying began, so the warm-up average counts only later
// bytes: begin at 100 done, 200 done one second later gives 100 B/s.
void speedometer::begin(TimePoint now, int64_t done) {
  started = true;
  start = now;
  last = now;
  base = done;
  lastDone = done;
}

// Up to warmup after begin, rate is the plain average (done - base) / elapsed. After that each
// sample moves rate towards the momentary speed since the previous sample by alpha = 1 -
// e^(-dt/tau). With tau 4 s, a 4 s sample with no new work gives alpha 1 - e^-1 and leaves 100 B/s
// at about 36.8 B/s.
double speedometer::sample(TimePoint now, int64_t done) {
  if (!started) return 0;
  auto dt = now - last;
  // A sample at or before the previous one returns the old rate and leaves last as it was, so dt
  // is never zero in a division and a clock going back does not move the estimate.
  if (dt <= dt.zero()) return rate;
  auto elapsed = now - start;
  // last never moves before start, so elapsed is at least dt and positive here.
  if (elapsed <= warmup) {
    rate = static_cast<double>(done - base) / Seconds(elapsed).count();
  } else {
    double dts = Seconds(dt).count();
    double alpha = 1 - base::Exp(-dts / Seconds(tau).count());
    double momentary = static_cast<double>(done - lastDone) / dts;
    rate += alpha * (momentary - rate);
  }
  last = now;
  lastDone = done;
  // Work that goes backwards makes the momentary speed negative; the rate is held at zero or
  // above.
  if (rate < 0) rate = 0;
  return rate;
}

// Unknown (-1) before begin, during the first second after begin, and while the rate is zero or
// less; otherwise left / rate, e.g. 1000 left at 500 B/s is 2 s, and zero or negative left is 0.
double speedometer::remaining(TimePoint now, int64_t left) const {
  if (!started || now - start < std::chrono::seconds(1) || rate <= 0) return -1;
  return left > 0 ? static_cast<double>(left) / rate : 0;
}

// began_ is initialised from now_, which works because now_ is declared before it, and member
// initialisation follows declaration order.
tracker::tracker(const Request& request, MonotonicClock now)
    : now_(now ? std::move(now) : [] { return std::chrono::steady_clock::now(); }),
      began_(now_()),
      onNew_(request.OnProgress),
      onOld_(request.Progress),
      interval_(request.ProgressInterval > std::chrono::nanoseconds::zero()
                    ? request.ProgressInterval
                    : kDefaultInterval),
      job_(request.queueJob),
      jobs_(request.queueJobs) {}

// Stops and joins the ticker before the members tick() and emit() use are torn down.
tracker::~tracker() { stopReporting(); }

void tracker::run() {
  // An inactive tracker gets no thread, and a second call while a ticker runs is ignored.
  if (!active() || ticker_.joinable()) return;
  ticker_ = std::jthread([this](std::stop_token stop) { tick(stop); });
}

void tracker::stopReporting() {
  // Returns at once when no ticker was started or it was already stopped, so repeated calls do
  // nothing.
  if (!ticker_.joinable()) return;
  ticker_.request_stop();
  ticker_.join();
}

bool tracker::tickerRunning() const { return ticker_.joinable(); }

void tracker::tick(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + interval_;
  std::unique_lock lock(tickMu_);
  while (!stop.stop_requested()) {
    // The predicate is always false, so the wait ends only at the deadline or on a stop request;
    // the next line tells the two apart.
    if (tickCv_.wait_until(lock, stop, next, [] { return false; })) break;
    if (stop.stop_requested()) break;
    // The tick lock is not held while callbacks run.
    lock.unlock();
    emit();
    lock.lock();
    // Ticks missed while a delivery was slow are dropped, not delivered
    // in a burst.
    auto now = Clock::now();
    next += interval_;
    // Jumps to the first deadline after now: interval 250 ms, a tick at 250 whose delivery ends at
    // 800 makes next 500, then (800 - 500) / 250 = 1, plus 1, gives next = 1000.
    if (next <= now) next += ((now - next) / interval_ + 1) * interval_;
  }
}

// WorkTotal counts each byte once for the source read and once per destination read-back: 1000
// bytes to two roots is 3000. The destination entries are rebuilt with zero counts.
void tracker::setTotals(int files, int64_t bytes, const std::vector<std::string>& roots) {
  std::lock_guard lock(mu_);
  p_.FilesTotal = files;
  p_.BytesTotal = bytes;
  p_.WorkTotal = bytes * static_cast<int64_t>(roots.size() + 1);
  p_.Destinations.clear();
  for (const std::string& root : roots) p_.Destinations.push_back({root});
}

// mu_ is released before emit, which takes the delivery lock and then mu_; holding mu_ here would
// take them in the opposite order. The started check keeps a later return to copying from
// restarting the estimate.
void tracker::phase(std::string_view name) {
  {
    std::lock_guard lock(mu_);
    p_.Phase = std::string(name);
    if (name == kPhaseCopying && !speed_.started) speed_.begin(now_(), p_.WorkDone);
  }
  emit();
}

void tracker::file(std::string_view phase, std::string_view path) {
  std::lock_guard lock(mu_);
  p_.Phase = std::string(phase);
  p_.Path = std::string(path);
}

void tracker::read(int64_t n) {
  std::lock_guard lock(mu_);
  p_.BytesRead += n;
  p_.WorkDone += n;
}

// Writes are not work; only reads and read-backs add to WorkDone. An index past the destination
// list is ignored.
void tracker::written(size_t dest, int64_t n) {
  std::lock_guard lock(mu_);
  if (dest < p_.Destinations.size()) p_.Destinations[dest].BytesWritten += n;
}

// The work is counted even for an out-of-range index; only the per-destination figure is skipped.
void tracker::verified(size_t dest, int64_t n) {
  std::lock_guard lock(mu_);
  if (dest < p_.Destinations.size()) p_.Destinations[dest].BytesVerified += n;
  p_.WorkDone += n;
}

void tracker::failed(size_t dest) {
  std::lock_guard lock(mu_);
  if (dest < p_.Destinations.size()) p_.Destinations[dest].Failed++;
}

void tracker::fileDone() {
  std::lock_guard lock(mu_);
  p_.FilesDone++;
}

// Not const, since each call advances the speedometer. With no work total, Percent keeps its last
// value until the phase is done, so a copy with no bytes goes from 0 straight to 100.
Progress tracker::snapshot() {
  std::lock_guard lock(mu_);
  auto now = now_();
  p_.BytesPerSecond = speed_.sample(now, p_.WorkDone);
  p_.SecondsRemaining = speed_.remaining(now, p_.WorkTotal - p_.WorkDone);
  p_.ElapsedSeconds = Seconds(now - began_).count();
  if (p_.WorkTotal > 0) {
    p_.Percent = static_cast<double>(p_.WorkDone) * 100 / static_cast<double>(p_.WorkTotal);
  } else if (p_.Phase == kPhaseDone) {
    p_.Percent = 100;
  }
  p_.Job = job_;
  p_.Jobs = jobs_;
  return p_;
}

// emitMu_ keeps the ticker and phase() from running callbacks at the same time; snapshot returns a
// copy, so callbacks run with mu_ released and counting goes on.
void tracker::emit() {
  if (!active()) return;
  std::lock_guard delivery(emitMu_);
  Progress p = snapshot();
  if (onNew_) onNew_(p);
  // The older callback gets work figures, not source bytes.
  if (onOld_) onOld_(p.Phase, p.Path, p.WorkDone, p.WorkTotal);
}

fileCredit::fileCredit(tracker& t, int64_t size, size_t destinations)
    : t_(&t), size_(size), verify_(destinations, 0) {}

// Clamps a credit to what is left of the planned size and to zero at the bottom: size 10, done 8,
// n 5 credits 2; a negative n credits 0.
int64_t fileCredit::Credit(int64_t& done, int64_t n) const {
  int64_t credit = std::max<int64_t>(0, std::min(n, size_ - done));
  done += credit;
  return credit;
}

void fileCredit::addRead(int64_t n) {
  if (int64_t credit = Credit(read_, n); credit > 0) t_->read(credit);
}

void fileCredit::addVerify(size_t dest, int64_t n) {
  // dest must be below the destination count given at construction; verify_ is indexed without a
  // range check.
  if (int64_t credit = Credit(verify_[dest], n); credit > 0) t_->verified(dest, credit);
}

void WriteJson(base::JsonWriter& w, const Progress& p) {
  w.BeginObject();
  w.Key("phase").String(p.Phase);
  if (!p.Path.empty()) w.Key("path").String(p.Path);
  w.Key("filesTotal").Int(p.FilesTotal);
  w.Key("filesDone").Int(p.FilesDone);
  w.Key("bytesTotal").Int(p.BytesTotal);
  w.Key("bytesRead").Int(p.BytesRead);
  w.Key("workTotal").Int(p.WorkTotal);
  w.Key("workDone").Int(p.WorkDone);
  w.Key("percent").Double(p.Percent);
  w.Key("destinations").BeginArray();
  for (const DestinationProgress& d : p.Destinations) {
    w.BeginObject();
    w.Key("root").String(d.Root);
    w.Key("bytesWritten").Int(d.BytesWritten);
    w.Key("bytesVerified").Int(d.BytesVerified);
    w.Key("failed").Int(d.Failed);
    w.EndObject();
  }
  w.EndArray();
  w.Key("bytesPerSecond").Double(p.BytesPerSecond);
  w.Key("secondsRemaining").Double(p.SecondsRemaining);
  w.Key("elapsedSeconds").Double(p.ElapsedSeconds);
  if (p.Job != 0) w.Key("job").Int(p.Job);
  if (p.Jobs != 0) w.Key("jobs").Int(p.Jobs);
  w.EndObject();
}

}  // namespace tallyvane::transfer
