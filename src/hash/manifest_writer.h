// Writing checksum lists: the walk of a folder through its handle, one entry
// line per file and algorithm, "# UNREADABLE:" lines for what could not be
// read, and the crash-safe file writer.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "hash/manifest.h"

namespace tallyvane::hash {

// Writes the list of `base` to `output`. No error: the complete list is in
// place. An error matching ErrUnreadableEntries() and carrying
// UnreadableEntriesError: the list is in place and complete but for the items
// it names. Any other error: no list was written and `output` is untouched.
[[nodiscard]] base::Status WriteManifestToFileContext(const base::Context& ctx,
                                                      const std::filesystem::path& base,
                                                      std::span<const Algorithm> algorithms,
                                                      bool recursive,
                                                      const std::filesystem::path& output);

// Whether an error of WriteManifestToFileContext left the list in place:
// the unreadable-items error itself, not an error that wraps it (a list
// with no entries at all is not written).
[[nodiscard]] bool ListInPlaceDespite(const base::Error& err);

// Writes the list of `base` to any sink, leaving out the files named in
// `exclude`. Same results as WriteManifestToFileContext, except that the sink
// has received whatever was flushed before an error.
[[nodiscard]] base::Status writeManifestContext(const base::Context& ctx,
                                                const std::filesystem::path& base,
                                                std::span<const Algorithm> algorithms,
                                                bool recursive, ByteSink& sink,
                                                std::span<const std::filesystem::path> exclude);

}  // namespace tallyvane::hash
