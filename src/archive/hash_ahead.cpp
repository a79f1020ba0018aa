#include "archive/hash_ahead.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/errors.h"
#include "hash/algorithm.h"

namespace tallyvane::archive {

readOutcome readAndHash(const base::Context& ctx, const fileSystem& fs, const std::string& abs,
                        int kind, const std::string& algorithm, const platform::FileInfo* before,
                        const std::function<void(int64_t)>& counted) {
  auto opened = fs.open(abs, kind);
  if (!opened) return {std::unexpected(opened.error()), readStage::opening};
  std::unique_ptr<fileReader> file = std::move(*opened);
  auto hasher = hash::NewHasher(algorithm);
  // Every chunk passes here: cancellation is seen between reads.
  auto sink = [&](std::span<const uint8_t> data) -> base::Result<size_t> {
    if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
    hasher->Write(data);
    counted(static_cast<int64_t>(data.size()));
    return data.size();
  };
  base::Status copied;
  if (safeio::VerifyFile* streaming = file->Streaming()) {
    auto n = streaming->WriteTo(sink);
    if (!n) copied = std::unexpected(n.error());
  } else {
    std::vector<uint8_t> buf(1024 * 1024);
    for (;;) {
      auto n = file->Read(buf);
      if (!n) {
        copied = std::unexpected(n.error());
        break;
      }
      if (*n == 0) break;
      if (auto took = sink(std::span(buf.data(), *n)); !took) {
        copied = std::unexpected(took.error());
        break;
      }
    }
  }
  if (!copied) {
    (void)file->Close();  // a read-only file loses nothing on a failed close
    return {std::unexpected(copied.error()), readStage::reading};
  }
  auto info = file->Stat();
  (void)file->Close();  // a read-only file loses nothing on a failed close
  if (!info) return {std::unexpected(info.error()), readStage::after};
  // Linux cannot keep writers out while a file is read, so a file that
  // changed in any way fstat can tell (replaced, resized, modified) is not
  // recorded with a hash of mixed content.
  if (before != nullptr && !platform::SameVersion(*before, *info)) {
    return {base::Fail(base::Error::TypedWrap(ErrChangedWhileRead().Message(), *info,
                                              ErrChangedWhileRead())),
            readStage::after};
  }
  return {Store::hashed{hash::formatHash(hasher->Sum()), *info}, readStage::done};
}

namespace {

// How far the walk may run ahead of the item being handed over, per task.
constexpr size_t kAheadPerWorker = 16;

// One walked item waiting to be handed over.
struct slot {
  walkItem item;
  bool file = false;  // read ahead
  bool started = false;
  bool finished = false;
  std::atomic<int64_t> bytes{0};
  std::optional<readOutcome> outcome;
};

}  // namespace

struct hashAhead::state {
  const Store& store;
  base::Context ctx;
  std::string root;
  std::string algorithm;
  progressTracker& tracker;
  int workers = 1;

  // The tasks read under a context of their own, so that stopping early
  // does not wait for a large file to be read to its end.
  base::Context readCtx;
  std::function<void()> cancelReads;

  std::mutex mu;
  std::condition_variable changed;
  std::deque<std::unique_ptr<slot>> window;  // walk order
  bool stopping = false;
  std::vector<std::thread> tasks;

  slot* current = nullptr;  // the item being handed over
  int64_t reported = 0;     // bytes of `current` already in the tracker

  state(const Store& st, const base::Context& c, const std::string& r, std::string alg,
        progressTracker& t, std::pair<base::Context, std::function<void()>> reads)
      : store(st),
        ctx(c),
        root(r),
        algorithm(std::move(alg)),
        tracker(t),
        workers(hashAhead::workersFor(st.fs())),
        readCtx(std::move(reads.first)),
        cancelReads(std::move(reads.second)) {}

  void run() {
    for (;;) {
      slot* next = nullptr;
      {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] {
          if (stopping) return true;
          for (auto& s : window) {
            if (s->file && !s->started) {
              next = s.get();
              return true;
            }
          }
          return false;
        });
        if (stopping) return;
        next->started = true;
      }
      readOutcome out =
          readAndHash(readCtx, store.fs(), next->item.abs, next->item.entry, algorithm,
                      &next->item.info, [next](int64_t n) { next->bytes.fetch_add(n); });
      {
        std::lock_guard lock(mu);
        next->outcome = std::move(out);
        next->finished = true;
      }
      changed.notify_all();
    }
  }

  void push(const walkItem& item) {
    auto s = std::make_unique<slot>();
    s->item = item;
    s->file = item.kind == itemFile;
    {
      std::lock_guard lock(mu);
      window.push_back(std::move(s));
    }
    if (item.kind != itemFile) return;
    if (tasks.size() < static_cast<size_t>(workers)) {
      tasks.emplace_back([this] { run(); });
    }
    changed.notify_all();
  }

  // Waits for the first item's file to be read, keeping the progress moving
  // while a large one is, then hands the item to `fn`.
  base::Status handOver(const walkFunc& fn) {
    slot* head = window.front().get();
    reported = 0;
    if (head->file) {
      std::unique_lock lock(mu);
      while (
          !changed.wait_for(lock, std::chrono::milliseconds(250), [&] { return head->finished; })) {
        lock.unlock();
        report(head);
        lock.lock();
      }
    }
    current = head;
    base::Status st = fn(head->item);
    current = nullptr;
    // An item whose hash was not asked for takes its bytes back.
    if (reported != 0) tracker.addBytes(-reported);
    reported = 0;
    std::lock_guard lock(mu);
    window.pop_front();
    return st;
  }

  void report(slot* s) {
    int64_t now = s->bytes.load();
    if (now == reported) return;
    tracker.addBytes(now - reported);
    reported = now;
  }

  void stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    cancelReads();
    changed.notify_all();
    for (auto& t : tasks) t.join();
    tasks.clear();
    window.clear();
  }
};

hashAhead::hashAhead(const Store& store, const base::Context& ctx, const std::string& root,
                     std::string algorithm, progressTracker& tracker)
    : s_(std::make_unique<state>(store, ctx, root, std::move(algorithm), tracker,
                                 ctx.WithCancel())) {}

hashAhead::~hashAhead() { s_->stop(); }

int hashAhead::workersFor(const fileSystem& fs) {
  using opener = base::Result<std::unique_ptr<fileReader>> (*)(const std::string&, int);
  const opener* own = fs.open.target<opener>();
  if (own == nullptr || *own != &openForCheck) return 1;
  return std::max(1, fs.hashWorkers);
}

base::Status hashAhead::walk(const excluder& ex, const walkFunc& fn) {
  state& s = *s_;
  if (s.workers <= 1) return s.store.walk(s.ctx, s.root, ex, fn);
  const size_t ahead = kAheadPerWorker * static_cast<size_t>(s.workers);
  bool stoppedByFn = false;
  base::Status walked = s.store.walk(s.ctx, s.root, ex, [&](const walkItem& item) {
    s.push(item);
    while (s.window.size() > ahead) {
      if (auto st = s.handOver(fn); !st) {
        stoppedByFn = true;
        return st;
      }
    }
    return base::Status{};
  });
  if (stoppedByFn) {
    s.stop();
    return walked;
  }
  // What the walk reached before it ended is handed over, as a walk that
  // hashes as it goes would have done before meeting its end.
  while (!s.window.empty()) {
    if (auto st = s.handOver(fn); !st) {
      s.stop();
      return st;
    }
  }
  s.stop();
  return walked;
}

base::Result<Store::hashed> hashAhead::hash(const walkItem& item, const std::string& algorithm) {
  state& s = *s_;
  slot* cur = s.current;
  if (cur == nullptr || &cur->item != &item || !cur->outcome || algorithm != s.algorithm) {
    // Read again with the algorithm asked for; what was read ahead for the
    // item does not count.
    if (s.reported != 0) s.tracker.addBytes(-s.reported);
    s.reported = 0;
    return s.store.hashFile(s.ctx, s.root, item.abs, item.entry, s.tracker, algorithm, &item.info);
  }
  s.report(cur);
  s.reported = 0;
  readOutcome outcome = std::move(*cur->outcome);
  cur->outcome.reset();
  return s.store.judgeRead(s.ctx, s.root, std::move(outcome));
}

}  // namespace tallyvane::archive
