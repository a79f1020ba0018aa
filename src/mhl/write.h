// Adding one generation to a history: the next sequence number, the file in
// "ascmhl" and its line in the chain, all under the history's lock, finishing
// or discarding a write that was interrupted before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "mhl/generation.h"

namespace tallyvane::mhl {

// A generation that was written: its file name inside "ascmhl", its number
// and the C4 identifier of the file's bytes.
struct writtenGeneration {
  std::string name;
  int64_t sequence = 0;
  std::string c4;
};

// Writes `g` as the next generation of the history in root/ascmhl and lists
// it in the chain, under the history's lock. `recorded` holds the sequence
// numbers of the generations the caller loaded; the chain read under the lock
// counts too. A write interrupted earlier is completed or discarded first.
// When the generation and its chain line are in place but a folder could not
// be flushed, the answer is safeio's WrittenNotFlushedError of the first such
// folder, and As<writtenGeneration>() of it gives the generation all the same.
[[nodiscard]] base::Result<writtenGeneration> writeGeneration(const std::filesystem::path& root,
                                                              const std::vector<int64_t>& recorded,
                                                              const generation& g);
// The same for a loaded history (anything with Generations[i].Sequence).
template <class History>
[[nodiscard]] base::Result<writtenGeneration> writeGeneration(const std::filesystem::path& root,
                                                              const History& history,
                                                              const generation& g) {
  std::vector<int64_t> recorded;
  for (const auto& info : history.Generations) recorded.push_back(info.Sequence);
  return writeGeneration(root, recorded, g);
}

}  // namespace tallyvane::mhl
