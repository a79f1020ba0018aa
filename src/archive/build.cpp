// Building a baseline from the files on disk: a counting pass over the walk
// for the progress totals, then a hashing pass that streams entries into
// the baseline writer. Files that cannot be hashed are counted and the first
// 1000 are listed; none of them fails the build.
#include <cerrno>
#include <vector>

#include "archive/compare.h"
#include "archive/hash_ahead.h"
#include "archive/store.h"
#include "hash/algorithm.h"

namespace tallyvane::archive {
namespace {

// Caps the findings listed in LeftOut; Counts still counts every finding.
constexpr size_t kMaxLeftOut = 1000;

// The raw tick count of mtime since the epoch is what an entry stores as its modification time.
int64_t Nanos(const platform::FileInfo& info) { return info.mtime.time_since_epoch().count(); }

struct buildState {
  BuildResult result;
  // Every finding is counted by class, but only the first kMaxLeftOut are kept with their path and
  // detail, in walk order.
  void finding(Class cls, const std::string& path, std::string detail) {
    result.Counts.Add(cls);
    if (result.LeftOut.size() < kMaxLeftOut) {
      Finding f;
      f.Class = cls;
      f.Path = path;
      f.Detail = std::move(detail);
      result.LeftOut.push_back(std::move(f));
    }
  }
};

}  // namespace

// Reads and hashes one file, passing byte counts to the tracker as they are read, and then lets
// judgeRead decide what a failure means.
base::Result<Store::hashed> Store::hashFile(const base::Context& ctx, const std::string& root,
                                            const std::string& abs, int kind,
                                            progressTracker& tracker,
                                            const std::string& algorithm,
                                            const platform::FileInfo* before) const {
  return judgeRead(ctx, root, readAndHash(ctx, fs_, abs, kind, algorithm, before,
                                          [&](int64_t n) { tracker.addBytes(n); }));
}

base::Result<Store::hashed> Store::judgeRead(const base::Context& ctx, const std::string& root,
                                             readOutcome outcome) const {
  // A hash passes through unchanged, whatever the stage.
  if (outcome.hash) return std::move(outcome.hash);
  switch (outcome.stage) {
    // A failure while reading is first checked against cancellation, so a cancelled context
    // reports its own error; otherwise the case falls through to the root check.
    case readStage::reading:
      if (auto st = ctx.Check(); !st) return std::unexpected(st.error());
      [[fallthrough]];
    case readStage::opening:
      // A failure at opening or reading while the root has a problem becomes ErrFolderGone, which
      // the build treats as fatal. Otherwise the read error itself is returned.
      if (!fs_.rootProblem(root).empty()) return base::Fail(ErrFolderGone());
      break;
    case readStage::done:
    case readStage::after:
      break;
  }
  return std::move(outcome.hash);
}

base::Result<BuildResult> Store::buildFromDisk(const base::Context& ctx,
                                               const archive::Folder& folder,
                                               const ProgressFunc& progress) const {
  // Before any file is read: a history that cannot be read stops the build.
  auto applied = lastSeq(folder.ID);
  // The history's last sequence number is read before anything is walked, so an unreadable history
  // stops the build before the first progress report.
  if (!applied) return std::unexpected(applied.error());
  excluder ex = newExcluder(folder.Exclude, folder.Unwatched);
  progressTracker tracker(progress, "counting");
  tracker.emit();
  // The counting pass only fills FilesTotal and BytesTotal for progress; the hashing pass walks
  // the folder again.
  auto counted = walk(ctx, folder.Root, ex, [&](const walkItem& item) {
    if (item.kind == itemFile) {
      ++tracker.p().FilesTotal;
      tracker.p().BytesTotal += item.info.size;
    }
    return base::Status{};
  });
  if (!counted) return base::Fail(buildError(counted.error()));
  tracker.phase("hashing");

  baselineHeader header;
  header.Folder = folder.ID;
  header.Algorithm = folder.Algorithm;
  header.Source = BaselineSource::Disk;
  header.Created = now();
  // Applied records the last history sequence that the baseline already contains.
  header.Applied = *applied;

  buildState state;
  hashAhead hashes(*this, ctx, folder.Root, folder.Algorithm, tracker);
  auto written = writeBaseline(builtPath(folder.ID), header, [&](baselineWriter& w) {
    return hashes.walk(ex, [&](const walkItem& item) -> base::Status {
      switch (item.kind) {
        case itemFile: {
          tracker.file(item.rel);
          auto h = hashes.hash(item, folder.Algorithm);
          tracker.fileDone();
          // Size and modification time come from the file info taken together with the hash, not
          // from the counting walk.
          if (h) return w.add(item.rel, h->info.size, Nanos(h->info), h->digest, "", "");
          const base::Error& err = h.error();
          if (err.Is(ErrOnlineOnly())) {
            state.finding(Class::OnlineOnly, item.rel, kOnlineOnlyDetail);
          } else if (ctx.Done() || err.Is(ErrFolderGone())) {
            return std::unexpected(err);
          } else {
            state.finding(
                Class::Unreadable, item.rel,
                "Could not be read: " + describeReadError(err) + ". It is not in the record yet.");
          }
          return {};
        }
        case itemOnlineOnly:
          state.finding(Class::OnlineOnly, item.rel, kOnlineOnlyDetail);
          return {};
        case itemLink:
          state.finding(Class::Link, item.rel, kLinkDetail);
          return {};
        case itemNotRegular:
          state.finding(Class::Unreadable, item.rel,
                        "Not an ordinary file (a device or pipe), so it cannot be checked.");
          return {};
        case itemUnreadable:
        case itemFolderUnreadable:
          state.finding(Class::Unreadable, item.rel,
                        "Could not be read: " + describeReadError(*item.err) + ".");
          return {};
        case itemExcludedFile:
          ++state.result.Counts.ExcludedFiles;
          return {};
        case itemExcludedFolder:
          ++state.result.Counts.ExcludedFolders;
          return {};
      }
      return {};
    });
  });
  if (!written) return base::Fail(buildError(written.error()));
  tracker.phase("done");
  // Files and Bytes come from the writer, so they count only the entries actually written.
  state.result.Files = written->Count;
  state.result.Bytes = written->Bytes;
  return std::move(state.result);
}

}  // namespace tallyvane::archive
