#include "transfer/readback.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "base/format.h"
#include "mhl/parse.h"
#include "safeio/stable.h"
#include "transfer/partial.h"

namespace tallyvane::transfer {

namespace fs = std::filesystem;

std::function<base::Result<safeio::VerifyFile>(const platform::File&, const fs::path&)>
    openReadBack = [](const platform::File& folder, const fs::path& path) {
      return safeio::OpenForVerifyAt(folder, path.filename().string(), path.string());
    };

std::function<base::Status(const platform::File&)> syncFolder = [](const platform::File& folder) {
  return folder.Sync();
};

namespace {

constexpr const char* kChangedWhileRead = "file changed while it was read back";

void closeReadBack(verdict& v) {
  if (v.rb) (void)v.rb->Close();  // read-back handles are only read
  v.rb.reset();
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Another copy of the same file, run at the same time into the same
// folder, writes beside this one's partial file and may move its own
// verified copy under the final name first. What is there then counts as
// already there when it reads back with exactly the digests this copy
// read: the verdict becomes that of a file found in place.
bool takeAppeared(const base::Context& ctx, verdict& v, const platform::File& folder,
                  const fs::path& final) {
  std::vector<hash::Algorithm> algorithms;
  for (const auto& entry : v.values) algorithms.push_back(entry.first);
  auto there = readBack(ctx, folder, final, algorithms, nullptr);
  if (!there) return false;
  const bool same = there->digests == v.values;
  if (same) {
    v.existing = true;
    v.matched = true;
    v.info = there->info;
    v.cached = !there->rb.CacheBypassed();
    v.note = there->rb.CacheNote();
  }
  (void)there->rb.Close();  // only read
  return same;
}

// Moves a matched partial file to its final name while the read-back handle
// still holds it; the folder is synced afterwards (finishMove). Linux cannot
// keep writers out the way a share mode would, so the copy's size and times
// are compared with what the read-back saw just before the move, and its
// size and modification time once it is in place (the move itself updates
// the change time). False when the copy did not get there.
bool moveIntoPlace(const base::Context& ctx, verdict& v, const platform::File& folder,
                   const fs::path& partial, const platform::File* hold, const fs::path& final) {
  auto before = v.rb->Stat();
  if (!before || !platform::SameVersion(v.info, *before)) {
    closeReadBack(v);
    removePartialAt(folder, partial, hold);
    v.matched = false;
    v.problem = std::string("copy cannot be read back (") + kChangedWhileRead +
                "); the unverified copy was deleted";
    return false;
  }
  if (auto st = platform::RenameNoReplaceAt(folder, partial.filename().string(),
                                            final.filename().string());
      !st) {
    closeReadBack(v);
    removePartialAt(folder, partial, hold);
    v.matched = false;
    if (!platform::LstatAt(folder, final.filename().string())) {
      v.problem = "cannot finish copy: " + st.error().Message();
    } else if (!takeAppeared(ctx, v, folder, final)) {
      v.problem = "a file with this name appeared during the copy; nothing was overwritten";
    }
    return false;
  }
  return true;
}

// The second half of a move: its folder's sync and the check that the copy
// in place is still the one read back. What is under the final name, once
// it is the very file read back, tells its size and time too.
void finishMove(verdict& v, const platform::File& folder, const fs::path& final,
                const base::Status& synced) {
  auto placed = platform::LstatAt(folder, final.filename().string());
  closeReadBack(v);
  if (!synced) {
    v.matched = false;
    v.problem = "cannot finish copy: " + synced.error().Message();
  } else if (!placed || !platform::SameFile(v.info, *placed) || placed->size != v.info.size ||
             placed->mtime != v.info.mtime) {
    v.matched = false;
    v.problem = "copy changed while it was moved into place; it is not verified";
  }
}

// A card that carries its own ASC MHL history is copied with it, and the
// copy then adds a generation to that history on the destination, so the
// destination's chain file differs from the card's from then on. Copying
// the card again finds it there: it counts as present when it lists every
// generation of the card's chain first, unchanged, so the history on the
// destination is the card's history continued.
bool continuesCardHistory(const fs::path& source, const platform::File& folder,
                          const fs::path& final) {
  if (final.filename() != "ascmhl_chain.xml" || final.parent_path().filename() != "ascmhl") {
    return false;
  }
  auto card = safeio::ReadFileShared(source);
  auto there = platform::OpenBeneath(folder, final.filename().string(), platform::OpenOptions{});
  if (!card || !there) return false;
  auto thereText = there->ReadAll();
  if (!thereText) return false;
  auto cardChain = mhl::parseChain(*card);
  auto destChain = mhl::parseChain(*thereText);
  if (!cardChain || !destChain || destChain->Lists.size() < cardChain->Lists.size()) return false;
  auto same = [](const mhl::xmlChainList& a, const mhl::xmlChainList& b) {
    return base::TrimSpace(a.Sequence) == base::TrimSpace(b.Sequence) &&
           base::TrimSpace(a.Path) == base::TrimSpace(b.Path) &&
           base::TrimSpace(a.C4) == base::TrimSpace(b.C4);
  };
  return std::equal(cardChain->Lists.begin(), cardChain->Lists.end(), destChain->Lists.begin(),
                    same);
}

}  // namespace

base::Result<readBackResult> readBack(const base::Context& ctx, const platform::File& folder,
                                      const fs::path& path,
                                      const std::vector<hash::Algorithm>& algorithms,
                                      const std::function<void(int64_t)>& onBytes) {
  auto rb = openReadBack(folder, path);
  if (!rb) return base::Fail(rb.error());
  // Taken as it was opened, before any byte was read.
  const platform::FileInfo first = rb->Opened();
  std::vector<std::unique_ptr<hash::Hasher>> hashers;
  for (const auto& a : algorithms) hashers.push_back(hash::NewHasher(a));
  safeio::ByteSink sink = [&](std::span<const uint8_t> data) -> base::Result<size_t> {
    if (auto err = ctx.Err()) return base::Fail(*err);
    for (auto& h : hashers) h->Write(data);
    if (onBytes) onBytes(static_cast<int64_t>(data.size()));
    return data.size();
  };
  auto streamed = rb->WriteTo(sink);
  if (!streamed) {
    (void)rb->Close();  // only read; the stream's failure is reported
    return base::Fail(streamed.error());
  }
  if (auto err = ctx.Err()) {
    (void)rb->Close();  // only read; the cancellation is reported
    return base::Fail(*err);
  }
  auto second = rb->Stat();
  if (!second) {
    (void)rb->Close();  // only read; the stat's failure is reported
    return base::Fail(second.error());
  }
  if (*streamed != first.size || !platform::SameVersion(first, *second)) {
    (void)rb->Close();  // only read; the change is reported
    return base::Fail(kChangedWhileRead);
  }
  readBackResult out{{}, std::move(*rb), *second};
  for (size_t i = 0; i < algorithms.size(); ++i) {
    out.digests[algorithms[i]] = hash::formatHash(hashers[i]->Sum());
  }
  return out;
}

verdict verifyOne(const base::Context& ctx, const fs::path& sourcePath,
                  const platform::File& folder, const fs::path& final, bool existing,
                  const fs::path& partial, const platform::File* hold,
                  const std::vector<hash::Algorithm>& algorithms,
                  const std::map<hash::Algorithm, std::string>& source,
                  const std::function<void(int64_t)>& onBytes) {
  verdict v;
  v.existing = existing;
  const fs::path& reading = existing ? final : partial;
  // Opened by its name in the held folder, so what is read is the very
  // file the folder has under that name.
  auto r = readBack(ctx, folder, reading, algorithms, onBytes);
  if (!r) {
    if (ctx.Done()) return v;
    if (existing) {
      v.problem = "an item with this name already exists and cannot be read (" +
                  r.error().Message() + "); Tallyvane did not overwrite it";
    } else {
      removePartialAt(folder, partial, hold);
      v.problem =
          "copy cannot be read back (" + r.error().Message() + "); the unverified copy was deleted";
    }
    return v;
  }
  v.info = r->info;
  v.values = std::move(r->digests);
  v.cached = !r->rb.CacheBypassed();
  v.note = r->rb.CacheNote();
  v.rb = std::move(r->rb);
  std::vector<std::string> differ;
  for (const auto& a : algorithms) {
    auto it = source.find(a);
    if (it == source.end() || it->second != v.values[a]) differ.push_back(a);
  }
  if (!differ.empty() && existing && continuesCardHistory(sourcePath, folder, final)) {
    differ.clear();
    v.continued = true;
  }
  if (!differ.empty()) {
    closeReadBack(v);
    if (existing) {
      v.problem = "a different file with this name already exists; Tallyvane did not overwrite it";
    } else {
      removePartialAt(folder, partial, hold);
      v.problem =
          "copy does not match the source (" + joinNames(differ) + "); the bad copy was deleted";
    }
    return v;
  }
  v.matched = true;
  return v;
}

base::Result<std::vector<verdict>> readBackDestinations(const base::Context& ctx,
                                                        copyPipeline& pipeline, const fileJob& job,
                                                        const copiedFile& copied,
                                                        copyProgress& progress) {
  std::vector<readBackItem> items(1);
  items.front() = {&job, &copied, &progress, {}};
  if (readBackBatch(ctx, pipeline, items, nullptr) == 0) {
    return base::Fail(ctx.Err().value_or(base::ErrCanceled()));
  }
  return std::move(items.front().verdicts);
}

namespace {

// Sets up the verdicts of an item not yet read back: a destination whose
// copy already failed gets that problem, and its share is credited at once.
// The destinations left to read back.
std::vector<size_t> startReadBack(readBackItem& item) {
  item.verdicts.clear();
  item.verdicts.resize(item.copied->outcomes.size());
  std::vector<size_t> left;
  for (size_t d = 0; d < item.copied->outcomes.size(); ++d) {
    const destOutcome& o = item.copied->outcomes[d];
    if (o.problem.empty()) {
      left.push_back(d);
    } else {
      item.verdicts[d].problem = o.problem;
      item.progress->finishVerify(d);
    }
  }
  return left;
}

// Reads back destination `d` of an item; false when cancellation cut it
// short, which leaves an empty verdict behind.
bool readBackOne(const base::Context& ctx, copyPipeline& pipeline, readBackItem& item, size_t d) {
  if (ctx.Done()) return false;
  const destOutcome& o = item.copied->outcomes[d];
  item.verdicts[d] = verifyOne(ctx, item.job->source, *o.folder, item.job->finals[d], o.existing,
                               o.partial, o.hold.get(), pipeline.algorithms(), item.copied->digests,
                               [&item, d](int64_t n) { item.progress->addVerify(d, n); });
  if (ctx.Done()) return false;
  item.progress->finishVerify(d);
  return true;
}

void closeAll(readBackItem& item) {
  for (auto& v : item.verdicts) closeReadBack(v);
}

}  // namespace

bool readBackFile(const base::Context& ctx, copyPipeline& pipeline, readBackItem& item) {
  for (size_t d : startReadBack(item)) {
    if (!readBackOne(ctx, pipeline, item, d)) {
      closeAll(item);
      return false;
    }
  }
  item.done = true;
  return true;
}

size_t readBackBatch(const base::Context& ctx, copyPipeline& pipeline,
                     std::vector<readBackItem>& items, const std::function<void(size_t)>& onFile) {
  // Whether each copy's read-back ran to its end before any cancellation:
  // a read-back cut short leaves an empty verdict behind. An item read
  // back already is left as it is.
  std::vector<std::vector<char>> finished;
  std::vector<std::pair<size_t, size_t>> tasks;
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t nd = items[i].copied->outcomes.size();
    if (items[i].done) {
      finished.emplace_back(nd, 1);
      continue;
    }
    finished.emplace_back(nd, 1);
    for (size_t d : startReadBack(items[i])) {
      finished[i][d] = 0;
      tasks.emplace_back(i, d);
    }
  }
  std::vector<std::atomic<bool>> started(items.size());
  // Small files are read back on every helper at once, as the device serves
  // many short reads together faster than a few; larger ones a few at a
  // time, so that a drive streams them rather than seeking between many.
  const bool small = std::all_of(items.begin(), items.end(), [](const readBackItem& it) {
    return it.job->size < static_cast<int64_t>(kSmallFile);
  });
  pipeline.onHelpers(
      tasks.size(),
      [&](size_t k) {
        auto [i, d] = tasks[k];
        if (ctx.Done()) return;
        if (!started[i].exchange(true) && onFile) onFile(i);
        if (readBackOne(ctx, pipeline, items[i], d)) finished[i][d] = 1;
      },
      small ? 0 : pipeline.streams());
  size_t done = 0;
  while (done < items.size() &&
         std::all_of(finished[done].begin(), finished[done].end(), [](char f) { return f != 0; })) {
    items[done].done = true;
    ++done;
  }
  for (size_t i = done; i < items.size(); ++i) closeAll(items[i]);
  return done;
}

std::vector<size_t> moveMatched(const base::Context& ctx, std::vector<verdict>& verdicts,
                                const fileJob& job, const copiedFile& copied) {
  std::vector<size_t> moved;
  for (size_t d = 0; d < verdicts.size(); ++d) {
    verdict& v = verdicts[d];
    if (!v.matched) continue;
    if (v.existing) {
      closeReadBack(v);
    } else if (const destOutcome& o = copied.outcomes[d];
               moveIntoPlace(ctx, v, *o.folder, o.partial, o.hold.get(), job.finals[d])) {
      moved.push_back(d);
    }
  }
  return moved;
}

void finishMoved(verdict& v, const platform::File& folder, const std::filesystem::path& final,
                 const base::Status& synced) {
  finishMove(v, folder, final, synced);
}

base::Result<std::vector<verdict>> verifyDestinations(const base::Context& ctx,
                                                      copyPipeline& pipeline, const fileJob& job,
                                                      const copiedFile& copied,
                                                      copyProgress& progress) {
  auto verdicts = readBackDestinations(ctx, pipeline, job, copied, progress);
  if (!verdicts) return verdicts;
  // The moves run in destination order; their folders are then synced all
  // at once, so destinations on one file system share a journal flush.
  std::vector<size_t> moved = moveMatched(ctx, *verdicts, job, copied);
  std::vector<base::Status> synced(copied.outcomes.size());
  pipeline.onDestinations(moved, [&](size_t d) { synced[d] = syncFolder(*copied.outcomes[d].folder); });
  for (size_t d : moved) {
    finishMove((*verdicts)[d], *copied.outcomes[d].folder, job.finals[d], synced[d]);
  }
  return verdicts;
}

}  // namespace tallyvane::transfer
