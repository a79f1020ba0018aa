// Flushing the partial files of a copy run to their devices. Copies written
// at about the same time on one file system share one flush of it (syncfs)
// instead of one fsync each, where that flush makes them as durable as their
// own would and reports their writeback errors; every other copy is flushed
// on its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "platform/fs_sync.h"
#include "transfer/pipeline.h"

namespace tallyvane::transfer {

// The flush of a whole file system; replaceable by tests. Defaults to
// platform::SyncFileSystem.
extern std::function<base::Status(const platform::File& onIt)> syncFileSystem;

// The shared flushes of one copy run. Thread-safe.
class sharedFlush {
 public:
  // Watches the file system of every destination root whose flush covers
  // its files, through the root's handle: opened before any copy was
  // written, it hears of every writeback error met there since.
  explicit sharedFlush(const std::vector<destRoot>& roots);
  ~sharedFlush();

  // Flushes and closes the unflushed partial file of every outcome
  // (outcomes[d] on destination d) as flushPartial does. Copies in a
  // folder on their destination root's file system wait for one flush of
  // it that starts after they were written, one wait for all of them. When
  // such a flush fails, the file system's copies are flushed one by one
  // from then on, the failed ones included, so that only a copy whose own
  // flush fails is failed, and an error a flush met for a copy it was not
  // waited for cannot pass unseen.
  void flush(std::span<destOutcome> outcomes);
  // The same for one outcome of destination `dest`.
  void flush(size_t dest, destOutcome& outcome);
  // For copies that share (each an outcome and its destination), all
  // written already: one flush of each of their file systems covers them
  // all, and they are closed. Those on a file system whose flush failed are
  // left unflushed and returned, to be flushed on their own.
  using destCopy = std::pair<size_t, destOutcome*>;
  std::vector<destCopy> flushTogether(const std::vector<destCopy>& copies);
  // Whether the unflushed copy of an outcome of destination `dest` would
  // wait for a flush of its file system rather than be flushed on its own.
  bool shares(size_t dest, const destOutcome& outcome) const {
    return sharedBy(dest, outcome) != nullptr;
  }

 private:
  struct fileSystem;
  fileSystem* sharedBy(size_t dest, const destOutcome& outcome) const;
  bool await(fileSystem& fs);

  std::vector<std::unique_ptr<fileSystem>> fileSystems_;
  std::vector<fileSystem*> byDest_;  // none where the root's flush does not cover its files
};

}  // namespace tallyvane::transfer
