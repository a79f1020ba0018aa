// Folder content and structure hashes, computed bottom-up from the values of
// the files below each folder, and the entry sets verification compares to
// decide whether a folder's recorded hashes can be compared at all.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "mhl/entries.h"
#include "mhl/history.h"
#include "mhl/scan.h"

namespace tallyvane::mhl {

using FileValues = std::map<std::string, std::map<Format, std::string>>;
// The value in a format of the file at an index of scan::Files, or nullptr
// for none.
using FileValueAt = std::function<const std::string*(size_t, const Format&)>;

// The content and structure hashes of every scanned folder, in each format
// `formats_for` names for it, in the order of scan::Dirs. A folder lacking a
// value in some format below it has no hash in that format. Fails when a
// value cannot be decoded.
[[nodiscard]] base::Result<std::vector<dirHashRecord>> computeDirHashes(
    const scan& s, const FileValueAt& values,
    const std::function<std::vector<Format>(const std::string&)>& formats_for);
// The same with the files' values by relative path, the hashes by the
// folders' relative paths.
[[nodiscard]] base::Result<std::map<std::string, dirHashRecord>> computeDirHashes(
    const scan& s, const FileValues& values,
    const std::function<std::vector<Format>(const std::string&)>& formats_for);

// Every scanned file and folder (the root excepted).
entryList diskEntries(const scan& s);

// What a generation recorded, following references into nested histories.
// The memo belongs to one verification run; a record being built or failed
// earlier fails again at once (so reference cycles fail).
using entryMemo = std::map<const genRecord*, std::optional<entryList>>;
std::optional<entryList> recordedEntries(const scan& s, const History& h, const genRecord& g,
                                         entryMemo& memo);

// The valid formats among a map's keys, in byte order.
template <class V>
std::vector<Format> sortedFormats(const std::map<Format, V>& m) {
  std::vector<Format> out;
  for (const auto& [f, v] : m) {
    if (f.valid()) out.push_back(f);
  }
  return out;
}

}  // namespace tallyvane::mhl
