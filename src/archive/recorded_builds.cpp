// A baseline built for a folder (on adding it or on a rebuild) takes
// effect only once its history record names it: the build is written beside
// the baseline in place, recorded by its closing sum, and only then put in
// place. Whoever next takes the folder's check lock settles a build that a
// kill left: put in place when a record names it, deleted when none does.
#include "archive/baseline.h"
#include "archive/decisions.h"
#include "archive/history.h"
#include "archive/store.h"
#include "archive/texts.h"
#include "platform/fs.h"
#include "safeio/atomic.h"

namespace tallyvane::archive {

std::string Store::builtPath(const std::string& id) const {
  return folderDir(id) + "/baseline.jsonl.built";
}

base::Status Store::settleBuilt(const archive::Folder& folder) const {
  const std::string path = builtPath(folder.ID);
  if (!platform::Lstat(path)) return {};
  auto trailer = readBaselineTrailer(path);
  bool named = false;
  if (trailer && !trailer->Sum.empty()) {
    HistoryScan scan = scanHistory(folderDir(folder.ID) + "/history.jsonl",
                                   [&](const RecordHead& head, std::string_view line) {
                                     if (named || head.kind != RecordKind::BaselineCreated) return;
                                     auto rec = decodeRecordLine(line);
                                     named = rec && rec->Baseline == trailer->Sum;
                                   });
    // Unread, the log may name it: it waits for a log that can be read.
    if (!named && scan.err) return base::Fail(*scan.err);
  }
  // Built but never recorded: the build did not happen.
  if (!named) return platform::RemoveAll(path);
  auto built = openBaseline(path);
  if (!built) return std::unexpected(built.error());
  BaselineSource source = built->header().Source;
  built->close();
  return installBuilt(folder.ID, source);
}

base::Status Store::installBuilt(const std::string& id, BaselineSource source) const {
  auto current = readFolder(id);
  if (!current) return std::unexpected(current.error());
  // The settings name the source first: killed in between, the built
  // baseline is still there to be put in place with it.
  if (current->Source != source) {
    auto [updated, err] = updateFolder(id, [&](archive::Folder& f) {
      f.Source = source;
      return base::Result<std::optional<Record>>(std::nullopt);
    });
    if (err) return base::Fail(*err);
  }
  return replaceFile(builtPath(id), folderDir(id) + "/baseline.jsonl");
}

std::pair<BuildResult, std::optional<base::Error>> Store::Rebuild(const base::Context& ctx,
                                                                  const std::string& ref,
                                                                  bool fromMHL,
                                                                  const ProgressFunc& progress) {
  auto folder = Folder(ref);
  if (!folder) return {{}, folder.error()};
  auto lock = lockSettled("rebuilding the baseline", *folder);
  if (!lock) return {{}, lock.error()};
  if (std::string problem = fs_.rootProblem(folder->Root); !problem.empty()) {
    return {{}, base::Error("cannot rebuild: " + problem)};
  }
  // The settings name the source of the baseline in place: a rebuild that
  // fails or is cancelled leaves both as they were, so a folder without an
  // ASC MHL history never ends up marked as having one.
  archive::Folder wanted = *folder;
  wanted.Source = fromMHL ? BaselineSource::ASCMHL : BaselineSource::Disk;
  auto built = buildBaseline(ctx, progress, wanted);
  if (!built) return {{}, built.error()};
  return recordBuild(std::move(*built), wanted);
}

std::pair<BuildResult, std::optional<base::Error>> Store::buildLocked(
    const base::Context& ctx, const ProgressFunc& progress, const archive::Folder& folder) const {
  auto built = buildBaseline(ctx, progress, folder);
  if (!built) return {{}, built.error()};
  return recordBuild(std::move(*built), folder);
}

base::Result<BuildResult> Store::buildBaseline(const base::Context& ctx,
                                               const ProgressFunc& progress,
                                               const archive::Folder& folder) const {
  return folder.Source == BaselineSource::ASCMHL ? buildFromMHL(ctx, folder, progress)
                                                 : buildFromDisk(ctx, folder, progress);
}

std::pair<BuildResult, std::optional<base::Error>> Store::recordBuild(
    BuildResult built, const archive::Folder& folder) const {
  built.Folder = folder;
  built.Message = buildMessage(folder.Source, built.Files, built.Bytes, built.Counts);
  const std::string path = builtPath(folder.ID);
  auto trailer = readBaselineTrailer(path);
  if (!trailer) {
    (void)platform::RemoveAll(path);  // clean-up after the failure returned here
    return {{}, trailer.error()};
  }
  Record r;
  r.Kind = RecordKind::BaselineCreated;
  r.Note = built.Message;
  r.Baseline = trailer->Sum;
  std::optional<base::Error> err;
  if (auto st = appendRecord(folder.ID, std::move(r)); !st) {
    if (!safeio::IsWrittenNotFlushed(st.error())) {
      // Unrecorded, the build never took effect; the next taker of the
      // check lock would delete it too.
      (void)platform::RemoveAll(path);
      return {{}, st.error()};
    }
    err = st.error();
  }
  if (auto st = installBuilt(folder.ID, folder.Source); !st && !err) err = st.error();
  return {std::move(built), std::move(err)};
}

base::Error buildError(const base::Error& err) {
  if (err.Is(base::ErrCanceled()) || err.Is(base::ErrDeadlineExceeded())) {
    return base::Error::Wrap("building the baseline was cancelled; nothing was saved", err);
  }
  if (err.Is(ErrFolderGone())) {
    return base::Error::Wrap(
        "the drive was disconnected while the baseline was being built; nothing was saved", err);
  }
  return err;
}

}  // namespace tallyvane::archive
