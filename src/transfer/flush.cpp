#include "transfer/flush.h"

#include <algorithm>
#include <utility>

#include "transfer/partial.h"

namespace tallyvane::transfer {

std::function<base::Status(const platform::File&)> syncFileSystem = platform::SyncFileSystem;

namespace {

// Closes a partial file already flushed, or flushes and closes it; on
// failure the partial file is deleted and the outcome carries the problem.
void endPartial(destOutcome& outcome, bool flushed) {
  std::shared_ptr<partialWriter> file = std::move(outcome.unflushed);
  if (!file) return;
  if (!flushed) {
    if (auto st = file->Sync(); !st) {
      (void)file->Close();  // the flush failed already and the partial file is removed next
      removePartialAt(*outcome.folder, outcome.partial, outcome.hold.get());
      outcome.partial.clear();
      outcome.hold.reset();
      outcome.problem = "flush failed: " + st.error().Message();
      return;
    }
  }
  if (auto st = file->Close(); !st) {
    removePartialAt(*outcome.folder, outcome.partial, outcome.hold.get());
    outcome.partial.clear();
    outcome.hold.reset();
    outcome.problem = "close failed: " + st.error().Message();
  }
}

}  // namespace

void discardPartial(destOutcome& outcome) {
  if (outcome.unflushed) (void)outcome.unflushed->Close();  // the partial file is thrown away
  outcome.unflushed.reset();
  if (!outcome.partial.empty() && outcome.folder) {
    removePartialAt(*outcome.folder, outcome.partial, outcome.hold.get());
  }
  outcome.partial.clear();
  outcome.hold.reset();
}

void flushPartial(destOutcome& outcome) { endPartial(outcome, false); }

struct sharedFlush::fileSystem {
  destRoot root;
  uint64_t device = 0;
  std::mutex mu;
  std::condition_variable cv;
  uint64_t finished = 0;  // flushes that have returned
  bool running = false;
  bool failed = false;  // a flush failed: copies are flushed on their own from then on
};

sharedFlush::sharedFlush(const std::vector<destRoot>& roots) : byDest_(roots.size(), nullptr) {
  for (size_t d = 0; d < roots.size(); ++d) {
    if (!roots[d] || !platform::FileSystemSyncCoversFiles(*roots[d])) continue;
    auto info = roots[d]->Stat();
    if (!info) continue;
    // Destinations on one file system share its flushes.
    auto same = std::find_if(fileSystems_.begin(), fileSystems_.end(),
                             [&](const auto& f) { return f->device == info->device; });
    if (same == fileSystems_.end()) {
      fileSystems_.push_back(std::make_unique<fileSystem>());
      fileSystems_.back()->root = roots[d];
      fileSystems_.back()->device = info->device;
      same = std::prev(fileSystems_.end());
    }
    byDest_[d] = same->get();
  }
}

sharedFlush::~sharedFlush() = default;

sharedFlush::fileSystem* sharedFlush::sharedBy(size_t dest, const destOutcome& outcome) const {
  if (dest >= byDest_.size() || !byDest_[dest] || !outcome.unflushed) return nullptr;
  // A writer that hands out no file must be flushed on its own, and so must
  // a copy in a folder mounted from another file system below the root.
  if (!outcome.unflushed->handle() || outcome.device != byDest_[dest]->device) return nullptr;
  return byDest_[dest];
}

bool sharedFlush::await(fileSystem& fs) {
  std::unique_lock lock(fs.mu);
  // A flush under way may have passed these copies already: only one that
  // starts from now on is sure to cover them.
  const uint64_t need = fs.finished + (fs.running ? 2 : 1);
  while (!fs.failed && fs.finished < need) {
    if (fs.running) {
      fs.cv.wait(lock);
      continue;
    }
    fs.running = true;
    lock.unlock();
    const base::Status st = syncFileSystem(*fs.root);
    lock.lock();
    fs.running = false;
    ++fs.finished;
    if (!st) fs.failed = true;
    fs.cv.notify_all();
  }
  return !fs.failed;
}

void sharedFlush::flush(std::span<destOutcome> outcomes) {
  std::vector<std::pair<fileSystem*, bool>> flushed;  // each file system waited for once
  for (size_t d = 0; d < outcomes.size(); ++d) {
    fileSystem* fs = sharedBy(d, outcomes[d]);
    bool done = false;
    if (fs) {
      auto it = std::find_if(flushed.begin(), flushed.end(),
                             [fs](const auto& f) { return f.first == fs; });
      if (it == flushed.end()) it = flushed.insert(flushed.end(), {fs, await(*fs)});
      done = it->second;
    }
    endPartial(outcomes[d], done);
  }
}

void sharedFlush::flush(size_t dest, destOutcome& outcome) {
  fileSystem* fs = sharedBy(dest, outcome);
  endPartial(outcome, fs && await(*fs));
}

std::vector<sharedFlush::destCopy> sharedFlush::flushTogether(const std::vector<destCopy>& copies) {
  std::vector<std::pair<fileSystem*, bool>> flushed;
  std::vector<fileSystem*> on(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    on[i] = sharedBy(copies[i].first, *copies[i].second);
    if (on[i] && std::none_of(flushed.begin(), flushed.end(),
                              [&](const auto& f) { return f.first == on[i]; })) {
      flushed.emplace_back(on[i], false);
    }
  }
  for (auto& [fs, ok] : flushed) ok = await(*fs);
  std::vector<destCopy> left;
  for (size_t i = 0; i < copies.size(); ++i) {
    auto it = std::find_if(flushed.begin(), flushed.end(),
                           [&](const auto& f) { return f.first == on[i]; });
    if (it != flushed.end() && it->second) {
      endPartial(*copies[i].second, true);
    } else {
      left.push_back(copies[i]);
    }
  }
  return left;
}

}  // namespace tallyvane::transfer
