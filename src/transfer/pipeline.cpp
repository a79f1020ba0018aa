#include "transfer/pipeline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "transfer/flush.h"
#include "transfer/partial.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

std::function<std::shared_ptr<bufferPool>()> bufferPoolFactory = [] {
  return std::make_shared<bufferPool>();
};

std::function<size_t(size_t)> helperCount = [](size_t) {
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::clamp<size_t>(4 * cores, 16, 64);
};

size_t streamCount(size_t destinations, size_t helpers) {
  return std::max<size_t>(1, std::min(4 * destinations, helpers));
}

void countdown::done() {
  std::lock_guard lock(mu_);
  if (--left_ == 0) cv_.notify_all();
}

void countdown::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return left_ == 0; });
}

bufferPool::bufferPool(size_t size, int max) : size_(size), max_(max) { free_.reserve(max); }

base::Result<std::unique_ptr<uint8_t[]>> bufferPool::get(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  if (free_.empty() && allocated_ < max_) {
    ++allocated_;
    lock.unlock();
    // Left unfilled: only the bytes a read put in are ever used, and a
    // block used for small files then costs memory for what they hold.
    return std::make_unique_for_overwrite<uint8_t[]>(size_);
  }
  // Waking up now and then also notices a deadline, which the stop token
  // does not carry.
  auto stop = ctx.StopToken();
  while (free_.empty()) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    cv_.wait_for(lock, stop, std::chrono::milliseconds(50), [&] { return !free_.empty(); });
  }
  auto buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

void bufferPool::put(std::unique_ptr<uint8_t[]> buffer) {
  {
    std::lock_guard lock(mu_);
    free_.push_back(std::move(buffer));
  }
  cv_.notify_one();
}

int bufferPool::allocated() const {
  std::lock_guard lock(mu_);
  return allocated_;
}

void chunk::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  pool_->put(std::move(buf_));
  delete this;
}

worker::worker(size_t depth) : depth_(depth) {
  thread_ = std::jthread([this] { loop(); });
}

worker::~worker() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  notEmpty_.notify_all();
  thread_.join();
}

void worker::post(std::function<void()> task) {
  {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return tasks_.size() < depth_; });
    tasks_.push_back(std::move(task));
  }
  notEmpty_.notify_one();
}

void worker::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      notEmpty_.wait(lock, [&] { return !tasks_.empty() || closed_; });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    notFull_.notify_one();
    task();
  }
}

openedRoots openRoots(const std::vector<fs::path>& roots) {
  openedRoots out;
  for (const auto& r : roots) {
    auto f = platform::OpenFolder(r);
    if (f) {
      out.roots.push_back(std::make_shared<const platform::File>(std::move(*f)));
      out.errors.emplace_back();
    } else {
      out.roots.push_back(nullptr);
      out.errors.push_back(f.error().Message());
    }
  }
  return out;
}

base::Result<platform::File> openDestFolder(const platform::File& root, const std::string& rel,
                                            uint32_t mode) {
  // The copy makes each folder with its source's bits first; one missing
  // when a file goes in went away meanwhile and comes back private.
  return platform::OpenFolderBeneath(root, rel, true, mode);
}

namespace {

// More folders than a batch of small files spreads over: a run of empty
// folders between two batches must not pile up open handles.
constexpr size_t kMaxCachedFolders = 64;

}  // namespace

base::Result<std::shared_ptr<const platform::File>> folderCache::open(size_t dest,
                                                                      const platform::File& root,
                                                                      const std::string& rel,
                                                                      uint32_t mode,
                                                                      uint64_t* device) {
  std::pair<size_t, std::string> key{dest, rel};
  {
    std::lock_guard lock(mu_);
    if (auto it = open_.find(key); it != open_.end()) {
      if (device) *device = it->second.device;
      return it->second.handle;
    }
  }
  auto dir = openDestFolder(root, rel, mode);
  if (!dir) return base::Fail(dir.error());
  cached entry{std::make_shared<const platform::File>(std::move(*dir)), 0};
  if (auto info = entry.handle->Stat()) entry.device = info->device;
  std::lock_guard lock(mu_);
  if (open_.size() >= kMaxCachedFolders) open_.clear();
  // Another file of the folder may have opened it meanwhile: one handle
  // per folder, so that a batch syncs each folder once.
  const cached& kept = open_.emplace(std::move(key), std::move(entry)).first->second;
  if (device) *device = kept.device;
  return kept.handle;
}

void folderCache::forget() {
  std::lock_guard lock(mu_);
  open_.clear();
}

namespace {

// Opens a job's source, by its name in the held source folder when there
// is one.
base::Result<platform::OpenedFile> openSource(const fileJob& job) {
  if (job.sourceFolder) {
    return platform::OpenRegularAt(*job.sourceFolder, job.source.filename().string(),
                                   job.source.string());
  }
  return platform::OpenRegularWithInfo(job.source);
}

// The writer of one destination for one file. Its tasks run on the
// destination's worker, one after another, so it needs no lock; only
// `stopped` is read by the reader.
struct destWriter {
  size_t index = 0;
  destRoot root;
  folderCache* folders = nullptr;
  sharedFlush* flusher = nullptr;  // none: every copy is flushed on its own
  std::string folderRel;
  std::shared_ptr<const platform::File> folder;
  fs::path final;
  fs::path partial;
  std::unique_ptr<partialWriter> file;
  std::shared_ptr<const platform::File> hold;  // the partial file's lock
  std::atomic<bool> stopped{false};
  destOutcome outcome;

  void stop(std::string problem) {
    stopped.store(true, std::memory_order_release);
    if (file) {
      (void)file->Close();  // the copy has already failed with its own problem
      file.reset();
      removePartialAt(*folder, partial, hold.get());
      hold.reset();
    }
    if (!problem.empty()) outcome.problem = std::move(problem);
  }

  void begin() {
    if (!root) return stop("cannot open the destination " + final.parent_path().string());
    uint64_t device = 0;
    auto dir = folders->open(index, *root, folderRel, 0700, &device);
    if (!dir) return stop(dir.error().Message());
    folder = std::move(*dir);
    outcome.folder = folder;
    outcome.device = device;
    if (platform::LstatAt(*folder, final.filename().string())) {
      outcome.existing = true;
      stopped.store(true, std::memory_order_release);
      return;
    }
    auto f = openPartialFile(partialSpot{folder.get(), partial.filename().string(), partial});
    if (!f) return stop(f.error().Message());
    file = std::move(f->file);
    hold = std::move(f->hold);
    partial = partial.parent_path() / f->name;
  }

  void write(const base::Context& ctx, copyProgress& progress, chunk* c) {
    put(ctx, progress, c->data());
    c->release();
  }

  void put(const base::Context& ctx, copyProgress& progress, std::span<const uint8_t> data) {
    if (!file) return;
    if (ctx.Done()) return stop("");
    auto n = file->Write(data);
    if (n && *n > 0) progress.written(index, static_cast<int64_t>(*n));
    if (!n) {
      stop("write failed: " + n.error().Message());
    } else if (*n < data.size()) {
      stop("write failed: short write");
    }
  }

  void finish(const base::Context& ctx, bool readOK, base::FileTime modTime, uint32_t perm,
              bool deferFlush) {
    if (!file) return;
    if (!readOK || ctx.Done()) return stop("");
    // A private file stays private on the backup: the source's permission
    // bits, never wider, masked by the umask.
    if (auto st = file->SetMode(perm); !st) return stop("chmod failed: " + st.error().Message());
    // Times first, so the flush makes them durable with the data.
    (void)file->SetTimes(modTime);
    outcome.partial = partial;
    outcome.hold = std::move(hold);
    outcome.unflushed = std::move(file);
    if (deferFlush) return;
    if (flusher) {
      flusher->flush(index, outcome);
    } else {
      flushPartial(outcome);
    }
  }
};

// One hasher per algorithm for one file, fed on the algorithm's worker.
struct hashSlot {
  std::unique_ptr<hash::Hasher> hasher;
  std::string sum;
};

base::Error sourceChanged() {
  return base::Error("source changed while it was being copied; copy it again");
}

// A writer per destination of `job`, not yet begun.
void prepareWriters(std::vector<destWriter>& writers, const fileJob& job, folderCache& folders,
                    sharedFlush* flusher) {
  for (size_t d = 0; d < writers.size(); ++d) {
    writers[d].index = d;
    writers[d].folders = &folders;
    writers[d].flusher = flusher;
    writers[d].root = d < job.roots.size() ? job.roots[d] : nullptr;
    writers[d].folderRel = job.folder;
    writers[d].final = job.finals[d];
    writers[d].partial = partialPath(job.finals[d]);
  }
}

// True when the source still is the version opened and planned, and
// exactly `total` bytes of it were read.
bool sourceUnchanged(const platform::File& src, const platform::FileInfo& opened,
                     const fileJob& job, int64_t total) {
  auto after = src.Stat();
  return after && after->size == job.size && after->mtime == job.modTime && total == job.size &&
         platform::SameVersion(opened, *after);
}

// The end of both copy paths once every writer has finished: the read's
// failure, or the context's (the partial files then go), or the copy.
base::Result<copiedFile> endCopy(const base::Context& ctx,
                                 const std::optional<base::Error>& failure,
                                 std::vector<destWriter>& writers, copiedFile out) {
  if (failure) return base::Fail(*failure);
  if (auto err = ctx.Err()) {
    for (auto& w : writers) discardPartial(w.outcome);
    return base::Fail(*err);
  }
  for (auto& w : writers) out.outcomes.push_back(std::move(w.outcome));
  return out;
}

}  // namespace

copyPipeline::copyPipeline(size_t destinations, std::vector<hash::Algorithm> algorithms,
                           std::shared_ptr<bufferPool> pool)
    : algorithms_(std::move(algorithms)), pool_(std::move(pool)), umask_(platform::ProcessUmask()) {
  for (size_t i = 0; i < algorithms_.size(); ++i) hashers_.push_back(std::make_unique<worker>());
  for (size_t i = 0; i < destinations; ++i) writers_.push_back(std::make_unique<worker>());
  for (size_t i = 0; i < std::max<size_t>(1, helperCount(destinations)); ++i) {
    helpers_.push_back(std::make_unique<worker>());
  }
}

copyPipeline::~copyPipeline() = default;

void copyPipeline::onDestinations(const std::vector<size_t>& dests,
                                  const std::function<void(size_t)>& fn) {
  countdown done(dests.size());
  for (size_t d : dests) {
    writers_[d]->post([&fn, &done, d] {
      fn(d);
      done.done();
    });
  }
  done.wait();
}

void helperRun::take() {
  for (size_t i = next_.fetch_add(1); i < n_; i = next_.fetch_add(1)) fn_(i);
  done_.done();
}

std::unique_ptr<helperRun> copyPipeline::startOnHelpers(size_t n, std::function<void(size_t)> fn,
                                                        size_t width) {
  if (width == 0 || width > helpers_.size()) width = helpers_.size();
  const size_t takers = std::min(width, n);
  auto run = std::make_unique<helperRun>(n, std::move(fn), takers);
  for (size_t h = 0; h < takers; ++h) {
    helpers_[h]->post([r = run.get()] { r->take(); });
  }
  return run;
}

void copyPipeline::onHelpers(size_t n, const std::function<void(size_t)>& fn, size_t width) {
  startOnHelpers(n, fn, width)->wait();
}

void copyPipeline::shareFlushes(const std::vector<destRoot>& roots) {
  flush_ = std::make_unique<sharedFlush>(roots);
}

bool copyPipeline::flushUnshared(copiedFile& file) {
  bool left = false;
  for (size_t d = 0; d < file.outcomes.size(); ++d) {
    destOutcome& o = file.outcomes[d];
    if (!o.unflushed) continue;
    if (flush_ && flush_->shares(d, o)) {
      left = true;
    } else {
      flushPartial(o);
    }
  }
  return left;
}

void copyPipeline::flushPartials(const std::vector<copiedFile*>& files) {
  std::vector<sharedFlush::destCopy> own;
  std::vector<sharedFlush::destCopy> shared;
  for (copiedFile* f : files) {
    for (size_t d = 0; d < f->outcomes.size(); ++d) {
      destOutcome& o = f->outcomes[d];
      if (!o.unflushed) continue;
      (flush_ && flush_->shares(d, o) ? shared : own).emplace_back(d, &o);
    }
  }
  if (!shared.empty()) {
    auto left = flush_->flushTogether(shared);
    own.insert(own.end(), left.begin(), left.end());
  }
  onHelpers(
      own.size(), [&own](size_t k) { flushPartial(*own[k].second); }, streams());
}

base::Result<copiedFile> copyPipeline::copyFile(const base::Context& ctx, const fileJob& job,
                                                copyProgress& progress, bool deferFlush) {
  auto openedSrc = openSource(job);
  if (!openedSrc) return base::Fail(openedSrc.error());
  platform::File* src = &openedSrc->file;
  const platform::FileInfo* opened = &openedSrc->info;
  platform::Advise(*src, platform::Advice::kSequential);

  const size_t nd = writers_.size();
  const size_t na = algorithms_.size();
  // A file of at most one block is hashed on the reading task: handing a
  // small block to other tasks and waiting for them costs more than hashing
  // it, and with thousands of small files those waits add up.
  const bool hashHere = job.size <= static_cast<int64_t>(pool_->size());
  countdown writersDone(nd);
  countdown hashersDone(hashHere ? 0 : na);

  std::vector<destWriter> writers(nd);
  prepareWriters(writers, job, folders_, flush_.get());
  for (size_t d = 0; d < nd; ++d) {
    destWriter* w = &writers[d];
    writers_[d]->post([w] { w->begin(); });
  }
  std::vector<hashSlot> slots(na);
  for (size_t a = 0; a < na; ++a) {
    hashSlot* s = &slots[a];
    const hash::Algorithm* alg = &algorithms_[a];
    if (hashHere) {
      s->hasher = hash::NewHasher(*alg);
    } else {
      hashers_[a]->post([s, alg] { s->hasher = hash::NewHasher(*alg); });
    }
  }

  // The read loop: every block goes to every hasher and to every writer
  // that still takes data; the slowest consumer paces the reader.
  std::optional<base::Error> failure;
  int64_t total = 0;
  for (;;) {
    if (auto err = ctx.Err()) {
      failure = *err;
      break;
    }
    auto buffer = pool_->get(ctx);
    if (!buffer) {
      failure = buffer.error();
      break;
    }
    size_t n = 0;
    bool eof = false;
    std::optional<base::Error> readErr;
    while (n < pool_->size()) {
      auto got = src->Read(std::span(buffer->get() + n, pool_->size() - n));
      if (!got) {
        readErr = got.error();
        break;
      }
      if (*got == 0) {
        eof = true;
        break;
      }
      n += *got;
    }
    if (n == 0) {
      pool_->put(std::move(*buffer));
    } else {
      std::vector<destWriter*> feeding;
      for (auto& w : writers) {
        if (!w.stopped.load(std::memory_order_acquire)) feeding.push_back(&w);
      }
      // Hashing here holds one reference for the reading task.
      const size_t hashRefs = hashHere ? 1 : na;
      auto* c = new chunk(std::move(*buffer), n, static_cast<int>(hashRefs + feeding.size()),
                          pool_.get());
      for (size_t a = 0; a < na && !hashHere; ++a) {
        hashSlot* s = &slots[a];
        hashers_[a]->post([s, c] {
          s->hasher->Write(c->data());
          c->release();
        });
      }
      for (destWriter* w : feeding) {
        writers_[w->index]->post([w, c, &ctx, &progress] { w->write(ctx, progress, c); });
      }
      if (hashHere) {
        for (auto& s : slots) s.hasher->Write(c->data());
        c->release();
      }
      total += static_cast<int64_t>(n);
      progress.addRead(static_cast<int64_t>(n));
    }
    if (readErr) {
      failure = base::Error::Wrap("source read failed", *readErr);
      break;
    }
    if (eof) break;
  }

  if (!failure && !sourceUnchanged(*src, *opened, job, total)) failure = sourceChanged();

  for (size_t a = 0; a < na; ++a) {
    hashSlot* s = &slots[a];
    if (hashHere) {
      s->sum = hash::formatHash(s->hasher->Sum());
      continue;
    }
    hashers_[a]->post([s, &hashersDone] {
      s->sum = hash::formatHash(s->hasher->Sum());
      hashersDone.done();
    });
  }
  // Whether the read succeeded is known already, so the writers finish
  // while the hashers do.
  const bool readOK = !failure.has_value();
  const uint32_t perm = opened->mode & 0777 & ~umask_;
  for (size_t d = 0; d < nd; ++d) {
    destWriter* w = &writers[d];
    writers_[d]->post([w, readOK, perm, deferFlush, &ctx, &job, &writersDone] {
      w->finish(ctx, readOK, job.modTime, perm, deferFlush);
      writersDone.done();
    });
  }
  hashersDone.wait();
  writersDone.wait();
  (void)src->Close();  // the source is only read

  copiedFile out;
  for (size_t a = 0; a < na; ++a) out.digests[algorithms_[a]] = slots[a].sum;
  return endCopy(ctx, failure, writers, std::move(out));
}

base::Result<copiedFile> copyPipeline::copyWhole(const base::Context& ctx, const fileJob& job,
                                                 copyProgress& progress, bool deferFlush) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  auto openedSrc = openSource(job);
  if (!openedSrc) return base::Fail(openedSrc.error());
  platform::File* src = &openedSrc->file;
  const platform::FileInfo* opened = &openedSrc->info;
  // A small file takes no block of the pool but a buffer of the helper's
  // own, so that every helper copies one at once while the pool's few
  // blocks serve the larger ones.
  thread_local std::unique_ptr<uint8_t[]> smallBuffer;
  std::unique_ptr<uint8_t[]> pooled;
  uint8_t* buf = nullptr;
  size_t capacity = 0;
  if (job.size < static_cast<int64_t>(kSmallFile) && pool_->size() > kSmallFile) {
    if (!smallBuffer) smallBuffer = std::make_unique_for_overwrite<uint8_t[]>(kSmallFile);
    buf = smallBuffer.get();
    capacity = kSmallFile;
  } else {
    auto buffer = pool_->get(ctx);
    if (!buffer) return base::Fail(buffer.error());
    pooled = std::move(*buffer);
    buf = pooled.get();
    capacity = pool_->size();
  }

  std::vector<destWriter> writers(writers_.size());
  prepareWriters(writers, job, folders_, flush_.get());
  for (auto& w : writers) w.begin();

  // The whole file in one buffer: a file larger than the buffer (it grew
  // since it was planned) is a changed source. Reading stops at the planned
  // size rather than at a read that finds the end: the look at the source
  // after the read tells whether it still ends there, and a read a file is
  // saved.
  std::optional<base::Error> failure;
  size_t n = 0;
  bool eof = false;
  while (!eof && n < capacity) {
    auto got = src->Read(std::span(buf + n, capacity - n));
    if (!got) {
      failure = base::Error::Wrap("source read failed", got.error());
      break;
    }
    eof = *got == 0;
    n += *got;
    if (n > 0 && static_cast<int64_t>(n) == job.size) break;
  }
  const bool ended = eof || static_cast<int64_t>(n) == job.size;
  const std::span<const uint8_t> data(buf, n);
  progress.addRead(static_cast<int64_t>(n));
  if (!failure && (!ended || !sourceUnchanged(*src, *opened, job, static_cast<int64_t>(n)))) {
    failure = sourceChanged();
  }
  copiedFile out;
  if (!failure) {
    for (const auto& a : algorithms_) {
      auto hasher = hash::NewHasher(a);
      hasher->Write(data);
      out.digests[a] = hash::formatHash(hasher->Sum());
    }
  }
  const bool readOK = !failure.has_value();
  const uint32_t perm = opened->mode & 0777 & ~umask_;
  // Every destination is written before any is flushed, so that copies on
  // one file system wait for one flush of it together.
  for (auto& w : writers) {
    if (readOK) w.put(ctx, progress, data);
    w.finish(ctx, readOK, job.modTime, perm, /*deferFlush=*/true);
  }
  if (!deferFlush) {
    if (flush_) {
      std::vector<destOutcome> outcomes;
      for (auto& w : writers) outcomes.push_back(std::move(w.outcome));
      flush_->flush(outcomes);
      for (size_t d = 0; d < writers.size(); ++d) writers[d].outcome = std::move(outcomes[d]);
    } else {
      for (auto& w : writers) flushPartial(w.outcome);
    }
  }
  if (pooled) pool_->put(std::move(pooled));
  (void)src->Close();  // the source is only read
  return endCopy(ctx, failure, writers, std::move(out));
}

}  // namespace tallyvane::transfer
