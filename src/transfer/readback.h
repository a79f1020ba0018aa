// Read-back verification: every copy is read back from its destination past
// the page cache and hashed again; only a copy whose digests all equal the
// source's is moved to its final name, by a move that never replaces
// anything. A file that was already there is compared the same way but never
// touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "platform/files.h"
#include "safeio/verify.h"
#include "transfer/pipeline.h"

namespace tallyvane::transfer {

// The read-back outcome of one destination of one file.
struct verdict {
  std::string problem;    // empty, or why this destination is not verified
  bool matched = false;   // digests equal and the file is in place under its final name
  bool existing = false;  // the file was already there and was left alone
  bool continued = false;  // ... a history's chain that continues the source's
  std::optional<safeio::VerifyFile> rb;  // held from the read-back until the move
  platform::FileInfo info;               // the copy as the read-back last saw it
  std::map<hash::Algorithm, std::string> values;
  bool cached = false;  // the read-back went through the page cache
  std::string note;     // why, when it did
};

// Opens the file `path` names for read-back, by its name inside the open
// `folder` that holds it; replaceable by tests. Defaults to OpenForVerifyAt.
extern std::function<base::Result<safeio::VerifyFile>(const platform::File& folder,
                                                      const std::filesystem::path& path)>
    openReadBack;

// Flushes a folder copies were moved into, so that their names survive a
// crash; replaceable by tests. Defaults to the folder handle's Sync.
extern std::function<base::Status(const platform::File& folder)> syncFolder;

struct readBackResult {
  std::map<hash::Algorithm, std::string> digests;
  safeio::VerifyFile rb;  // still open
  platform::FileInfo info;
};

// Reads `path`, opened by its name inside the open `folder`, once, feeding
// every algorithm, and reports the bytes read. Fails with the open's or
// read's error, the context's error, or "file changed while it was read
// back".
[[nodiscard]] base::Result<readBackResult> readBack(const base::Context& ctx,
                                                    const platform::File& folder,
                                                    const std::filesystem::path& path,
                                                    const std::vector<hash::Algorithm>& algorithms,
                                                    const std::function<void(int64_t)>& onBytes);

// Reads back one destination's copy (the final path when `existing`, else
// the partial file) and compares it with the source's digests. A copy that
// cannot be read or does not match is deleted; an existing file never is.
// `folder` is the open folder that holds both names; `hold`, when given,
// the writer's hold on the partial file, which it deletes only while the
// name still leads to that file.
// An existing "ascmhl/ascmhl_chain.xml" that continues the source's chain
// (an earlier copy of the same card added a generation) counts as present.
verdict verifyOne(const base::Context& ctx, const std::filesystem::path& sourcePath,
                  const platform::File& folder, const std::filesystem::path& final, bool existing,
                  const std::filesystem::path& partial, const platform::File* hold,
                  const std::vector<hash::Algorithm>& algorithms,
                  const std::map<hash::Algorithm, std::string>& source,
                  const std::function<void(int64_t)>& onBytes);

// Reads every destination back at once on the pipeline's helpers, then
// moves each matched partial file into place in destination
// order. The only error is the context's after cancellation.
[[nodiscard]] base::Result<std::vector<verdict>> verifyDestinations(const base::Context& ctx,
                                                                    copyPipeline& pipeline,
                                                                    const fileJob& job,
                                                                    const copiedFile& copied,
                                                                    copyProgress& progress);

// The steps of verifyDestinations, for a caller that moves the copies of
// several files into place and then syncs each folder they went into once.
//
// Reads every destination of one file back at once on the pipeline's
// helpers; the verdicts of matched copies still hold their read-back
// handles. The only error is the context's after cancellation.
[[nodiscard]] base::Result<std::vector<verdict>> readBackDestinations(const base::Context& ctx,
                                                                      copyPipeline& pipeline,
                                                                      const fileJob& job,
                                                                      const copiedFile& copied,
                                                                      copyProgress& progress);
// One file of a batch to read back, and its verdicts once read back.
struct readBackItem {
  const fileJob* job = nullptr;
  const copiedFile* copied = nullptr;
  copyProgress* progress = nullptr;
  std::vector<verdict> verdicts;
  bool done = false;  // read back on every destination, cancellation aside
};

// readBackDestinations for one file of a batch, every destination in turn
// on the calling thread, its copies flushed already. False when
// cancellation cut it short; its verdicts then hold no handles.
bool readBackFile(const base::Context& ctx, copyPipeline& pipeline, readBackItem& item);

// readBackDestinations for a batch of files, several copies at once on the
// pipeline's helpers, `onFile(i)` called as file i's first copy starts; an
// item done already (readBackFile) keeps its verdicts. Returns how many
// files, from the first, were read back on every destination: all of them
// unless the context was cancelled. The verdicts of the files after those
// hold no handles.
size_t readBackBatch(const base::Context& ctx, copyPipeline& pipeline,
                     std::vector<readBackItem>& items, const std::function<void(size_t)>& onFile);

// Moves every matched partial file to its final name, in destination order,
// without syncing its folder; the destinations moved, whose verdicts still
// hold their handles for finishMoved. A copy that cannot be moved gets its
// problem and is deleted; but when the final name was taken meanwhile by a
// file that reads back with the same digests (another copy of the same file
// finished first), it is deleted and that file counts as already there.
std::vector<size_t> moveMatched(const base::Context& ctx, std::vector<verdict>& verdicts,
                                const fileJob& job, const copiedFile& copied);
// After the folder of a moved copy was synced (`synced` is that sync's
// outcome): checks that the copy in place is the one read back and closes
// the read-back handle. A failed sync or a changed copy clears `matched`.
void finishMoved(verdict& v, const platform::File& folder, const std::filesystem::path& final,
                 const base::Status& synced);

}  // namespace tallyvane::transfer
