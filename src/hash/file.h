// Hashing whole files: one pass over the bytes feeding any number of
// algorithms, progress at most every 100 ms, cancellation between reads, and
// no digest for a file that changed while it was read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hash/algorithm.h"
#include "platform/files.h"

namespace tallyvane::hash {

// (bytes done, total bytes); called on the hashing task.
using ProgressCallback = std::function<void(int64_t done, int64_t total)>;

// Hashes `path` with every algorithm in `algorithms` (canonical names, no
// repeats) in one read; from 1 MiB on, several algorithms hash on threads of
// their own while the caller's thread reads. The file is opened with safeio::OpenStable. The
// callback (may be empty) gets (bytes, size at the start) on the first read,
// then at most every 100 ms, and once more at the end. Errors: the context's
// error, "at least one hash algorithm is required", "invalid or duplicate
// hash algorithm %q" (checked before anything is opened), the open's or a
// read's error, and "file changed while hashing; retry after writes finish"
// when the file's identity, size, modification or change time moved or the
// bytes read differ from the size at the start.
[[nodiscard]] base::Result<std::map<Algorithm, std::string>> HashFileAlgorithmsContext(
    const base::Context& ctx, const std::vector<Algorithm>& algorithms,
    const std::filesystem::path& path, const ProgressCallback& progress = nullptr);

// HashFileAlgorithmsContext for the file `name` (one name) inside the folder
// open as `dir`, as a walk that holds its folders open hashes them: opened
// beneath the folder without following a link (safeio::OpenStableAt), with
// `display` naming it in errors. Same errors and digests. `opened`, when
// given, receives the file's status at the open, which the digests hold for
// (the file did not change while it was read).
[[nodiscard]] base::Result<std::map<Algorithm, std::string>> HashFileAtContext(
    const base::Context& ctx, const std::vector<Algorithm>& algorithms, const platform::File& dir,
    const std::string& name, const std::string& display, const ProgressCallback& progress = nullptr,
    platform::FileInfo* opened = nullptr);

// HashFileAlgorithmsContext with one algorithm; its digest.
[[nodiscard]] base::Result<std::string> HashFileWithContext(
    const base::Context& ctx, const Algorithm& algorithm, const std::filesystem::path& path,
    const ProgressCallback& progress = nullptr);

// HashFileWithContext without cancellation or progress.
[[nodiscard]] base::Result<std::string> HashFile(const Algorithm& algorithm,
                                                 const std::filesystem::path& path);

// A plain single-algorithm hash: no stable open, no cancellation and no
// change check; any text gives NewHasher's algorithm. The callback gets
// (bytes read, size) after every 32 KiB read.
[[nodiscard]] base::Result<std::string> FileWithProgress(
    const Algorithm& algorithm, const std::filesystem::path& path,
    const ProgressCallback& progress = nullptr);

// The read size for a file of `size` bytes: 32 KiB below 1 MiB, 256 KiB
// below 100 MiB, 1 MiB below 1 GiB, else 4 MiB.
size_t optimalBufferSize(int64_t size);

}  // namespace tallyvane::hash
