// The copy pipeline: one read of a source file fanned out to one hasher per
// algorithm and one writer per destination, through bounded queues and a pool
// of at most eight 4 MiB block buffers per copy run. The worker threads live
// for the whole run and take the files one after another; nothing is ever
// written under a file's final name here, only beside it as a partial file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/file_time.h"
#include "base/format.h"
#include "hash/algorithm.h"
#include "platform/files.h"
#include "transfer/partial.h"

namespace tallyvane::transfer {

class sharedFlush;

inline constexpr size_t kBlockSize = size_t{4} << 20;
inline constexpr int kMaxBlocks = 8;
inline constexpr size_t kQueueDepth = 8;
// Files below this size are copied whole through a buffer of the helper's
// own rather than a block of the pool.
inline constexpr size_t kSmallFile = size_t{64} << 10;
// How many helpers a copy run to `destinations` gets: four for every core,
// at least 16 and at most 64. Small files spend much of their time waiting
// on the devices (a cold source read, a read-back), which serve many such
// requests at once far faster than one after another; far more helpers
// than cores only make the kernel's work on the same folders and journal
// contend, now that copies sharing a file system share its flushes rather
// than waiting on one each. Replaceable by tests that need the helpers'
// work done strictly in order.
extern std::function<size_t(size_t destinations)> helperCount;
// How many large files a batch flushes or reads back at once: four per
// destination, at most as many as there are helpers, so that a drive
// streams a few files rather than seeking between many.
size_t streamCount(size_t destinations, size_t helpers);

// Counts tasks down; wait() blocks (never spins) until every one of them
// has called done().
class countdown {
 public:
  explicit countdown(size_t n) : left_(n) {}
  void done();
  void wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t left_;
};

// The reusable block buffers of one copy run. At most `max` buffers are ever
// made; they are never freed before the pool goes away. Thread-safe.
class bufferPool {
 public:
  explicit bufferPool(size_t size = kBlockSize, int max = kMaxBlocks);

  // A buffer of size() bytes: a free one at once, a new one while
  // fewer than max() exist, else the first one handed back; the context's
  // error when it ends while waiting.
  [[nodiscard]] base::Result<std::unique_ptr<uint8_t[]>> get(const base::Context& ctx);
  // Hands a buffer back; never waits.
  void put(std::unique_ptr<uint8_t[]> buffer);

  size_t size() const { return size_; }
  int max() const { return max_; }
  int allocated() const;

 private:
  const size_t size_;
  const int max_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::unique_ptr<uint8_t[]>> free_;
  int allocated_ = 0;
};

// Makes the pool of a copy run; replaceable by tests.
extern std::function<std::shared_ptr<bufferPool>()> bufferPoolFactory;

// One block read from the source, shared by its consumers. The last
// release() hands the buffer back to its pool and frees the chunk.
class chunk {
 public:
  chunk(std::unique_ptr<uint8_t[]> buffer, size_t n, int refs, bufferPool* pool)
      : buf_(std::move(buffer)), n_(n), refs_(refs), pool_(pool) {}
  std::span<const uint8_t> data() const { return {buf_.get(), n_}; }
  void release();

 private:
  std::unique_ptr<uint8_t[]> buf_;
  size_t n_;
  std::atomic<int> refs_;
  bufferPool* pool_;
};

// A thread with a bounded queue of tasks, run in the order posted. Every
// posted task runs, also while the worker is being shut down, so a task that
// holds a chunk always releases it.
class worker {
 public:
  explicit worker(size_t depth = kQueueDepth);
  ~worker();
  worker(const worker&) = delete;
  worker& operator=(const worker&) = delete;

  // Queues a task, waiting while the queue is full. Tasks must not throw.
  void post(std::function<void()> task);

 private:
  void loop();

  const size_t depth_;
  std::mutex mu_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  std::jthread thread_;
};

// An open destination root. Everything below it is created and opened
// through this handle, never through a link.
using destRoot = std::shared_ptr<const platform::File>;

// Opens every destination root (a link named by the caller is followed).
// A root that cannot be opened has no handle; its error is in `errors`.
struct openedRoots {
  std::vector<destRoot> roots;
  std::vector<std::string> errors;  // empty where the root opened
};
openedRoots openRoots(const std::vector<std::filesystem::path>& roots);

// Opens the folder `rel` below `root`, creating missing folders with exactly
// the bits `mode`; a link on the way fails with "PATH is a symbolic link;
// nothing is written through links", a file with "mkdir PATH: not a
// directory".
[[nodiscard]] base::Result<platform::File> openDestFolder(const platform::File& root,
                                                          const std::string& rel,
                                                          uint32_t mode = 0700);

// The destination folders the files of a batch go into, each opened once
// (through openDestFolder) and shared by every file that goes there, rather
// than opened again from the root for every file. Handles are kept until
// forget(), which a copy calls once a batch is complete, and never more
// than a few dozen at once. Thread-safe.
class folderCache {
 public:
  // The folder `rel` below `root`, the root of destination `dest`.
  // A folder missing there is made with exactly the bits `mode`.
  // `device`, when given, is set to the folder's device.
  [[nodiscard]] base::Result<std::shared_ptr<const platform::File>> open(
      size_t dest, const platform::File& root, const std::string& rel, uint32_t mode = 0700,
      uint64_t* device = nullptr);
  void forget();

 private:
  struct cached {
    std::shared_ptr<const platform::File> handle;
    uint64_t device = 0;
  };
  std::mutex mu_;
  std::map<std::pair<size_t, std::string>, cached> open_;
};

// One file as the pipeline copies it.
struct fileJob {
  std::filesystem::path source;
  // The open folder holding the source, when one is held: the source is
  // then opened by its name there, never through a link.
  std::shared_ptr<const platform::File> sourceFolder;
  std::vector<std::filesystem::path> finals;  // its final path on every destination
  std::vector<destRoot> roots;                // the open root of every destination
  std::string folder;  // the folder holding the file below every root; "" for the root
  int64_t size = 0;    // as planned
  base::FileTime modTime{};  // as planned
};

// What the pipeline left on one destination for one file: a problem (and
// nothing on disk), an existing file under the final name (nothing
// written), or a finished partial file awaiting read-back. `folder` is the
// open folder that holds both names.
struct destOutcome {
  std::string problem;
  bool existing = false;
  std::filesystem::path partial;
  // Holds the lock on the partial file that keeps other copies from
  // removing it, until it is moved into place or deleted; none where the
  // writer holds nothing.
  std::shared_ptr<const platform::File> hold;
  std::shared_ptr<const platform::File> folder;
  uint64_t device = 0;  // the folder's
  // Set when the copy was asked to leave the flush to its caller: the open
  // partial file, written and with its times set, waiting for
  // flushPartials. While it is set, `partial` names a file that is not yet
  // on the device and must not be read back.
  std::shared_ptr<partialWriter> unflushed;
};

// Closes an unflushed partial file and deletes the outcome's partial file,
// if any; the outcome then names none.
void discardPartial(destOutcome& outcome);

// Flushes and closes an unflushed partial file; on failure the partial file
// is deleted and the outcome carries the problem ("flush failed: ..." or
// "close failed: ...") instead. Nothing happens to an outcome without one.
void flushPartial(destOutcome& outcome);

struct copiedFile {
  std::map<hash::Algorithm, std::string> digests;  // lower-case hexadecimal
  std::vector<destOutcome> outcomes;               // one per destination, in order
};

// Where the pipeline and the read-back report their bytes. written() and
// addVerify() are called from the destination's own worker thread.
class copyProgress {
 public:
  virtual ~copyProgress() = default;
  virtual void addRead(int64_t n) = 0;
  virtual void written(size_t dest, int64_t n) = 0;
  virtual void addVerify(size_t dest, int64_t n) = 0;
  virtual void finishVerify(size_t dest) = 0;
};

// Calls started on the helpers by copyPipeline::startOnHelpers. Each helper
// taking part takes the next call as it finishes one, so the calls start
// in order and a slow one holds up no other.
class helperRun {
 public:
  helperRun(size_t n, std::function<void(size_t)> fn, size_t takers)
      : n_(n), fn_(std::move(fn)), done_(takers) {}
  // Blocks until every call has returned.
  void wait() { done_.wait(); }

 private:
  friend class copyPipeline;
  void take();

  const size_t n_;
  const std::function<void(size_t)> fn_;
  std::atomic<size_t> next_{0};
  countdown done_;
};

// The workers of one copy run: one per algorithm for hashing and one per
// destination for writing and reading back.
class copyPipeline {
 public:
  copyPipeline(size_t destinations, std::vector<hash::Algorithm> algorithms,
               std::shared_ptr<bufferPool> pool);
  ~copyPipeline();

  // Copies one file to a partial file beside every final path while hashing
  // it, reading the source once. On error (the source's open error, "source
  // read failed: ...", "source changed while it was being copied; copy it
  // again", the context's error) no partial file of this file remains.
  // With `deferFlush` the partial files are left open and unflushed in the
  // outcomes, so that a batch of files can be flushed together.
  [[nodiscard]] base::Result<copiedFile> copyFile(const base::Context& ctx, const fileJob& job,
                                                  copyProgress& progress, bool deferFlush = false);

  // copyFile for a file of at most one block, all on the calling thread:
  // several of these run at once on the helpers, so a card of small files
  // does not wait on every file's round through the workers.
  [[nodiscard]] base::Result<copiedFile> copyWhole(const base::Context& ctx, const fileJob& job,
                                                   copyProgress& progress,
                                                   bool deferFlush = false);
  size_t blockSize() const { return pool_->size(); }

  // Flushes and closes every partial file copyFile left unflushed in
  // `files`: those that share a flush of their file system (shareFlushes)
  // by one flush of each such file system, the others several at once on
  // the helpers, where flushes in flight together share the journal's
  // commits. Either way a batch of small files costs a few commits rather
  // than one per file. A failure becomes that destination's problem ("flush
  // failed: ..." or "close failed: ...") and its partial file is deleted, as
  // for a file flushed on its own.
  void flushPartials(const std::vector<copiedFile*>& files);
  // Flushes and closes, one by one, the unflushed partial files of `file`
  // that would not share a flush of their file system (shareFlushes);
  // true when any is left unflushed, for flushPartials.
  bool flushUnshared(copiedFile& file);
  // From now on, copies on a destination root's file system share its
  // flushes (sharedFlush) where they can, rather than each having its own.
  void shareFlushes(const std::vector<destRoot>& roots);

  // Runs fn(d) for every listed destination on that destination's worker,
  // all at once, and returns when every call has returned.
  void onDestinations(const std::vector<size_t>& dests, const std::function<void(size_t)>& fn);

  // Runs fn(i) for every i below n on the pipeline's helpers, at most
  // `width` at once (0: every helper) and roughly in order, and returns
  // when every call has returned. For the steps that wait on the device
  // (source reads, flushes, read-backs), which a device serves faster when
  // it has several at hand.
  void onHelpers(size_t n, const std::function<void(size_t)>& fn, size_t width = 0);
  // The same without waiting: the calls run while the caller goes on, until
  // it waits for them (helperRun::wait), which it must before the run and
  // what its calls use go away.
  [[nodiscard]] std::unique_ptr<helperRun> startOnHelpers(size_t n,
                                                          std::function<void(size_t)> fn,
                                                          size_t width = 0);
  // How many helpers a batch of large files uses at once (streamCount).
  size_t streams() const { return streamCount(writers_.size(), helpers_.size()); }

  const std::vector<hash::Algorithm>& algorithms() const { return algorithms_; }
  size_t destinations() const { return writers_.size(); }
  size_t helpers() const { return helpers_.size(); }
  // The folders the writers open; a copy forgets them after every batch.
  folderCache& folders() { return folders_; }

 private:
  folderCache folders_;
  std::vector<hash::Algorithm> algorithms_;
  std::shared_ptr<bufferPool> pool_;
  std::vector<std::unique_ptr<worker>> hashers_;
  std::vector<std::unique_ptr<worker>> writers_;
  std::vector<std::unique_ptr<worker>> helpers_;
  std::unique_ptr<sharedFlush> flush_;
  uint32_t umask_;  // the process's, read once: reading it costs a file open
};

}  // namespace tallyvane::transfer
