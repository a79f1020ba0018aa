// Baselines from ASC MHL histories: whether a folder holds a history, the
// entry a file's recorded hashes give, and the way back after a clean check:
// a new generation recorded in place from the hashes the check confirmed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/records.h"
#include "archive/walk.h"
#include "base/context.h"
#include "base/error.h"
#include "mhl/create.h"
#include "mhl/format.h"
#include "mhl/history.h"

namespace tallyvane::archive {

// True when an "ascmhl" folder lies within four levels of `folder`.
bool HasMHLHistory(const std::string& folder, const fileSystem& fs = fileSystem::Defaults());

// The folders under `root` that hold an "ascmhl" folder, shorter paths
// first, so a history comes before the ones nested in it.
[[nodiscard]] base::Result<std::vector<std::string>> findHistories(
    const base::Context& ctx, const std::string& root,
    const fileSystem& fs = fileSystem::Defaults());

// The baseline entry for one file's recorded hashes, tried in the order
// xxh64, xxh3, xxh128, md5, sha1, c4; false when none is usable.
std::pair<Entry, bool> entryFromRecords(const std::string& path,
                                        const std::map<mhl::Format, mhl::Recorded>& recorded);

// The ASC MHL format an entry's hash can be handed back in.
std::pair<mhl::Format, bool> formatOf(const std::string& headerAlgorithm, const Entry& entry);

// The comment of the generation the check of this id adds, which names it
// as that check's.
std::string generationComment(const std::string& checkID);
// The generation of the ASC MHL history in `root` (its own, not a nested
// one's) whose comment is `comment`, as the path a check records; none
// when the history lists no such generation or cannot be read.
std::optional<std::string> generationCommented(const std::string& root, const std::string& comment);
// The "mhl_generation" record naming the generation a check added.
Record generationRecord(const std::string& checkID, const std::string& generation);

// The hashes a check confirmed, kept to record a generation after it.
struct mhlKnown {
  std::map<std::string, mhl::KnownHash> known;

  void rememberKnown(const std::string& rel, int64_t size, int64_t modTime, const Entry& entry,
                     const std::string& headerAlgorithm);
  // Records one generation in `root` reusing the remembered hashes, and
  // fills the summary's MHLGeneration and MHLNote; never fails the check.
  // A generation written whose folder could not be flushed is added all the
  // same, and that error is returned for the run to answer with.
  [[nodiscard]] base::Status addMHLGeneration(const base::Context& ctx, const std::string& root,
                                              CheckSummary& summary);
};

}  // namespace tallyvane::archive
