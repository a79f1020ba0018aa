/*
 * Tests the progress tracker, the speedometer, the per-file credit clamp and the JSON form of a
 * record, mostly on a hand-moved clock so speeds and times come out exact. Recorder attaches both
 * callbacks and keeps every delivery. Tests that run the ticker or a blocking callback use the
 * real clock and wait on a condition variable or promises instead of sleeping.
 */
#include "transfer/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>

namespace tallyvane::transfer {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock the test moves by hand.
class FakeClock {
 public:
  MonotonicClock fn() {
    // The lambda captures this, so the clock must outlive the tracker it is given to; each test
    // declares the clock first.
    return [this] { return now_.load(); };
  }
  // The load and the store are two steps; only the test's own thread advances the clock.
  void Advance(std::chrono::nanoseconds d) { now_ = now_.load() + d; }

 private:
  std::atomic<TimePoint> now_{TimePoint(1000h)};
};

// Records every delivery to either callback.
struct Recorder {
  std::mutex mu;
  std::vector<Progress> records;
  std::vector<std::tuple<std::string, std::string, int64_t, int64_t>> simple;

  // Both callbacks share mu because deliveries can come from the ticker thread; the tests read the
  // vectors only once no delivery can still be running.
  Request Attach(Request r = {}) {
    r.OnProgress = [this](const Progress& p) {
      std::lock_guard lock(mu);
      records.push_back(p);
    };
    r.Progress = [this](const std::string& phase, const std::string& path, int64_t done,
                        int64_t total) {
      std::lock_guard lock(mu);
      simple.emplace_back(phase, path, done, total);
    };
    return r;
  }
};

// Only phase() delivers, so exactly two records arrive, copying and done. Work is 1000 read plus
// 1000 read back on each of two roots: 3000 of 3000, Percent 100.
TEST(TrackerTest, WorkCountsTheReadAndEveryReadBack) {
  FakeClock clock;
  Recorder rec;
  tracker t(rec.Attach(), clock.fn());
  t.setTotals(1, 1000, {"/d1", "/d2"});
  t.phase("copying");
  fileCredit credit(t, 1000, 2);
  t.file("copying", "A001/C001.MOV");
  credit.addRead(600);
  t.written(0, 600);
  t.written(1, 600);
  credit.addRead(400);
  t.file("verifying", "A001/C001.MOV");
  credit.addVerify(0, 1000);
  credit.addVerify(1, 1000);
  t.fileDone();
  t.phase("done");

  ASSERT_EQ(rec.records.size(), 2u);
  const Progress& p = rec.records.back();
  EXPECT_EQ(p.Phase, "done");
  EXPECT_EQ(p.Path, "A001/C001.MOV");
  EXPECT_EQ(p.FilesTotal, 1);
  EXPECT_EQ(p.FilesDone, 1);
  EXPECT_EQ(p.BytesTotal, 1000);
  EXPECT_EQ(p.BytesRead, 1000);
  EXPECT_EQ(p.WorkTotal, 3000);
  EXPECT_EQ(p.WorkDone, 3000);
  EXPECT_DOUBLE_EQ(p.Percent, 100);
  ASSERT_EQ(p.Destinations.size(), 2u);
  EXPECT_EQ(p.Destinations[0].Root, "/d1");
  EXPECT_EQ(p.Destinations[0].BytesWritten, 600);
  EXPECT_EQ(p.Destinations[1].BytesVerified, 1000);
  // The simple callback gets work figures, not bytes copied.
  EXPECT_EQ(rec.simple.back(), std::make_tuple(std::string("done"), std::string("A001/C001.MOV"),
                                               int64_t{3000}, int64_t{3000}));
}

// With no work total Percent stays 0 through every phase and becomes 100 only at done; the first
// record comes before setTotals, so it has no destinations.
TEST(TrackerTest, NoWorkReachesHundredOnlyAtDone) {
  FakeClock clock;
  Recorder rec;
  tracker t(rec.Attach(), clock.fn());
  t.phase("scanning");
  t.setTotals(0, 0, {"/d1"});
  t.phase("preflight");
  t.phase("copying");
  t.phase("done");
  ASSERT_EQ(rec.records.size(), 4u);
  EXPECT_TRUE(rec.records[0].Destinations.empty());
  EXPECT_EQ(rec.records[0].WorkTotal, 0);
  EXPECT_EQ(rec.records[1].Percent, 0);
  EXPECT_EQ(rec.records[2].Percent, 0);
  EXPECT_EQ(rec.records[3].Percent, 100);
}

// The read credit stops at the size 10 and a negative add credits nothing. Destination 0 gets 4
// and destination 1 its full 10: 10 + 4 + 10 = 24. Finishing destination 0 adds its last 6 once,
// the second finish and finishRead add 0, giving 30 of 30.
TEST(TrackerTest, CreditNeverRunsPastThePlannedSize) {
  FakeClock clock;
  tracker t(Request{}, clock.fn());
  t.setTotals(1, 10, {"/d1", "/d2"});
  fileCredit credit(t, 10, 2);
  credit.addRead(15);
  EXPECT_EQ(credit.readCredited(), 10);
  credit.addRead(-3);
  EXPECT_EQ(credit.readCredited(), 10);
  Progress p = t.snapshot();
  EXPECT_EQ(p.BytesRead, 10);
  EXPECT_EQ(p.WorkDone, 10);

  // Destination 2 fails the file: its share is credited at once.
  credit.addVerify(0, 4);
  credit.finishVerify(1);
  t.failed(1);
  EXPECT_EQ(t.snapshot().WorkDone, 24);
  credit.finishVerify(0);
  credit.finishVerify(0);
  credit.finishRead();
  p = t.snapshot();
  EXPECT_EQ(p.WorkDone, 30);
  EXPECT_DOUBLE_EQ(p.Percent, 100);
  EXPECT_EQ(p.Destinations[1].Failed, 1);
  EXPECT_EQ(p.Destinations[0].BytesVerified, 10);
}

// No copying phase started the speedometer, so the speed is 0 and time left -1, while elapsed
// counts from construction.
TEST(TrackerTest, ElapsedTimeAndQueuePlaceComeFromTheTracker) {
  FakeClock clock;
  Request r;
  r.queueJob = 2;
  r.queueJobs = 5;
  tracker t(r, clock.fn());
  clock.Advance(1500ms);
  Progress p = t.snapshot();
  EXPECT_DOUBLE_EQ(p.ElapsedSeconds, 1.5);
  EXPECT_EQ(p.Job, 2);
  EXPECT_EQ(p.Jobs, 5);
  EXPECT_EQ(p.BytesPerSecond, 0);
  EXPECT_EQ(p.SecondsRemaining, -1);
}

// Copying begins with 0 read. 50 bytes at 0.5 s and 200 at 2 s are both warm-up averages of 100
// B/s; WorkTotal is 1,000,000 x 2, hence the (2,000,000 - 200) / 100 seconds left.
TEST(TrackerTest, SpeedIsThePlainAverageThenAMovingAverage) {
  FakeClock clock;
  tracker t(Request{}, clock.fn());
  t.setTotals(1, 1'000'000, {"/d1"});
  t.phase("copying");

  clock.Advance(500ms);
  t.read(50);
  Progress p = t.snapshot();
  EXPECT_DOUBLE_EQ(p.BytesPerSecond, 100);
  EXPECT_EQ(p.SecondsRemaining, -1);  // less than one second since copying began

  clock.Advance(1500ms);
  t.read(150);
  p = t.snapshot();
  EXPECT_DOUBLE_EQ(p.BytesPerSecond, 100);  // 200 bytes in 2 s
  EXPECT_DOUBLE_EQ(p.SecondsRemaining, (2'000'000 - 200) / 100.0);

  // A stall of 4 s: about 37 % of the former estimate is left.
  clock.Advance(4s);
  p = t.snapshot();
  EXPECT_NEAR(p.BytesPerSecond, 100 * std::exp(-1.0), 1e-9);

  // A burst pulls it up gradually.
  clock.Advance(1s);
  // 1000 bytes in 1 s is a momentary 1000 B/s, and a 1 s step with tau 4 s gives alpha 1 -
  // e^-0.25, about 0.22.
  t.read(1000);
  p = t.snapshot();
  double alpha = 1 - std::exp(-0.25);
  EXPECT_NEAR(p.BytesPerSecond, 100 * std::exp(-1.0) + alpha * (1000 - 100 * std::exp(-1.0)), 1e-9);
}

// Begin at 1000 done; 1500 one second later is 500 B/s during warm-up. Time left stays -1 until a
// full second after begin, then 1000 / 500 = 2, and zero or negative left gives 0.
TEST(SpeedometerTest, EdgeCases) {
  speedometer s;
  TimePoint t0(100h);
  EXPECT_EQ(s.sample(t0, 100), 0);  // not started
  EXPECT_EQ(s.remaining(t0 + 10s, 100), -1);
  s.begin(t0, 1000);
  // Same instant as begin: dt is zero, so the rate stays 0 and the 2000 is not taken in.
  EXPECT_EQ(s.sample(t0, 2000), 0);  // no time has passed
  EXPECT_DOUBLE_EQ(s.sample(t0 + 1s, 1500), 500);
  EXPECT_EQ(s.remaining(t0 + 999'999'999ns, 100), -1);
  EXPECT_DOUBLE_EQ(s.remaining(t0 + 1s, 1000), 2);
  EXPECT_EQ(s.remaining(t0 + 1s, 0), 0);
  EXPECT_EQ(s.remaining(t0 + 1s, -5), 0);
  // A sample earlier than the last one returns 500 and leaves the last sample time at t0 + 1 s.
  EXPECT_DOUBLE_EQ(s.sample(t0 + 500ms, 9999), 500);  // time went back: unchanged
  s.rate = 0;
  EXPECT_EQ(s.remaining(t0 + 5s, 100), -1);
  // Going from 1500 to 0 gives a negative momentary speed, which the clamp turns into zero or
  // more.
  EXPECT_GE(s.sample(t0 + 10s, 0), 0);  // work going backwards never gives a negative speed
}

// The 100 bytes read before copying become the speedometer's base, so 100 more in 1 s reads 100
// B/s. At the second check, 2 s after begin, the warm-up average is (300 - 100) / 2 = 100.
TEST(TrackerTest, SpeedEstimateStartsAtTheFirstCopyingPhaseOnly) {
  FakeClock clock;
  tracker t(Request{}, clock.fn());
  t.setTotals(2, 1000, {"/d"});
  t.read(100);  // before copying began: not part of the speed
  t.phase("copying");
  clock.Advance(1s);
  t.read(100);
  EXPECT_DOUBLE_EQ(t.snapshot().BytesPerSecond, 100);
  t.phase("verifying");
  clock.Advance(1s);
  t.phase("copying");  // does not restart the estimate
  t.read(100);
  EXPECT_DOUBLE_EQ(t.snapshot().BytesPerSecond, 100);
}

// Without a callback run starts no thread and phase delivers nothing; stopReporting with no
// thread, or a second time, returns at once.
TEST(TrackerTest, NoTickerWithoutACallback) {
  tracker quiet(Request{});
  EXPECT_FALSE(quiet.active());
  quiet.run();
  EXPECT_FALSE(quiet.tickerRunning());
  quiet.phase("copying");  // delivers nothing and does not fail
  quiet.stopReporting();

  Recorder rec;
  tracker loud(rec.Attach());
  EXPECT_EQ(loud.interval(), 250ms);
  loud.run();
  EXPECT_TRUE(loud.tickerRunning());
  loud.run();  // a second start is ignored
  loud.stopReporting();
  EXPECT_FALSE(loud.tickerRunning());
  loud.stopReporting();
}

// A negative interval falls back to 250 ms; a positive one is kept as given.
TEST(TrackerTest, OnlyOneCallbackIsEnoughToBeActive) {
  Request r;
  r.Progress = [](const std::string&, const std::string&, int64_t, int64_t) {};
  r.ProgressInterval = -5s;
  tracker t(r);
  EXPECT_TRUE(t.active());
  EXPECT_EQ(t.interval(), 250ms);
  r.ProgressInterval = 40ms;
  EXPECT_EQ(tracker(r).interval(), 40ms);
}

// A 1 ms interval reaches three ticks quickly; 30 s is only an upper bound on the wait. read never
// delivers, so once the ticker is joined the count can only stay where it was.
TEST(TrackerTest, TickerDeliversUntilStoppedAndStopDeliversNothing) {
  std::mutex mu;
  std::condition_variable cv;
  int ticks = 0;
  Request r;
  r.ProgressInterval = 1ms;
  r.OnProgress = [&](const Progress&) {
    std::lock_guard lock(mu);
    ++ticks;
    cv.notify_all();
  };
  tracker t(r);
  t.run();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return ticks >= 3; }));
  }
  t.stopReporting();
  int after_stop = 0;
  {
    std::lock_guard lock(mu);
    after_stop = ticks;
  }
  // The ticker task has ended, so nothing can be delivered any more.
  EXPECT_FALSE(t.tickerRunning());
  t.read(5);
  std::lock_guard lock(mu);
  EXPECT_EQ(ticks, after_stop);
}

// The callback blocks inside phase() on the copier thread while holding only the delivery lock;
// read, verified and snapshot take only the figures' lock, so they finish: 40 read plus 10
// verified is 50.
TEST(TrackerTest, SlowCallbackDoesNotHoldUpCounting) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Request r;
  r.OnProgress = [&, released](const Progress& p) {
    if (p.Phase == "copying") {
      entered.set_value();
      released.wait();
    }
  };
  tracker t(r);
  t.setTotals(1, 100, {"/d"});
  std::thread copier([&] { t.phase("copying"); });
  entered.get_future().wait();
  // The callback runs under the delivery lock only: counting and snapshots
  // go on meanwhile.
  t.read(40);
  t.verified(0, 10);
  EXPECT_EQ(t.snapshot().WorkDone, 50);
  // The copier thread ends only after the callback returns, so the release must come before the
  // join.
  release.set_value();
  copier.join();
}

// An empty Path and zero Job and Jobs leave their keys out; every other key is written each time,
// in a fixed order.
TEST(ProgressJsonTest, KeysInOrderAndOptionalOnesLeftOut) {
  Progress p;
  p.Phase = "scanning";
  base::JsonWriter w;
  WriteJson(w, p);
  EXPECT_EQ(w.str(),
            R"({"phase":"scanning","filesTotal":0,"filesDone":0,"bytesTotal":0,"bytesRead":0,)"
            R"("workTotal":0,"workDone":0,"percent":0,"destinations":[],"bytesPerSecond":0,)"
            R"("secondsRemaining":-1,"elapsedSeconds":0})");
  p.Path = "A001/C001.MOV";
  p.Percent = 12.5;
  p.Destinations.push_back({"/d1", 1, 2, 3});
  p.Job = 1;
  p.Jobs = 2;
  base::JsonWriter full;
  WriteJson(full, p);
  EXPECT_NE(full.str().find(R"("path":"A001/C001.MOV")"), std::string::npos);
  EXPECT_NE(full.str().find(R"("percent":12.5)"), std::string::npos);
  EXPECT_NE(full.str().find(
                R"("destinations":[{"root":"/d1","bytesWritten":1,"bytesVerified":2,"failed":3}])"),
            std::string::npos);
  // job and jobs are the last keys, and appear only when nonzero.
  EXPECT_TRUE(full.str().ends_with(R"("job":1,"jobs":2})"));
}

}  // namespace
}  // namespace tallyvane::transfer
